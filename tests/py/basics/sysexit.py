# SystemExit ends the program quietly; a non-integer code is printed.
import sys

def cleanup_runs():
    try:
        sys.exit(3)
    finally:
        print("finally runs on the way out")

try:
    cleanup_runs()
except SystemExit as e:
    print("caught exit", e.args)
print("still running")
raise SystemExit("bye from the board")
print("not reached")
