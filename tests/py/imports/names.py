# Loads of globals and builtins from module code, functions, other modules
# and exec/eval: a name that is absent from the globals at first and found
# in the builtins must be seen as soon as a global of that name appears,
# and the builtin again once it goes.
import builtins
import gc
import names_mod


def use():
    return abs(-2)


def name_error(fn):
    try:
        fn()
    except NameError as e:
        return type(e).__name__


# Module level (LOAD_NAME) and function (LOAD_GLOBAL), each step twice so
# that the second load can answer from what the first remembered.
seen = []
for step in range(3):
    for _ in range(2):
        seen.append((abs(-1), use()))
    if step == 0:
        abs = lambda x: "global"
    elif step == 1:
        del abs
print(seen)

# Through globals(), and after the globals table has grown and moved.
for _ in range(2):
    print(use(), len("xyz"))
globals()["len"] = lambda s: "via globals()"
print(len("xyz"))
for i in range(40):
    globals()["filler%d" % i] = i
print(len("xyz"), use(), filler39)
del globals()["len"]
print(len("xyz"))
for i in range(40):
    del globals()["filler%d" % i]
print(len("xyz"), use())

# Small globals dicts of every size, changed in place behind the loads:
# a name added, removed, and one key traded for another.  (Before any
# assignment into builtins, which changes how the builtins are searched.)
for n in range(1, 12):
    env = {("k%d" % i): i for i in range(n)}
    exec(compile("def h():\n    return abs(-7)\n", "<s>", "exec"), env)
    h = env["h"]
    seen = [h(), h()]
    env["abs"] = lambda x: "added"
    seen.append(h())
    del env["abs"]
    seen.append(h())
    env["x"] = 1
    seen.append(h())
    del env["k0"]
    env["abs"] = lambda x: "traded"
    seen.append(h())
    print(n, seen)

# Into builtins: module code, a function here, a function of another module.
saved = builtins.abs
for _ in range(2):
    print(abs(-5), use(), names_mod.f())
builtins.abs = lambda x: "builtins"
print(abs(-5), use(), names_mod.f())
builtins.abs = saved
print(abs(-5), use(), names_mod.f())

# Another module's globals are its own: a global here does not shadow a
# builtin there, one set in that module does, and its removal reveals it.
abs = lambda x: "main"
print(abs(1), use(), names_mod.f())
del abs
names_mod.abs = lambda x: "names_mod"
print(names_mod.f(), use())
del names_mod.abs
print(names_mod.f(), use())
print(name_error(names_mod.g))
names_mod.missing_here = "now here"
print(names_mod.g())
del names_mod.missing_here
print(name_error(names_mod.g))

# exec and eval with dicts of their own, made and dropped again and again:
# a fresh dict may reuse the place of one that did not hold the name.
results = []
for i in range(60):
    env = {"k": i} if i % 3 else {"k": i, "abs": lambda x: "own"}
    results.append(eval("abs(-k)", env))
    exec("r = len([k])", env)
    results.append(env["r"])
    if i % 10 == 0:
        gc.collect()
print(results)
code = compile("def h():\n    return abs(-7)\n", "<s>", "exec")
env = {}
exec(code, env)
h = env["h"]
print(h(), h())
env["abs"] = lambda x: "env"
print(h())
del env["abs"]
print(h())
env.clear()
print(h())

# A name nowhere: NameError each time, until it is defined, and again after.
for _ in range(2):
    print(name_error(lambda: undefined_name))
undefined_name = 1
print((lambda: undefined_name)())
del undefined_name
print(name_error(lambda: undefined_name))
