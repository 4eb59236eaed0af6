# The storage module: mounting FAT volumes made on Python block devices,
# remounting for USB or Python writes, and the refusals.
import os
import storage

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e.errno if isinstance(e, OSError) else e)

class RamDisk:
    def __init__(self, blocks, block_size=512):
        self.data = bytearray(blocks * 512)
        self.block_size = block_size
        self.ops = []
    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        self.ops.append(op)
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return self.block_size

# the drive itself
root = storage.getmount("/")
print(type(root).__name__, root.label, root.readonly)
show("getmount missing", lambda: storage.getmount("/nothing"))

# a second volume at /sd
disk = RamDisk(256)
storage.VfsFat.mkfs(disk)
vfs = storage.VfsFat(disk)
show("mount missing dir", lambda: storage.mount(vfs, "/card"))
show("mount no fs object", lambda: storage.mount(disk, "/sd"))
storage.mount(vfs, "/sd")
print(storage.getmount("/sd") is vfs, os.listdir("/sd"))
with open("/sd/hello.txt", "w") as f:
    f.write("on the card")
print(os.listdir("/sd"), open("/sd/hello.txt").read(), open("//sd//hello.txt").read(), os.stat("/sd")[0])
show("mount twice", lambda: storage.mount(storage.VfsFat(disk), "/sd"))
show("mkdir mount point", lambda: os.mkdir("/sd"))
show("rename across", lambda: os.rename("/sd/hello.txt", "/moved.txt"))
os.chdir("/sd")
print(os.getcwd(), os.listdir())
os.chdir("/")
vfs.label = "CARD"
print(vfs.label)
storage.umount("/sd")
print(os.listdir("/sd"))
show("umount again", lambda: storage.umount("/sd"))
show("umount object", lambda: storage.umount(vfs))

# the volume and its file survive on the block device
vfs2 = storage.VfsFat(disk)
storage.mount(vfs2, "/sd", readonly=True)
print(open("/sd/hello.txt").read(), vfs2.readonly)
show("write readonly", lambda: open("/sd/new.txt", "w"))
storage.remount("/sd/", False)
with open("/sd/new.txt", "w") as f:
    f.write("x")
print(sorted(os.listdir("/sd")))
storage.umount(vfs2)

# devices the kit cannot use
show("no file system", lambda: storage.mount(storage.VfsFat(RamDisk(64)), "/sd"))
show("4096-byte blocks", lambda: storage.VfsFat.mkfs(RamDisk(64, 4096)))
show("no readblocks", lambda: storage.VfsFat(object()))

# remounting the drive
show("remount inside", lambda: storage.remount("/lib"))
storage.remount("/", readonly=True)
print(root.readonly)
show("open for writing", lambda: open("/x.txt", "w"))
show("mkdir", lambda: os.mkdir("/x"))
show("remove", lambda: os.remove("/code.py"))
show("rename", lambda: os.rename("/code.py", "/c.py"))
show("label", lambda: setattr(root, "label", "OTHER"))
print(open("/code.py").read().strip())
storage.remount("/", False)
with open("/x.txt", "w") as f:
    f.write("ok")
print(open("/x.txt").read(), root.readonly)

# what this board does not offer
show("erase extended", lambda: storage.erase_filesystem(extended=True))
show("enable", lambda: storage.enable_usb_drive())
show("disable", lambda: storage.disable_usb_drive())
show("unsafe disable", lambda: storage.unsafe_disable_usb_drive())

# block devices of the old protocol, and devices that fail
class OldDisk:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.synced = 0
    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf
    def count(self):
        return len(self.data) // 512
    def sync(self):
        self.synced += 1
old = OldDisk(128)
storage.VfsFat.mkfs(old)
storage.mount(storage.VfsFat(old), "/sd")
with open("/sd/old.txt", "w") as f:
    f.write("old protocol")
print(open("/sd/old.txt").read(), old.synced > 0)
storage.umount("/sd")

class Failing(OldDisk):
    def __init__(self, blocks, answer):
        super().__init__(blocks)
        self.answer = answer
    def readblocks(self, n, buf):
        if callable(self.answer):
            return self.answer()
        return self.answer
for answer in [False, -5, 7, lambda: 1 // 0]:
    show("read answers %r" % (answer if not callable(answer) else "raise"), lambda: storage.VfsFat(Failing(128, answer)))

class NoWrites:
    def readblocks(self, n, buf):
        pass
    def count(self):
        return 128
show("no writeblocks", lambda: storage.VfsFat.mkfs(NoWrites()))

# a volume still mounted when the program ends is unmounted by the run's end
storage.mount(storage.VfsFat(old), "/sd")
open("/sd/left.txt", "w").write("open at the end")
