"""Power cuts while Python writes files: the board dies during its drive's
Nth flash write or erase (--power-cut-after), for many N.  After each cut
the drive mounts again, fsck.fat finds at most lost clusters, and every file
closed before the last flush that completed holds what was written."""
import os
import random
import subprocess

from conftest import FERRULE
from test_python_files import drive_to_image

POWER_CUT_STATUS = 3

WRITER = """
import os
os.mkdir('/p')
for i in range(40):
    with open('/p/f%d.txt' % i, 'w') as f:
        f.write(('%d ' % i) * (50 + 97 * i))
    with open('/log.txt', 'a') as f:
        f.write('entry %d\\n' % i)
    if i % 4 == 3:
        os.remove('/p/f%d.txt' % (i - 2))
    os.sync()
    print('synced', i)
"""

READER = """
import os
names = os.listdir('/p') if 'p' in os.listdir('/') else []
for name in sorted(names):
    with open('/p/' + name) as f:
        print(name, f.read())
with open('/log.txt') as f:
    print('log', f.read().replace('\\n', '|'))
"""

# What fsck.fat may say about a volume whose last changes were cut short:
# clusters allocated to nothing are lost space, not lost data, and a cut
# between the writes of the two table copies leaves them different while
# the first, which is read, is whole.
HARMLESS = ("fsck.fat ", "Reclaimed ", "Leaving filesystem unchanged", "Free cluster summary",
            "FATs differ but appear to be intact.", "  Using first FAT.")


def run(tmp_path, name, source, drive, *options):
    """Runs the program on the drive; the flash must never have been
    programmed against its rules."""
    program = tmp_path / name
    program.write_text(source)
    stats = tmp_path / "flash.stats"
    stats.unlink(missing_ok=True)
    env = dict(os.environ, FERRULE_FLASH_STATS=str(stats))
    result = subprocess.run([FERRULE, "run", str(program), "--drive", str(drive), *options], capture_output=True,
                            timeout=60, cwd=tmp_path, env=env)
    assert stats.read_text().split()[-1] == "0", stats.read_text()
    return result


def expected_after(synced):
    """The files and log lines of the first `synced` rounds of WRITER."""
    files, log = {}, []
    for i in range(synced):
        files[f"f{i}.txt"] = f"{i} " * (50 + 97 * i)
        log.append(f"entry {i}")
        if i % 4 == 3:
            del files[f"f{i - 2}.txt"]
    return files, log


def test_power_cut_at_random_points_loses_nothing_closed_before_the_last_flush(tmp_path):
    blank = tmp_path / "blank.img"
    assert run(tmp_path, "empty.py", "pass\n", blank).returncode == 0
    chooser = random.Random(20261220)
    points = sorted(chooser.sample(range(0, 3000), 24)) + [0, 1, 2]
    cut_seen = 0
    for cut_after in points:
        drive = tmp_path / "drive.img"
        drive.write_bytes(blank.read_bytes())
        written = run(tmp_path, "writer.py", WRITER, drive, "--power-cut-after", str(cut_after))
        assert written.returncode in (0, POWER_CUT_STATUS), written.stderr.decode()
        cut_seen += written.returncode == POWER_CUT_STATUS
        synced = sum(1 for line in written.stdout.decode().splitlines() if line.startswith("synced "))

        # The board starts again: the drive mounts and the files read back.
        read = run(tmp_path, "reader.py", READER, drive)
        assert read.returncode in (0, 1), read.stderr.decode()
        lines = read.stdout.decode().splitlines()
        found = {}
        for line in lines:
            name, _, content = line.partition(" ")
            found[name] = content
        files, log = expected_after(synced)
        if synced % 4 == 3:
            files.pop(f"f{synced - 2}.txt")  # the round cut short may have removed it already
        for name, content in files.items():
            assert found.get(name) == content, f"cut after {cut_after}: {name} after {synced} syncs"
        if synced:
            logged = found.get("log", "").split("|")
            assert logged[:synced] == log, f"cut after {cut_after}"

        image = tmp_path / "volume.img"
        drive_to_image(drive, image)
        check = subprocess.run(["fsck.fat", "-n", str(image)], capture_output=True, text=True)
        problems = [line for line in check.stdout.splitlines()
                    if line.strip() and not line.startswith(HARMLESS) and not line.startswith(str(image))]
        assert not problems, f"cut after {cut_after}:\n" + check.stdout
    assert cut_seen >= 20
