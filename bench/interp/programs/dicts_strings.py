# Dicts and strings: word counting, joins, splits, lookups.
text = " ".join("w%d" % (i % 397) for i in range(4000))
for rounds in range(12):
    counts = {}
    for word in text.split():
        counts[word] = counts.get(word, 0) + 1
keys = sorted(counts)
merged = ",".join(keys[:50])
table = {}
for i in range(4000):
    table[i] = str(i)
hits = 0
for rounds in range(10):
    for i in range(0, 20000, 3):
        if i in table:
            hits += len(table[i])
s = ""
for i in range(4000):
    s += chr(97 + i % 26)
print(len(counts), counts["w5"], merged[:20], hits, s.count("a"), s.upper()[:5], s.find("xyz"))
