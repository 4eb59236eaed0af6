# Bad sources through compile(): the exception type and message, and the
# program goes on.  Messages are this system's own.
cases = [
    "x = (",
    "x = (1,\n2\n",
    "  x = 1\n",
    "if x:\n    a\n  b\n",
    "x = 'abc\n",
    "f() = 1\n",
    "() = x\n",
    "return 1\n",
    "break\n",
    "def f(a, a): pass\n",
    "def f(a=1, b): pass\n",
    "def f():\n    nonlocal q\n",
    "f(**a, b)\n",
    "f(a=1, b)\n",
    "{1: 2, 3}\n",
    "[*a]\n",
    "def f():\n    async for x in y: pass\n",
    "async def f():\n    yield from g\n",
    "x = " + "[" * 2000 + "]" * 2000 + "\n",
    "x = '\\N{DASH}'\n",
]
for source in cases:
    try:
        compile(source, "bad.py", "exec")
        print("compiled:", repr(source))
    except Exception as e:
        print(type(e).__name__ + ":", e)
print("done")
