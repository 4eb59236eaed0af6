# json and array through import, and the byte types from the builtins.
import json
import array

print(json.dumps([1, "a", {"k": None}, [True, False]]))
d = json.loads('{"x": [1, 2.5, true, null], "s": "\\u00e9\\ud83d\\ude00"}')
print(d["x"], d["s"], len(d))
for bad in ('[1, 2', '{"a" }', '{"a": 1} x'):
    try:
        json.loads(bad)
    except ValueError:
        print("ValueError", bad)
a = array.array('H', [256])
print(a < array.array('H', [1]), a > array.array('H', [1]))
print(len(bytearray(b"abc")), bytes(memoryview(b"xy")), bytearray(3))
