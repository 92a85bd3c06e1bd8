# os over a FAT volume (VfsFat on a RAM block device) mounted below the host volume: the
# volume's methods and properties, path forwarding across mounts, and the errors the FAT
# results map to.
import os
import storage
from os_ramdisk import scratch, rmtree, attempt, RAMBlockDev

start = os.getcwd()
base = scratch("fat")
mnt = base + "/ram"
os.mkdir(mnt)

dev = RAMBlockDev(200)
print("blank", attempt(storage.VfsFat, dev).__class__.__name__)
vfs = storage.VfsFat(dev)
print("no filesystem", attempt(vfs.mount, False, False))
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
print("made", vfs, vfs.readonly, repr(vfs.label), attempt(storage.VfsFat, dev, 1))
print("ioctl used", sorted(set(dev.ops)))
storage.mount(vfs, mnt)

# the mount point and paths below it
print("mount point", os.listdir(mnt), os.stat(mnt), attempt(os.mkdir, mnt))
os.mkdir(mnt + "/lib")
os.mkdir(mnt + "/lib/deep dir/")
with open(mnt + "/lib/deep dir/A Long Name.txt", "w") as f:
    print("write", f.write("0123456789"))
print("listdir", os.listdir(mnt), os.listdir(mnt + "/lib/"), os.listdir(mnt + "/lib/deep dir"))
st = os.stat(mnt + "/lib/deep dir/a long name.TXT")
print("stat", st[0], st[6], st[7] == st[8] == st[9], st[7] >= 946684800)
print("stat dir", os.stat(mnt + "/lib")[0])
print("ilistdir", list(vfs.ilistdir("/lib")), list(vfs.ilistdir(b"/lib/deep dir")))
print("ilistdir default", [e[0] for e in vfs.ilistdir()])
print("volume stat", vfs.stat("/"), vfs.stat(""))

# the current directory inside the volume: relative paths go to the volume itself
os.chdir(mnt + "/lib")
print("cwd", os.getcwd()[len(base):], vfs.getcwd(), os.listdir())
with open("rel.txt", "w") as f:
    f.write("relative")
os.chdir("deep dir/..")
print("cwd", os.getcwd()[len(base):], sorted(os.listdir()), open("rel.txt").read())
os.rename("rel.txt", "moved.txt")
print("rename relative", sorted(os.listdir()))
os.chdir(base)
print("cwd", os.getcwd() == base, sorted(os.listdir()))

# names: replace, remove and rmdir, and their errors
with open(mnt + "/b", "w") as f:
    f.write("bee")
with open(mnt + "/c", "w") as f:
    f.write("sea")
os.rename(mnt + "/b", mnt + "/c")
print("rename over file", sorted(os.listdir(mnt)), open(mnt + "/c").read())
print("rename over dir", attempt(os.rename, mnt + "/c", mnt + "/lib"))
print("rename missing", attempt(os.rename, mnt + "/nope", mnt + "/x"))
print("rename across mounts", attempt(os.rename, mnt + "/c", base + "/c"))
print("remove dir", attempt(os.remove, mnt + "/lib"))
print("rmdir file", attempt(os.rmdir, mnt + "/c"))
print("rmdir not empty", attempt(os.rmdir, mnt + "/lib"))
print("rmdir missing", attempt(os.rmdir, mnt + "/nope"), attempt(os.remove, mnt + "/nope"))
print("mkdir existing", attempt(os.mkdir, mnt + "/lib"), attempt(os.mkdir, mnt + "/c"))
print("mkdir no parent", attempt(os.mkdir, mnt + "/no/such"))
print("chdir file", attempt(os.chdir, mnt + "/c"), attempt(os.chdir, mnt + "/nope"))
print("bad name", attempt(open, mnt + "/a:b", "w"), attempt(os.mkdir, mnt + "/q?"))
print("open dir", attempt(open, mnt + "/lib"), attempt(open, mnt + "/lib", "w"))
print("open missing", attempt(open, mnt + "/nope"), attempt(open, mnt + "/no/such", "w"))
try:
    open(mnt + "/nope")
except OSError as e:
    print("open error args", e.args)
os.remove(mnt + "/c")
print("removed", sorted(os.listdir(mnt)))

# time stamps
os.utime(mnt + "/lib/moved.txt", (1700000000, 5))
print("utime", os.stat(mnt + "/lib/moved.txt")[7:])
os.utime(mnt + "/lib/moved.txt", (1700000001, 0))
print("utime odd second", os.stat(mnt + "/lib/moved.txt")[8])
print("utime errors", attempt(os.utime, mnt + "/lib/moved.txt", [1, 2]),
      attempt(os.utime, mnt + "/lib/moved.txt", (1,)),
      attempt(os.utime, mnt + "/lib/moved.txt", (1, "x")),
      attempt(os.utime, mnt + "/nope", (1, 2)))

# the volume: free space, label
sv = os.statvfs(mnt)
print("statvfs", sv[0] == sv[1] == 512, sv[2], sv[3] == sv[4], sv[3] < sv[2], sv[5:])
print("statvfs sub-path", os.statvfs(mnt + "/lib") == sv)
vfs.label = "scratch"
print("label", repr(vfs.label), attempt(setattr, vfs, "label", "bad:label"), repr(vfs.label))
vfs.label = ""
print("label cleared", repr(vfs.label))

# filling the volume
free_before = os.statvfs(mnt)[3]
f = open(mnt + "/big.bin", "wb")
chunk = bytes(4096)
total = 0
result = None
while result is None:
    try:
        total += f.write(chunk)
    except OSError as e:
        result = e.args[0]
f.close()
size = os.stat(mnt + "/big.bin")[6]
print("full", result, size > 0, size % 512 == 0, os.statvfs(mnt)[3], total < size)
os.remove(mnt + "/big.bin")
print("freed", os.statvfs(mnt)[3] == free_before)

# a read-only mount: Python may not write
storage.umount(mnt)
print("unmounted", os.listdir(mnt))
storage.mount(vfs, mnt, readonly=True)
print("readonly", vfs.readonly, sorted(os.listdir(mnt)), open(mnt + "/lib/moved.txt").read())
print("readonly writes", attempt(open, mnt + "/new", "w"), attempt(open, mnt + "/lib/moved.txt", "a"),
      attempt(os.mkdir, mnt + "/x"), attempt(os.remove, mnt + "/lib/moved.txt"),
      attempt(os.rename, mnt + "/lib", mnt + "/x"), attempt(setattr, vfs, "label", "X"))
print("no file made", sorted(os.listdir(mnt)))
storage.umount(vfs)

os.chdir(start)
rmtree(base)
print("cleaned", attempt(os.stat, base))
