# Open modes on both volume types (the host volume of direct mode and a FAT volume): which mode
# texts are accepted, and what each mode does to an existing file, a missing one, reads,
# writes and the position.
import os
import storage
from os_ramdisk import scratch, rmtree, attempt, RAMBlockDev

base = scratch("modes")
fat = base + "/fat"
os.mkdir(fat)
dev = RAMBlockDev(128)
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
storage.mount(vfs, fat)


def check_mode_texts(d):
    good = ["r", "rb", "rt", "w", "wb", "wt", "x", "a", "a+", "r+", "w+b", "br", "tr+", "xt", "+a"]
    bad = ["", "rw", "r++", "bt", "rz", "ra", "wx", "bb", "tt", "U", "rU", " r", "r "]
    with open(d + "/f", "w") as f:
        f.write("abc")
    out = []
    for m in good:
        if "x" in m:
            attempt(os.remove, d + "/f")
        try:
            open(d + "/f", m).close()
            out.append(m + ":ok")
        except Exception as e:
            out.append(m + ":" + type(e).__name__)
    print(" ".join(out))
    out = []
    for m in bad:
        try:
            open(d + "/f", m).close()
            out.append(repr(m) + ":ok")
        except ValueError:
            out.append(repr(m) + ":ValueError")
        except Exception as e:
            out.append(repr(m) + ":" + type(e).__name__)
    print(" ".join(out))
    print("mode type", attempt(open, d + "/f", 1), attempt(open, d + "/f", b"r"))


def reset(p, text="hello"):
    with open(p, "w") as f:
        f.write(text)


def check_semantics(d):
    p = d + "/s.txt"
    attempt(os.remove, p)
    print("r missing", attempt(open, p), attempt(open, p, "r+"))
    reset(p)
    with open(p) as f:
        print("r", repr(f.read()), attempt(f.write, "x"))
    with open(p, "w") as f:
        print("w truncates", os.stat(p)[6], f.tell(), f.write("new"), attempt(f.read))
    print("w result", open(p).read())
    print("x existing", attempt(open, p, "x"), open(p).read())
    os.remove(p)
    with open(p, "x") as f:
        f.write("made")
    print("x missing", open(p).read())
    with open(p, "a") as f:
        print("a position", f.tell(), f.write("+more"), f.tell())
    print("a result", open(p).read())
    os.remove(p)
    with open(p, "a") as f:
        f.write("fresh")
    print("a missing", open(p).read())
    reset(p)
    with open(p, "r+") as f:
        print("r+", f.read(2), f.write("LL"), f.tell())
        f.seek(0)
        print("r+ reread", f.read())
    with open(p, "w+") as f:
        f.write("plus")
        f.seek(0)
        print("w+", repr(f.read()))
    with open(p, "a+") as f:
        f.write("!")
        f.seek(0)
        print("a+", repr(f.read()))
    reset(p)
    with open(p, "rb") as f:
        data = f.read()
        print("rb", type(data).__name__, data)
    with open(p, "wb") as f:
        print("wb", f.write(b"\x00\xff"), attempt(f.write, "text"))
    with open(p, "rb") as f:
        print("wb result", f.read())
    with open(p, "w") as f:
        print("w bytes", attempt(f.write, b"bytes"))
    with open(p, "w") as f:
        f.write("héllo ✓")
    with open(p, "rb") as f:
        print("utf-8 on disk", f.read())
    with open(p) as f:
        print("text read", f.read(2), f.read())
    print("types", type(open(p)).__name__, type(open(p, "rb")).__name__,
          type(open(p, "r+b")).__name__, str(open(p, "rb")).startswith("<io.FileIO 0x"),
          str(open(p)).startswith("<io.TextIOWrapper "))
    os.remove(p)


for name, d in (("host", base), ("fat", fat)):
    print("--", name)
    check_mode_texts(d)
    check_semantics(d)

storage.umount(fat)
rmtree(base)
print("cleaned", attempt(os.stat, base))
