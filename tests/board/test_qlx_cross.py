"""qlx-cross on the host and `ferrule run FILE.qlx` on the board: a program
compiled ahead of time behaves as its source does, and bad input is
reported as the board reports it."""
import pathlib
import subprocess

from conftest import FERRULE
from test_run import CASES

QLX_CROSS = str(pathlib.Path(FERRULE).with_name("qlx-cross"))


def cross(*args, cwd=None):
    return subprocess.run([QLX_CROSS, *map(str, args)], capture_output=True, timeout=30, cwd=cwd)


def run(path):
    return subprocess.run([FERRULE, "run", str(path)], stdin=subprocess.DEVNULL, capture_output=True, timeout=30)


def test_compiled_programs_end_as_their_sources_do(tmp_path):
    prog = tmp_path / "prog.py"
    for source, status, output in CASES:
        prog.write_text(source)
        made = cross(prog, "-s", "prog.py")
        assert made.returncode == 0, made.stderr
        done = run(tmp_path / "prog.qlx")
        assert (done.returncode, done.stdout) == (status, output), source


def test_options_name_the_output_the_source_and_the_level(tmp_path):
    src = tmp_path / "m.py"
    src.write_text("assert False, 'kept'\nprint('past')\n")
    assert cross(src, "-o", tmp_path / "plain.qlx").returncode == 0
    assert cross(src, "-O", "1", "-s", "shown.py", "-o", tmp_path / "opt.qlx").returncode == 0
    plain = run(tmp_path / "plain.qlx")
    assert plain.returncode == 1
    assert f'File "{src}", line 1'.encode() in plain.stdout and b"AssertionError: kept" in plain.stdout
    assert run(tmp_path / "opt.qlx").stdout == b"past\n"
    # The same source compiles to the same bytes every time.
    assert cross(src, "-o", tmp_path / "again.qlx").returncode == 0
    assert (tmp_path / "again.qlx").read_bytes() == (tmp_path / "plain.qlx").read_bytes()
    # Without -o the output goes beside the source.
    assert cross("m.py", cwd=tmp_path).returncode == 0 and (tmp_path / "m.qlx").exists()


def test_dump_lists_header_tables_and_code(tmp_path):
    src = tmp_path / "d.py"
    src.write_text("def gen(n):\n    yield n\nx = (1.5, 'é')\n")
    assert cross(src, "-s", "d.py").returncode == 0
    dumped = cross("--dump", tmp_path / "d.qlx")
    assert dumped.returncode == 0, dumped.stderr
    text = dumped.stdout.decode()
    assert text.startswith("header: 'F' version 6 sub-version 0 arch 0 small-int bits 31\n")
    assert "qstr table: " in text and "  0: 'd.py'\n" in text and "'gen'" in text
    assert "constant table: 1\n  0: (1.5, 'é')\n" in text
    assert "function <module>:" in text and "function gen: " in text and "YIELD_VALUE" in text


def test_errors_are_printed_as_the_board_prints_them(tmp_path):
    bad = tmp_path / "bad.py"
    bad.write_text("x = 1\ndef f(:\n")
    made = cross(bad, "-s", "bad.py")
    assert made.returncode == 1 and not (tmp_path / "bad.qlx").exists()
    assert made.stderr == b'Traceback (most recent call last):\n  File "bad.py", line 2\nSyntaxError: invalid syntax\n'
    missing = cross(tmp_path / "missing.py")
    assert missing.returncode == 1 and missing.stderr == b"OSError: [Errno 2] No such file/directory\n"
    foreign = tmp_path / "foreign.qlx"
    foreign.write_bytes(b"Q\x06\x00\x1f")
    listed = cross("--dump", foreign)
    assert listed.returncode == 1 and listed.stderr == b"ValueError: Quillon .qlx file; use Ferrule qlx-cross\n"
    for argv in ([], [bad, bad], [bad, "-O", "7"], [bad, "-x"], ["--dump", foreign, "-o", "x"], [bad, "-o"]):
        assert cross(*argv).returncode == 2, argv


def test_bad_compiled_programs_raise_on_the_board(tmp_path):
    cases = [
        (b"Q\x06\x00\x1f", b"ValueError: Quillon .qlx file; use Ferrule qlx-cross\n"),
        (b"F\x05\x00\x1f", b"ValueError: incompatible .qlx file\n"),
        (b"F\x06\x00\x20", b"ValueError: incompatible .qlx file\n"),
        (b"F\x06\x07\x1f", b"ValueError: native code in .qlx unsupported\n"),
        (b"F\x06", b"ValueError: incompatible .qlx file\n"),
    ]
    prog = tmp_path / "prog.qlx"
    for data, message in cases:
        prog.write_bytes(data)
        done = run(prog)
        assert (done.returncode, done.stdout) == (1, message), data


MODULES = {
    "cmod.py": "def gen(n):\n    yield n\n    yield n + 1\nvalue = 6 * 7\n",
    "lib/libq.py": "from cmod import value\nTWICE = 2 * value\n",
    "both.py": None,  # written as source below
    "pkgq/__init__.py": "from . import sub\nNAME = __name__\n",
    "pkgq/sub.py": "S = 'sub of ' + __name__\n",
}

PROGRAM = """import sys
import cmod, libq, both, pkgq
print(cmod.value, list(cmod.gen(1)), cmod.__file__, type(cmod.gen(0)).__name__)
print(libq.TWICE, libq.__file__, both.WHICH, pkgq.NAME, pkgq.sub.S)
for name in ("bad", "foreign", "native", "old"):
    try:
        __import__(name)
    except ValueError as e:
        print(name, e, name in sys.modules)
"""


def test_compiled_modules_import_from_the_drive(tmp_path):
    drive = tmp_path / "drive"
    for name, source in MODULES.items():
        if source is None:
            continue
        src = tmp_path / "src" / name
        src.parent.mkdir(parents=True, exist_ok=True)
        src.write_text(source)
        out = drive / pathlib.Path(name).with_suffix(".qlx")
        out.parent.mkdir(parents=True, exist_ok=True)
        assert cross(src, "-o", out, "-s", name).returncode == 0
    # A source beside a compiled module wins.
    (drive / "both.py").write_text("WHICH = 'source'\n")
    (tmp_path / "src" / "both.py").write_text("WHICH = 'compiled'\n")
    assert cross(tmp_path / "src" / "both.py", "-o", drive / "both.qlx").returncode == 0
    good = (drive / "cmod.qlx").read_bytes()
    (drive / "bad.qlx").write_bytes(good[: len(good) // 2])
    (drive / "foreign.qlx").write_bytes(b"Q" + good[1:])
    (drive / "native.qlx").write_bytes(b"F\x06\x0b\x1f" + good[4:])
    (drive / "old.qlx").write_bytes(b"F\x05" + good[2:])
    prog = tmp_path / "prog.py"
    prog.write_text(PROGRAM)
    assert cross(prog, "-s", "prog.py").returncode == 0
    expected = (
        b"42 [1, 2] cmod.qlx generator\n"
        b"84 /lib/libq.qlx source pkgq sub of pkgq.sub\n"
        b"bad incompatible .qlx file False\n"
        b"foreign Quillon .qlx file; use Ferrule qlx-cross False\n"
        b"native native code in .qlx unsupported False\n"
        b"old incompatible .qlx file False\n"
    )
    for program in (prog, tmp_path / "prog.qlx"):
        done = subprocess.run([FERRULE, "run", str(program), "--with", str(drive)], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
        assert (done.returncode, done.stdout) == (0, expected), (program, done.stdout, done.stderr[-2000:])
