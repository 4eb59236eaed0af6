# f-string fields: nested brackets, calls, lambdas, strings holding quotes,
# braces and colons, conversions, formats nested inside a field's format.
x = 7
d = {"a:b": 1, "}": 2, "{": 3, "k": [10, 20, 30]}
w, p = 8, 3


def f(a, b=2):
    return a * b


print(f"{x}|{x!r}|{x:>4}|{x=}|{x = }|{x=!r:3}")
print(f"{(x, x + 1)}|{[x] * 2}|{ {x: 1}[x] }|{f(x)}|{f(x, b=3)}")
print(f"{(lambda v: v * 2)(x)}|{(y := x + 1)}|{y}")
print(f"{d['a:b']}|{d['}']}|{d['{']!r}|{d['k'][1:]}|{d['k'][-1]}")
print(f'{"a:b"}|{"!r}"}|{len("{}")}')
print(f"""{'''a"b'''}|{"x" + 'y'}""")
print(f"{3.14159:{w}.{p}f}|{'s':{'^'}{5}}|{x:0{w}d}")
print(f"{{x}}|{{{x}}}|{{|}}")
print(f"a{x}b" f"{x}c" "{d}" f"{x + 1}")
print(rf"\d{x}\n", fr"{x}\t")
print(f"{x if x > 3 else -x}|{'yes' if x else 'no'}|{not x}")
print(f"{d['k'][0]:#x}|{255:08b}|{-x:+}")
