# json throughput: dumps and loads of a mixed document, in kilobytes of
# JSON text per second.  Runs on the board (`ferrule run`) and on CPython;
# run.sh prints both.
import json
import time

clock = getattr(time, "perf_counter", time.monotonic)


def document():
    records = []
    for i in range(120):
        records.append({
            "id": i,
            "name": "sensor-" + str(i),
            "value": i * 1.25,
            "ok": i % 3 != 0,
            "tags": ["a", "b", str(i % 7)],
            "nested": {"x": i, "y": [i, i + 1, None]},
        })
    return {"records": records, "count": len(records), "unit": "\u00b0C"}


def rate(fn, size, min_seconds=1.0):
    runs = 0
    start = clock()
    while True:
        fn()
        runs += 1
        elapsed = clock() - start
        if elapsed >= min_seconds:
            return size * runs / elapsed / 1024


doc = document()
text = json.dumps(doc)
size = len(text)
print("document", size, "bytes")
print("dumps_kb_per_s", round(rate(lambda: json.dumps(doc), size), 1))
print("loads_kb_per_s", round(rate(lambda: json.loads(text), size), 1))
