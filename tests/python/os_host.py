# os on the host volume of direct mode: every function and its errors, in a fresh folder
# under /tmp that the test removes again.
import os


def hexname():
    return "".join("%02x" % b for b in os.urandom(6))


def rmtree(path):
    for name in os.listdir(path):
        p = path + "/" + name
        if os.stat(p)[0] & 0x4000:
            rmtree(p)
        else:
            os.remove(p)
    os.rmdir(path)


def attempt(f, *args):
    try:
        r = f(*args)
        return "ok" if r is None else r
    except OSError as e:
        return "OSError %d" % e.args[0]
    except Exception as e:
        return type(e).__name__


start = os.getcwd()
base = "/tmp/zarnic-os-" + hexname()
os.mkdir(base)
os.chdir(base)
print("cwd", os.getcwd() == base, os.listdir(), os.listdir("."), os.listdir(base))

# directories and files, relative and absolute
os.mkdir("d")
os.mkdir(base + "/d/e")
with open("d/f.txt", "w") as f:
    f.write("12345")
print("listdir", sorted(os.listdir("d")), sorted(os.listdir(base + "/d/")))
st = os.stat("d/f.txt")
print("stat file", len(st), st[0], st[1:6], st[6], st[7] == st[8] == st[9], type(st[7]))
print("stat dir", os.stat("d")[0], os.stat(base + "/d/")[0])

# the current directory: relative paths, "..", and "." without ".."
os.chdir("d/e")
print("chdir", os.getcwd()[len(base):])
os.chdir("..")
print("chdir", os.getcwd()[len(base):], sorted(os.listdir()))
os.chdir("e/../../d/./e/..")
print("chdir", os.getcwd()[len(base):])
os.chdir(base + "/d/./e")
print("chdir", os.getcwd()[len(base):])
with open("in_e.txt", "w") as f:
    f.write("e")
print("relative", os.listdir(base + "/d/e"))
os.chdir("/..")
print("chdir", os.getcwd())
os.chdir(base)

# rename, remove, unlink, rmdir
os.rename("d/f.txt", "g.txt")
print("rename", sorted(os.listdir()), sorted(os.listdir("d")))
with open("h.txt", "w") as f:
    f.write("h")
os.rename("h.txt", "g.txt")
print("rename over", sorted(os.listdir()), open("g.txt").read())
print("unlink is remove", os.unlink is os.remove)
os.unlink("g.txt")
os.remove("d/e/in_e.txt")
os.rmdir("d/e")
print("removed", sorted(os.listdir()), os.listdir("d"))

# errors
with open("file", "w") as f:
    f.write("x")
print("stat missing", attempt(os.stat, "missing"))
print("remove missing", attempt(os.remove, "missing"))
print("remove dir", attempt(os.remove, "d"))
print("rmdir missing", attempt(os.rmdir, "missing"))
print("rmdir file", attempt(os.rmdir, "file"))
print("mkdir existing", attempt(os.mkdir, "d"), attempt(os.mkdir, "file"))
print("mkdir root", attempt(os.mkdir, "/"))
print("chdir missing", attempt(os.chdir, "missing"), attempt(os.chdir, "file"))
print("listdir missing", attempt(os.listdir, "missing"))
print("rename missing", attempt(os.rename, "missing", "x"))
print("open root", attempt(open, "/"), attempt(open, "/", "w"))
print("bad types", attempt(os.stat, 5), attempt(os.mkdir, None), attempt(os.rename, "a", 1))
print("bad types", attempt(os.listdir, b"."), attempt(os.chdir))
print("cwd kept", os.getcwd() == base)

# the root, the volume, and the rest of the module
print("stat root", os.stat("/"))
sv = os.statvfs(base)
print("statvfs", len(sv), sv[0] > 0, sv[2] >= sv[3] >= 0, len(os.statvfs("/")))
print("sync", os.sync())
print("urandom", os.urandom(0), len(os.urandom(16)), type(os.urandom(4)), attempt(os.urandom, -1))
print("urandom differs", os.urandom(16) != os.urandom(16))
u = os.uname()
print("uname", len(u), u.sysname, u.nodename, u.machine, u[0] == u.sysname)
print("uname release", u.release.count("."), u.version.startswith(u.release + " on "))
print("sep", os.sep)
print("globals", list(os.__dict__))

os.chdir(start)
rmtree(base)
print("cleaned", attempt(os.stat, base), os.getcwd() == start)
