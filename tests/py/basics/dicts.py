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
# An unhashable key is a TypeError in every dict: empty, string-keyed or not.
for table in ({}, {"a": 1}, {1: 2}, {2.5: 1}):
    for probe in (lambda: table[[]], lambda: [] in table, lambda: table.get([]),
                  lambda: table.setdefault([], 0)):
        try:
            probe()
            print("no error")
        except TypeError:
            print("TypeError", end=" ")
print()
# Many consecutive int keys, and lookups of ints that are not there.
table = {i: i * i for i in range(-500, 5000)}
print(len(table), table[-500], table[4999], sum(1 for i in range(-3000, 30000, 7) if i in table))
for i in range(0, 5000, 2):
    del table[i]
print(len(table), sum(table.get(i, 0) for i in range(5000)) % 1000003, 4998 in table, 4997 in table)
print({3: 1, 1: 2, 2: 3}, sorted({1000, -7, 300, 2}))
