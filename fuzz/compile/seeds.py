#!/usr/bin/env python3
"""Writes the compile fuzzer's starting corpus into the directory given:
every Python test program, and every C++ string literal of the compiler's
unit tests that looks like source text (it holds a newline or a colon)."""
import glob
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
n = 0


def put(data):
    global n
    with open(os.path.join(out, "seed%04d" % n), "wb") as f:
        f.write(data)
    n += 1


for path in sorted(glob.glob(os.path.join(root, "tests/py/**/*.py"), recursive=True)):
    if not path.endswith("run_case.py"):
        with open(path, "rb") as f:
            put(f.read())

literal = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
for area in ("lexer", "parser", "compile", "emit"):
    for path in sorted(glob.glob(os.path.join(root, "tests/unit", area, "*.cpp"))):
        text = open(path, encoding="utf-8").read()
        for m in literal.finditer(text):
            s = m.group(1)
            if "\\n" not in s and ":" not in s and "=" not in s:
                continue
            try:
                data = s.encode("utf-8").decode("unicode_escape").encode("latin-1")
            except (UnicodeDecodeError, UnicodeEncodeError):
                continue
            put(data)
print("%d seeds" % n)
