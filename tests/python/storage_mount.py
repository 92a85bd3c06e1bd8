# storage in direct mode: mounting FAT volumes over a Python block device on directories of the
# host volume, remounting between Python and the USB host, and the calls that need the board's
# internal drive (direct mode has none).
import os
import storage


class RAMBlockDev:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512


def volume():
    dev = RAMBlockDev(128)
    storage.VfsFat.mkfs(dev)
    return storage.VfsFat(dev)


def attempt(f, *args, **kwargs):
    try:
        r = f(*args, **kwargs)
        print("ok", r)
    except Exception as e:
        print(type(e).__name__, e.args)


# Relative paths go to the current mount (the host volume) as they are, so the mount point is
# named by its absolute path.
D = os.getcwd() + "/storage_mount_dir"

print(list(storage.__dict__))
print(storage.VfsFat)

# Mount points must be directories, free, and the filesystem a VfsFat.
a = volume()
attempt(storage.mount, a, D)
attempt(storage.mount, "not a volume", "/")
attempt(storage.mount, a, "/")
try:
    os.rmdir(D)  # left by an interrupted run
except OSError:
    pass
os.mkdir(D)
try:
    attempt(storage.mount, a, D + "/")
    print(storage.getmount(D) is a, storage.getmount(D + "/") is a)
    attempt(storage.mount, volume(), D)
    os.mkdir(D + "/sub")
    attempt(storage.mount, volume(), D + "/sub")

    # Mounted read-only: Python may not write (the USB host may); remount switches sides.
    with open(D + "/f.txt", "w") as f:
        f.write("first")
    storage.umount(D)
    storage.mount(a, D, readonly=True)
    print(os.listdir(D))
    attempt(open, D + "/g.txt", "w")
    attempt(storage.remount, D + "/sub")
    storage.remount(D, readonly=False)
    f = open(D + "/g.txt", "w")
    # An open write handle holds the volume: no remount until it is closed.
    attempt(storage.remount, D, True)
    f.write("second")
    f.close()
    storage.remount(D, True)
    attempt(open, D + "/h.txt", "w")
    storage.remount(D, True, disable_concurrent_write_protection=True)
    with open(D + "/h.txt", "w") as f:
        f.write("third")
    print(sorted(os.listdir(D)))
    print(open(D + "/g.txt").read())

    # Unmounting by path or by object; a second time finds nothing.
    attempt(storage.umount, a)
    attempt(storage.umount, a)
    attempt(storage.umount, D)
    attempt(storage.getmount, D)
    print(os.listdir(D))
finally:
    os.rmdir(D)

# The internal drive's calls: direct mode has no drive.
print(type(storage.getmount("/")).__name__ != "VfsFat")
attempt(storage.remount, "/", readonly=False)
attempt(storage.erase_filesystem, extended=True)
attempt(storage.erase_filesystem)
attempt(storage.map_file)
attempt(storage.disable_usb_drive)
attempt(storage.enable_usb_drive)
attempt(storage.unsafe_disable_usb_drive)
attempt(storage.enable_usb_drive)
