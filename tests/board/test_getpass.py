"""getpass.getpass on the board's console: the prompt is written, what is
typed is not echoed, backspace and delete edit, Ctrl-C and Ctrl-D (on an
empty line) raise, and the line end is answered with a new line."""
import subprocess

import pytest

from conftest import FERRULE

PROGRAM = """
import getpass, io
mode = MODE
if mode == "default":
    answer = getpass.getpass()
elif mode == "prompt":
    answer = getpass.getpass(b"Key? ")
elif mode == "stream":
    out = io.StringIO()
    answer = getpass.getpass(prompt="To stream: ", stream=out)
    print("stream got", repr(out.getvalue()))
else:
    try:
        getpass.getpass(stream=5)
    except OSError as e:
        print("OSError", e)
    answer = None
print("answer", repr(answer))
"""


def run(tmp_path, mode, typed):
    prog = tmp_path / "prog.py"
    prog.write_text(PROGRAM.replace("MODE", repr(mode)))
    return subprocess.run([FERRULE, "run", str(prog)], input=typed, capture_output=True, timeout=30)


@pytest.mark.parametrize("typed, answer", [
    (b"secret\r", "secret"),
    (b"ab\x08c\r", "ac"),           # backspace
    (b"ab\x7f\x7f\x7fxy\r", "xy"),  # delete, also past the start
    (b"a\x04b\r", "ab"),            # Ctrl-D after typing is ignored
    (b"a\nb\x01\x1b\tc\r", "abc"),  # line feed and other control bytes are ignored
    (b"caf\xc3\xa9\r", "café"),
    (b"\r", ""),
    (b"first\rsecond\r", "first"),
])
def test_typed_text_is_returned_without_echo(tmp_path, typed, answer):
    done = run(tmp_path, "default", typed)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.replace(b"\r\n", b"\n") == b"Password: \n" + f"answer {answer!r}\n".encode()


def test_prompt_of_bytes_and_prompt_to_a_stream(tmp_path):
    done = run(tmp_path, "prompt", b"k\r")
    assert done.stdout.replace(b"\r\n", b"\n") == b"Key? \nanswer 'k'\n"
    done = run(tmp_path, "stream", b"pw\r")
    # The prompt goes to the stream; the new line still to the console.
    assert done.stdout.replace(b"\r\n", b"\n") == b"\nstream got 'To stream: '\nanswer 'pw'\n"
    done = run(tmp_path, "bad stream", b"")
    assert done.stdout.replace(b"\r\n", b"\n") == b"OSError stream operation not supported\nanswer None\n"


@pytest.mark.parametrize("typed, error, status", [
    (b"\x04", b"EOFError: \n", 1),
    (b"abc\x03", b"KeyboardInterrupt: \n", 130),
])
def test_control_keys_raise(tmp_path, typed, error, status):
    done = run(tmp_path, "default", typed)
    assert done.returncode == status
    assert done.stdout.startswith(b"Password: ") and b"abc" not in done.stdout
    assert done.stdout.endswith(error)
