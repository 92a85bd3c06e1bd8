# Shared by the os_*, file_* and settings_* golden tests (a helper, not a test: it has no .exp):
# a scratch folder under /tmp, a RAM block device for FAT volumes, and a call that reports
# errors instead of raising them.
import os


def hexname():
    return "".join("%02x" % b for b in os.urandom(6))


def scratch(kind):
    path = "/tmp/zarnic-%s-%s" % (kind, hexname())
    os.mkdir(path)
    return path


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


class RAMBlockDev:
    # 512-byte blocks in a bytearray; the control requests of the block-device protocol.
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.ops = []

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512 : n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512 : n * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        self.ops.append(op)
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
        return 0
