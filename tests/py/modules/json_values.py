# json against CPython on valid text: every value kind, escapes and
# Unicode, large integers, nesting, and dumps of what loads gave.  (Dicts
# of one key only: the board's dicts keep table order, not insertion order.)
import json

dumps = json.dumps
try:
    json.dumps("", ensure_ascii=False)

    def dumps(value, **kw):
        # The board writes text as UTF-8 and escapes control characters
        # other than newline, carriage return and tab as \u00XX.
        text = json.dumps(value, ensure_ascii=False, **kw)
        return text.replace("\\b", "\\u0008").replace("\\f", "\\u000c")
except TypeError:
    pass

TEXTS = [
    '0', '-0', '7', '-12', '123456789012345678901234567890', '-98765432109876543210',
    '1.5', '-0.25', '2e3', '-3E-2', '1.0e+2', 'true', 'false', 'null',
    '""', '"abc"', '"\\b\\f\\n\\r\\t"', '"\\"\\\\\\/"', '"\\u00e9"', '"\\u00C9\\u20ac"', '"\\ud83d\\ude00"',
    '"a\\u0041b"', '"\\u0000x"', '"caf\u00e9 \u2713 \U0001f600"', '"tab\\tand\\u000a"',
    '[]', '{}', '[1, 2.5, -3e2, true, null]', '[[], [[]], [[[]]]]', '{"k": [1, {"n": null}]}',
    '{"\\u00e9": "\\u00e9"}', '{"a": {"b": {"c": {"d": []}}}}', ' \t\n\r [ 1 ] \n ',
    '[' * 200 + ']' * 200, '["' + 'x' * 1000 + '"]', '[' + ', '.join(str(i) for i in range(300)) + ']',
]
for text in TEXTS:
    value = json.loads(text)
    print(repr(value)[:120], type(value).__name__)
    print(dumps(value)[:120])
    print(json.loads(dumps(value)) == value)

print(json.loads(b'[1, "bytes"]'), json.loads(bytearray(b'{"ba": 2}')))
print(json.loads('"\\u00e9"').encode(), len(json.loads('"\\u00e9"')))
print(dumps([1, "a", None, True, False, [], {}, (1, 2)]))
print(dumps({"key": [1, 2]}, separators=(",", ":")), dumps([1, {"a": 2}], separators=(";", "=")))
print(dumps("quote\" backslash\\ newline\n tab\t ctrl\x01 \u00e9"))
print(dumps(123456789012345678901234567890), dumps(-5), dumps(""))
