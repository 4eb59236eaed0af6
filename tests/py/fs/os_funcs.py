# The os module over the board's drive: the current directory, listings,
# creating, renaming and removing entries, status, and the errno of each
# refusal.
import os

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e.errno if isinstance(e, OSError) else e)

print(os.getcwd(), os.sep, os.unlink is os.remove)
print(sorted(os.listdir()))
print(os.listdir("/lib/") == os.listdir("/lib") == os.listdir("//lib"), os.listdir("lib"))

# current directory: relative paths follow it, ".." goes back up
os.chdir("lib")
print(os.getcwd())
with open("inlib.py", "w") as f:
    f.write("VALUE = 'from lib'\n")
print(os.listdir(), os.listdir("/lib"))
os.rename("inlib.py", "moved.py")
print(os.listdir("/lib"))
os.chdir("..")
print(os.getcwd(), "moved.py" in os.listdir("lib"))
os.chdir("lib/../sd/.")
print(os.getcwd())
os.chdir("/")

# directories
os.mkdir("d")
os.mkdir("/d/e/")
print(os.listdir("d"), os.stat("d")[0], os.stat("/d/e")[0])
show("mkdir exists", lambda: os.mkdir("d"))
show("mkdir root", lambda: os.mkdir("/"))
show("mkdir no parent", lambda: os.mkdir("/x/y"))
show("rmdir not empty", lambda: os.rmdir("d"))
show("rmdir file", lambda: os.rmdir("code.py"))
show("remove dir", lambda: os.remove("d"))
show("remove missing", lambda: os.remove("nope"))
os.rmdir("d/e")
os.rmdir("d")
print("d" in os.listdir("/"))

# rename replaces a file, not a directory
with open("a.txt", "w") as f:
    f.write("A")
with open("b.txt", "w") as f:
    f.write("BB")
os.rename("a.txt", "b.txt")
print(open("b.txt").read(), "a.txt" in os.listdir())
show("rename onto dir", lambda: os.rename("b.txt", "lib"))
show("rename missing", lambda: os.rename("zz", "yy"))
os.unlink("b.txt")

# status
st = os.stat("/code.py")
print(len(st), st[0], st[6], st[7] == st[8] == st[9], st[7])
print(os.stat("/"))
show("stat missing", lambda: os.stat("/missing"))
sv = os.statvfs("/")
print(len(sv), sv[0] == sv[1], sv[0] % 512, sv[3] == sv[4], sv[3] <= sv[2], sv[9])
os.utime("/code.py", (1700000000, 0))
print(os.stat("/code.py")[8])

# paths that are no text
show("bytes path", lambda: os.listdir(b"/"))
show("nul path", lambda: os.stat("/a\x00"))

# everything else
print(os.sync(), len(os.urandom(5)), type(os.urandom(0)), os.urandom(16) != os.urandom(16))
u = os.uname()
print(u.sysname, u.nodename, u.machine, u[0] == u.sysname, len(u))
print(os.getenv("NOTHING"), os.getenv("NOTHING", 7))
with open("/settings.toml", "w") as f:
    f.write('NAME = "ferrule"\nNUMBER = 12\nBAD = "open\n')
print(os.getenv("NAME"), repr(os.getenv("NUMBER")), os.getenv("BAD", "fallback"))
