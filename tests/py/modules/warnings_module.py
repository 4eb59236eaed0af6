# warnings under the global filter: printed by default, raised or ignored
# once a filter is chosen, with the category checked.
import warnings


class MyWarning(Warning):
    pass


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e.args)


print(warnings.__name__, [n for n in dir(warnings) if not n.startswith("_")])
warnings.warn("x")
warnings.warn(b"from bytes")
warnings.warn("mine", MyWarning)
warnings.warn(message="by keyword", category=FutureWarning)
for args in (("x", int), ("x", 5), ("x", Exception), ("x", MyWarning()), (5,), (bytearray(b"x"),), ()):
    attempt(warnings.warn, *args)

# Only these three names, spelled exactly, choose a filter.
for action in ("default", "Error", "error ", "module", "once", 5, None):
    attempt(warnings.simplefilter, action)
warnings.warn("still printed")
print(warnings.simplefilter("ignore"))
warnings.warn("not printed")
warnings.warn("not printed either", MyWarning)
attempt(warnings.warn, "still checked", int)
warnings.simplefilter(b"error")
for category in (Warning, MyWarning, FutureWarning):
    try:
        warnings.warn("raised", category)
    except Warning as e:
        print(type(e).__name__, e.args, isinstance(e, category))
warnings.simplefilter("always")
warnings.warn("printed again")
