# File object methods on both volume types: reads of every kind, line iteration, seek and tell
# from each end, flush, close and the context manager.
import os
import storage
from os_ramdisk import scratch, rmtree, attempt, RAMBlockDev

base = scratch("methods")
fat = base + "/fat"
os.mkdir(fat)
dev = RAMBlockDev(256)
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
storage.mount(vfs, fat)

TEXT = "first line\nsecond\n\nfourth ünïcode\nno newline at end"


def check_reads(d):
    p = d + "/t.txt"
    with open(p, "w") as f:
        f.write(TEXT)
    with open(p) as f:
        print("read(n)", repr(f.read(5)), repr(f.read(0)), f.tell())
        print("readline", repr(f.readline()), repr(f.readline(3)), repr(f.readline()))
        print("readlines", f.readlines())
        print("at end", repr(f.read()), repr(f.readline()), f.readlines())
    with open(p) as f:
        print("iterate", [line for line in f])
    with open(p, "rb") as f:
        print("binary lines", list(f)[3])
        f.seek(0)
        buf = bytearray(8)
        print("readinto", f.readinto(buf), bytes(buf), f.readinto(memoryview(buf)[2:4]), bytes(buf))
        f.seek(-4, 2)
        print("readinto short", f.readinto(buf), bytes(buf[:4]), f.readinto(buf))
        f.seek(0)
        print("read all", len(f.read()), f.read(10))


def check_seek(d):
    p = d + "/seek.bin"
    with open(p, "wb") as f:
        f.write(bytes(range(200)))
    with open(p, "rb") as f:
        print("seek set", f.seek(10), f.read(2), f.tell())
        print("seek cur", f.seek(5, 1), f.read(1), f.seek(-3, 1), f.read(1))
        print("seek end", f.seek(0, 2), f.read(1), f.seek(-1, 2), f.read(), f.tell())
        print("seek before start", attempt(f.seek, -1), attempt(f.seek, -500, 2), f.tell())
    with open(p, "r+b") as f:
        f.seek(250)
        f.write(b"!")
        print("grow", f.tell())
    with open(p, "rb") as f:
        data = f.read()
        print("gap", len(data), data[199:201], data[249:], data.count(b"\x00"))
    with open(p, "ab") as f:
        f.seek(0)
        f.write(b"A")
    with open(p, "rb") as f:
        print("append then seek", f.read(2), len(f.read()))


def check_fragmented(d):
    # Two files written in turns so that their clusters interleave; reads after seeks must
    # follow each file's own chain.
    pa, pb = d + "/a.bin", d + "/b.bin"
    fa, fb = open(pa, "wb"), open(pb, "wb")
    for i in range(12):
        fa.write(bytes([i]) * 700)
        fb.write(bytes([100 + i]) * 700)
    fa.close()
    fb.close()
    ok = True
    with open(pa, "rb") as f:
        for pos in (8000, 0, 4321, 700 * 11 + 699, 1399, 5000, 3):
            f.seek(pos)
            ok = ok and f.read(1) == bytes([pos // 700])
        f.seek(0)
        ok = ok and f.read() == b"".join(bytes([i]) * 700 for i in range(12))
    with open(pb, "rb") as f:
        f.seek(6999)
        ok = ok and f.read(2) == bytes([109, 110])
    print("fragmented", ok, os.stat(pa)[6], os.stat(pb)[6])


def check_close(d):
    p = d + "/c.txt"
    f = open(p, "w")
    with f as g:
        print("enter", g is f, f.write("ctx"))
    print("closed by with", attempt(f.write, "x"), attempt(f.read), f.close(), f.close())
    print("after close", open(p).read())
    f = open(p, "a")
    f.write("-flushed")
    f.flush()
    print("flush", os.stat(p)[6], open(p).read())
    f.close()
    print("ops after close", attempt(f.flush), attempt(f.seek, 0), attempt(f.tell),
          attempt(f.readline))



for name, d in (("host", base), ("fat", fat)):
    print("--", name)
    check_reads(d)
    check_seek(d)
    check_fragmented(d)
    check_close(d)

storage.umount(fat)
rmtree(base)
print("cleaned", attempt(os.stat, base))
