# Exceptions: handlers, finally, custom types, chaining; the last one
# escapes and its traceback ends the program.
class AppError(Exception):
    pass

def risky(n):
    if n == 0:
        raise AppError("n is zero")
    return 10 // n

for n in (2, 0, "x"):
    try:
        print("result", risky(n))
    except AppError as e:
        print("AppError:", e, e.args)
    except TypeError:
        print("TypeError for", repr(n))
    finally:
        print("done with", repr(n))

def nested():
    try:
        try:
            raise ValueError("inner")
        finally:
            print("inner finally")
    except ValueError as e:
        print("caught", e)
        return "returned"

print(nested())
try:
    raise KeyError("k")
except (IndexError, KeyError) as e:
    print("one of two:", type(e).__name__)
try:
    try:
        1 / 0
    except ZeroDivisionError as e:
        raise RuntimeError("wrapped") from e
except RuntimeError as e:
    print(e, type(e.__cause__).__name__)

def level2():
    raise AppError("out of luck")

def level1():
    level2()

level1()
print("not reached")
