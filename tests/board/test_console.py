"""The console as the user sees it: the first run's messages, the REPL with
its editing keys, and console input reaching Python byte for byte."""
from conftest import BANNER, needs_firmware, run_ferrule

pytestmark = needs_firmware

PRESS_ANY_KEY = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
PROMPT = b">>> "


def enter_repl(board):
    board.read_until(PRESS_ANY_KEY)
    board.send(b"x")  # any key but Ctrl-D; it is consumed
    board.read_until(BANNER)
    board.read_until(PROMPT)


def test_first_run_has_no_soft_reboot_and_ctrl_d_reruns(board):
    first = board.read_until(PRESS_ANY_KEY)
    assert b"soft reboot" not in first
    assert b"\r\nCode done running.\r\n" in first
    assert b"Auto-reload is on." in first
    board.send(b"\x04")
    again = board.read_until(PRESS_ANY_KEY)
    assert again.index(b"soft reboot\r\n") < again.index(b"Code done running.")


def test_repl_prompts_continuation_history_and_soft_reboot(board):
    enter_repl(board)
    board.send(b"6*7\r")
    assert board.read_until(PROMPT) == b"6*7\r\n42\r\n" + PROMPT
    board.send(b"1\r")
    board.read_until(PROMPT)
    board.send(b"\x1b[A\x1b[A\r")  # two back in the history: 6*7
    assert board.read_until(PROMPT).endswith(b"42\r\n" + PROMPT)
    board.send(b"if True:\r")
    board.read_until(b"... ")
    # The block's body is indented for us; an empty line ends the block.
    board.send(b"print('in')\r\r\r\r")
    out = board.read_until(PROMPT)
    assert out.startswith(b"    print('in')\r\n") and b"\r\nin\r\n" in out
    # Ctrl-C on a continuation line drops the whole statement.
    board.send(b"x = (1,\r")
    board.read_until(b"... ")
    board.send(b"\x03")
    board.read_until(PROMPT)
    board.send(b"'x' in globals()\r")
    assert b"False\r\n" in board.read_until(PROMPT)
    board.send(b"\x04")
    board.read_until(b"soft reboot\r\n")
    board.read_until(PRESS_ANY_KEY)


def test_ctrl_c_interrupts_a_running_loop(board):
    enter_repl(board)
    board.send(b"while True: pass\r\r")
    board.read_until(b"... \r\n")
    board.send(b"\x03")
    out = board.read_until(PROMPT)
    assert b"KeyboardInterrupt" in out
    board.send(b"1+1\r")
    assert b"2\r\n" in board.read_until(PROMPT)


def test_paste_mode_and_tab_completion(board):
    enter_repl(board)
    board.send(b"\x05")
    board.read_until(b"=== ")
    board.send(b"def f():\r    return 'pasted'\rprint(f())\r\x04")
    assert b"pasted\r\n" in board.read_until(PROMPT)
    board.send(b"impo\t")
    board.read_until(b"import ")
    board.send(b"sys\r")
    board.read_until(PROMPT)
    board.send(b"pri\t")
    board.read_until(b"print")
    board.send(b"(sys.path)\r")
    assert b"['', '/', '/lib']\r\n" in board.read_until(PROMPT)


def test_sys_exit_in_the_repl_is_a_soft_reboot(board):
    enter_repl(board)
    board.send(b"import sys\r")
    board.read_until(PROMPT)
    board.send(b"sys.exit(3)\r")
    board.read_until(b"soft reboot\r\n")
    board.read_until(PRESS_ANY_KEY)


def test_input_reads_a_line_of_utf8_through_the_editor(board):
    enter_repl(board)
    board.send(b"s = input('? ')\r")
    board.read_until(b"? ")
    board.send("grün ✓ 𝄞\r".encode())
    board.read_until(PROMPT)
    board.send(b"[len(s), s.encode()]\r")
    assert "[8, b'gr\\xc3\\xbcn \\xe2\\x9c\\x93 \\xf0\\x9d\\x84\\x9e']\r\n".encode() in board.read_until(PROMPT)


def test_piped_console_shows_the_banner_after_a_key():
    run = run_ferrule("--console", "stdio", input=b"x")
    assert run.returncode == 0
    assert b"Code done running." in run.stdout
    assert BANNER in run.stdout


def test_sys_stdin_reads_bytes_with_return_as_newline(board):
    enter_repl(board)
    board.send(b"import sys\r")
    board.read_until(PROMPT)
    board.send(b"s = sys.stdin.read(4)\r")
    board.read_until(b"\r\n")
    board.send(b"a\rb\x01")
    board.read_until(PROMPT)
    board.send(b"s, sys.stdout\r")
    assert b"('a\\nb\\x01', <io.FileIO 1>)\r\n" in board.read_until(PROMPT)
