# Dictionaries and sets: insertion order, lookups, views.
d = {"one": 1, "two": 2}
d["three"] = 3
d["one"] = 11
print(sorted(d.items()), len(d), d["two"], d.get("four"), d.get("four", 4), "two" in d)
print(sorted(d.keys()), sorted(d.values()), sorted(d.items()))
del d["two"]
print(sorted(d), d.pop("three"), sorted(d), d.setdefault("five", 5), sorted(d.items()))
try:
    d["missing"]
except KeyError as e:
    print("KeyError", e.args)
counts = {}
for ch in "mississippi":
    counts[ch] = counts.get(ch, 0) + 1
print(sorted(counts.items()))
print(sorted({k: v * 2 for k, v in [("a", 1), ("b", 2)]}.items()), sorted(dict(x=1, y=2).items()), dict([(1, 2)]))
merged = dict(d)
merged.update({"six": 6})
print(len(merged), sorted(merged))
s = {3, 1, 2}
s.add(2)
s.add(4)
print(sorted(s), len(s), 4 in s, sorted(s & {1, 4, 9}), sorted(s | {0}), sorted(s - {1}))
print({(1, 2): "tuple key", 5: "int key"}[(1, 2)], {} == dict(), {1: 2} == {1: 2})
