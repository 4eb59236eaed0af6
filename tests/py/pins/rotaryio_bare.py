# IncrementalEncoder on pins nothing turns.
import board
import rotaryio


def attempt(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__, e)


enc = rotaryio.IncrementalEncoder(board.D3, board.D4)
print(enc.position, enc.divisor)
enc.position = 100
enc.divisor = 2
print(enc.position, enc.divisor)
for value in (300, -129, 127, 3.0):
    attempt("divisor=%r" % (value,), lambda: setattr(enc, "divisor", value))
    print(" ->", enc.divisor)
enc.deinit()
enc.deinit()
attempt("position after deinit", lambda: enc.position)
attempt("divisor after deinit", lambda: enc.divisor)
with rotaryio.IncrementalEncoder(pin_b=board.D6, pin_a=board.D5, divisor=1) as e2:
    print("inside", e2.position, e2.divisor)
attempt("after with", lambda: e2.position)
attempt("bad pin_a", lambda: rotaryio.IncrementalEncoder(1, board.D4))
attempt("bad pin_b", lambda: rotaryio.IncrementalEncoder(board.D4, None))
attempt("missing pin_b", lambda: rotaryio.IncrementalEncoder(board.D4))
attempt("divisor str", lambda: rotaryio.IncrementalEncoder(board.D3, board.D4, divisor="4"))
