#!/bin/sh
# Throughput of the board's drive in the simulator: Python file writes
# (`ferrule run`) and host writes over the simulated USB link (`ferrule
# drive put`), in KB/s of wall time, with the flash erases each costs per MB
# written.  CPython writing the same file to the host's disk is shown for
# scale.  Usage: bench/drive/run.sh [build dir, default build]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ferrule="$build/ferrule"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo pass > empty.py
"$ferrule" run empty.py --drive blank.img >/dev/null 2>&1

/usr/bin/python3 - "$ferrule" "$work" <<'PY'
import os, shutil, signal, subprocess, sys, time
ferrule, work = sys.argv[1], sys.argv[2]
MB = 1024 * 1024
SIZE = 2 * MB

def stats(path):
    fields = open(path).read().split()
    return dict(zip(fields[::2], map(int, fields[1::2])))

def run(program, name):
    shutil.copy("blank.img", "drive.img")
    env = dict(os.environ, FERRULE_FLASH_STATS=f"{work}/{name}.stats")
    start = time.perf_counter()
    subprocess.run([ferrule, "run", program, "--drive", "drive.img"], check=True, capture_output=True, env=env)
    return time.perf_counter() - start, stats(f"{name}.stats")

writer = f"""
chunk = b'x' * 4096
for name in ('/a.bin', '/a.bin'):   # a new file, then the same file rewritten
    with open(name, 'wb') as f:
        for _ in range({SIZE // 2} // 4096):
            f.write(chunk)
"""
# Overwriting a file in place rewrites blocks that hold data: every page
# written back costs its erases.
rewriter = writer + f"""
with open('/a.bin', 'r+b') as f:
    for _ in range({SIZE // 2} // 4096):
        f.write(chunk)
"""
open("writer.py", "w").write(writer)
open("rewriter.py", "w").write(rewriter)
base_time, base = run("empty.py", "empty")
for label, program in (("python writes:", "writer"), ("in-place:", "rewriter")):
    write_time, wrote = run(program + ".py", program)
    seconds = write_time - base_time
    size = SIZE if program == "writer" else SIZE + SIZE // 2
    erases = wrote["erases"] - base["erases"]
    print(f"{label:14} {size // 1024 / seconds:8.0f} KB/s  ({size // 1024} KB in {seconds:.3f} s, "
          f"{erases / (size / MB):.1f} erases per MB)")
start = time.perf_counter()
exec(compile(writer.replace("'/a.bin'", repr(f"{work}/cpython.bin")), "writer", "exec"))
print(f"CPython:       {SIZE // 1024 / (time.perf_counter() - start):8.0f} KB/s  (to the host's disk)")

def host_put(payload, name):
    shutil.copy("blank.img", "drive.img")
    sock = f"{work}/usb.sock"
    env = dict(os.environ, FERRULE_FLASH_STATS=f"{work}/{name}.stats")
    board = subprocess.Popen([ferrule, "--drive", "drive.img", "--usb", sock, "--console", "pty"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        deadline = time.monotonic() + 10
        while subprocess.run([ferrule, "drive", "--usb", sock, "ls"], capture_output=True).returncode != 0:
            assert time.monotonic() < deadline, "the board never served its drive"
            time.sleep(0.05)
        seconds = 0.0
        if payload:
            start = time.perf_counter()
            subprocess.run([ferrule, "drive", "--usb", sock, "put", payload], check=True, capture_output=True)
            seconds = time.perf_counter() - start
    finally:
        board.send_signal(signal.SIGTERM)
        board.wait(10)
    return seconds, stats(f"{name}.stats")

open("payload.bin", "wb").write(os.urandom(SIZE))
_, idle = host_put(None, "idle")
seconds, put = host_put("payload.bin", "put")
erases = put["erases"] - idle["erases"]
print(f"host writes:   {SIZE // 1024 / seconds:8.0f} KB/s  ({SIZE // 1024} KB in {seconds:.3f} s, "
      f"{erases / (SIZE / MB):.1f} erases per MB)")
PY
