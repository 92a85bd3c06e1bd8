#!/usr/bin/env python3
"""The board's drive file and the host's FAT tools: files that Python code on the simulated
board writes (after storage.remount) read back byte for byte with mtools, files put on the
drive with mtools read back in Python, and fsck.fat -n finds the drive clean after each side
has worked on it. Boots $ZARNIC_BUILD/zarnic with its console on pipes. One PASS/FAIL line per
case.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS drive_mtools.%s' % name)
    else:
        ok = False
        print('FAIL drive_mtools.%s: %s' % (name, detail))
    sys.stdout.flush()


def boot(img, lines, timeout=120):
    # The first key takes the board from the prompt after code.py into the REPL.
    data = ('\r' + ''.join(line + '\r' for line in lines)).encode()
    p = subprocess.run([ZARNIC, '--flash', img], input=data, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=ENV, timeout=timeout)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def results(out):
    return [l[2:] for l in out.replace('\r', '').split('\n') if l.startswith('R:')]


def run(*cmd, data=None):
    p = subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV,
                       input=data)
    return p.returncode, p.stdout, p.stderr.decode('utf-8', 'replace')


def fsck_clean(img):
    rc, out, err = run('fsck.fat', '-n', img)
    text = out.decode('utf-8', 'replace') + err
    remarks = [l for l in text.splitlines()
               if l.strip() and not l.startswith('fsck.fat ') and ' files, ' not in l]
    return rc == 0 and not remarks, text


def mget(img, path):
    rc, out, err = run('mtype', '-i', img, '::' + path)
    return out if rc == 0 else None


def python_hash(data):
    h = 0
    for b in data:
        h = (h * 31 + b) & 0xFFFFFFFF
    return h


# The same hash on the board, and a helper that prints (length, hash) of a file.
HASH_DEF = ['def digest(path):',
            '    with open(path, "rb") as f:',
            '        data = f.read()',
            '    h = 0',
            '    for b in data:',
            '        h = (h * 31 + b) & 0xFFFFFFFF',
            '    return "%d %08x" % (len(data), h)',
            '']


def check_python_writes(tmp):
    img = os.path.join(tmp, 'py.img')
    lines = ['import storage, os', 'storage.remount("/", readonly=False)',
             'os.mkdir("/lib/pkg")',
             'with open("/lib/pkg/mod.py", "w") as f:\r    f.write("X = 1\\nY = \'two\'\\n")\r',
             'with open("/all_bytes.bin", "wb") as f:\r    f.write(bytes(range(256)) * 40)\r',
             'with open("/A long file name.txt", "w") as f:\r'
             '    for i in range(300):\r        f.write("line %d\\n" % i)\r',
             'with open("/grow.txt", "a") as f:\r    f.write("one\\n")\r',
             'with open("/grow.txt", "a") as f:\r    f.write("two\\n")\r',
             'with open("/old.txt", "w") as f:\r    f.write("renamed")\r',
             'os.rename("/old.txt", "/new.txt")',
             'with open("/gone.txt", "w") as f:\r    f.write("x" * 5000)\r',
             'os.remove("/gone.txt")',
             'with open("/seek.bin", "w+b") as f:\r    f.write(b"0123456789")\r'
             '    f.seek(3)\r    f.write(b"abc")\r',
             'with open("/lib/pkg/mod.py", "a") as f:\r    f.write("Z = 3\\n")\r',
             'print("R:done")']
    rc, out, err = boot(img, lines)
    report('python_writes_run', results(out) == ['done'] and 'Error' not in out,
           'status %r err %r out %r' % (rc, err, out[-800:]))
    want = {
        '/lib/pkg/mod.py': b"X = 1\nY = 'two'\nZ = 3\n",
        '/all_bytes.bin': bytes(range(256)) * 40,
        '/A long file name.txt': ''.join('line %d\n' % i for i in range(300)).encode(),
        '/grow.txt': b'one\ntwo\n',
        '/new.txt': b'renamed',
        '/seek.bin': b'012abc6789',
    }
    for path, data in want.items():
        got = mget(img, path)
        report('mtools_reads' + path.replace('/', '_').replace(' ', '_'), got == data,
               '%r: %r' % (path, got[:80] if got else got))
    report('mtools_sees_removals', mget(img, '/gone.txt') is None
           and mget(img, '/old.txt') is None)
    clean, text = fsck_clean(img)
    report('python_writes_fsck_clean', clean, text)


def check_mtools_writes(tmp):
    img = os.path.join(tmp, 'mt.img')
    boot(img, [])  # first use makes the drive
    rng = random.Random(6)
    blob = rng.randbytes(30000)
    files = {
        '/data.bin': blob,
        '/lib/helper.py': b'def twice(x):\n    return 2 * x\n',
        '/docs/Read me first.txt': 'caf\u00e9 \u2713\nsecond line\n'.encode(),
        '/docs/deep/er/empty.txt': b'',
    }
    good = True
    run('mmd', '-i', img, '::/docs', '::/docs/deep', '::/docs/deep/er')
    for path, data in files.items():
        src = os.path.join(tmp, 'src.bin')
        with open(src, 'wb') as f:
            f.write(data)
        rc, _, err = run('mcopy', '-o', '-i', img, src, '::' + path)
        good = good and rc == 0
    run('mdel', '-i', img, '::/settings.toml')
    report('mtools_put_files', good and fsck_clean(img)[0])
    lines = HASH_DEF + [
        'import os, sys',
        'sys.path.insert(0, "/lib")',
        'import helper',
        'print("R:helper", helper.twice(21))',
        'print("R:data", digest("/data.bin"))',
        'print("R:docs", sorted(os.listdir("/docs")))',
        'with open("/docs/Read me first.txt") as f:\r    print("R:text", repr(f.readline()))\r',
        'print("R:empty", digest("/docs/deep/er/empty.txt"))',
        'print("R:stat", os.stat("/data.bin")[6], os.stat("/docs")[0] == 0x4000)',
        'print("R:gone", "settings.toml" in os.listdir("/"))',
        'import storage',
        'storage.remount("/", readonly=False)',
        'os.remove("/data.bin")',
        'os.rename("/docs/deep/er/empty.txt", "/moved.txt")',
        'print("R:changed")',
    ]
    rc, out, err = boot(img, lines)
    want = ['helper 42', 'data %d %08x' % (len(blob), python_hash(blob)),
            "docs ['Read me first.txt', 'deep']", "text 'caf\u00e9 \u2713\\n'",
            'empty 0 00000000', 'stat 30000 True', 'gone False', 'changed']
    report('python_reads_mtools_files', results(out) == want, repr(results(out)) + out[-500:])
    report('mtools_sees_python_changes', mget(img, '/data.bin') is None
           and mget(img, '/moved.txt') == b'' and fsck_clean(img)[0])


def check_fill(tmp):
    """Filling the drive from Python reports ENOSPC, and what fitted reads back with mtools."""
    img = os.path.join(tmp, 'full.img')
    lines = ['import storage, os', 'storage.remount("/", readonly=False)',
             'n = 0',
             'try:\r    with open("/fill.bin", "wb") as f:\r        while True:\r'
             '            f.write(bytes([n % 256]) * 1024)\r            n += 1\r'
             'except OSError as e:\r    print("R:full", e.errno, n > 50)\r',
             'print("R:size", os.stat("/fill.bin")[6] >= 50 * 1024)']
    rc, out, err = boot(img, lines, timeout=300)
    got = mget(img, '/fill.bin')
    intact = got is not None and len(got) >= 50 * 1024 and all(
        got[i * 1024:(i + 1) * 1024] == bytes([i % 256]) * 1024 for i in range(len(got) // 1024))
    report('fill_reports_enospc', results(out) == ['full 28 True', 'size True'] and intact
           and fsck_clean(img)[0], repr(results(out)))


def main():
    if not os.path.exists(ZARNIC):
        print('FAIL drive_mtools: %s is missing' % ZARNIC)
        return 1
    for need in ('mcopy', 'fsck.fat'):
        if shutil.which(need) is None:
            print('FAIL drive_mtools: %s is not installed (mtools, dosfstools)' % need)
            return 1
    with tempfile.TemporaryDirectory() as tmp:
        check_python_writes(tmp)
        check_mtools_writes(tmp)
        check_fill(tmp)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
