#!/usr/bin/env python3
"""FAT interoperability: images made and written by zarnic-drive pass fsck.fat and read back
through mtools; trees written by mtools into mkfs.fat images read back through zarnic-drive.
Prints 'PASS name' / 'FAIL name' per case."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

BUILD = os.environ.get('ZARNIC_BUILD') or os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), 'build')
DRIVE = os.path.join(BUILD, 'zarnic-drive')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')
failures = 0


def run(cmd, ok=True, data=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, input=data)
    if ok and p.returncode != 0:
        raise AssertionError('%s -> %d\n%s%s' % (' '.join(cmd), p.returncode,
                                                 p.stdout.decode(errors='replace'),
                                                 p.stderr.decode(errors='replace')))
    return p


def drive(img, *args, ok=True, part=None):
    pre = [DRIVE] + (['--partition', str(part)] if part else []) + [img]
    return run(pre + list(args), ok=ok)


def fsck(img):
    p = run(['fsck.fat', '-n', img], ok=False)
    out = p.stdout.decode(errors='replace') + p.stderr.decode(errors='replace')
    # fsck.fat -n exits 0 when clean; any remark beyond the summary lines counts as a fault.
    lines = [l for l in out.splitlines() if l.strip() and not l.startswith('fsck.fat ')
             and ' files, ' not in l]
    if p.returncode != 0 or lines:
        raise AssertionError('fsck.fat -n %s:\n%s' % (img, out))


def case(name, fn):
    global failures
    try:
        fn()
        print('PASS %s' % name)
    except Exception as e:  # report and keep going
        failures += 1
        print('FAIL %s' % name)
        for line in str(e).splitlines()[-30:]:
            print('    ' + line)


def our_tree(img, part=None, path='/'):
    """{path: size or None for directories} as zarnic-drive ls sees it, recursively."""
    out = {}
    text = drive(img, 'ls', path, part=part).stdout.decode('utf-8')
    for line in text.splitlines():
        name = line[30:]
        full = path.rstrip('/') + '/' + name.rstrip('/')
        if name.endswith('/'):
            out[full] = None
            out.update(our_tree(img, part, full))
        else:
            out[full] = int(line[:10])
    return out


def payload(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n)) if n < 4096 else rng.randbytes(n)


# ---- our images, checked by fsck.fat and mtools ----

def our_image_case(tmp, size, want_type):
    def body():
        rng = random.Random(size)
        img = os.path.join(tmp, 'ours-%d.img' % size)
        drive(img, 'mkfs', '--size', str(size))
        df = drive(img, 'df').stdout.decode()
        assert ('type %s' % want_type) in df, df
        fsck(img)
        files = {
            '/code.py': b'print("Hello World!")\n',
            '/empty.txt': b'',
            '/lib/A Long File Name With Spaces.py': payload(rng, 3000),
            '/lib/MixedCase.Txt': payload(rng, 513),
            '/lib/sub dir/naïve café.bin': payload(rng, 20000),
            '/lib/sub dir/日本語.txt': 'こんにちは\n'.encode(),
            '/big.bin': payload(rng, min(size // 3, 3 * 1024 * 1024)),
            '/x' * 1 + 'y' * 200 + '.dat': payload(rng, 100),
        }
        drive(img, 'mkdir', '/lib')
        drive(img, 'mkdir', '/lib/sub dir')
        for path, data in files.items():
            host = os.path.join(tmp, 'in.bin')
            with open(host, 'wb') as f:
                f.write(data)
            drive(img, 'put', host, path)
        # Changes after writing: removal, rename across directories, an emptied directory.
        drive(img, 'mkdir', '/gone')
        drive(img, 'rmdir', '/gone')
        drive(img, 'mv', '/lib/MixedCase.Txt', '/moved.txt')
        files['/moved.txt'] = files.pop('/lib/MixedCase.Txt')
        drive(img, 'rm', '/empty.txt')
        del files['/empty.txt']
        fsck(img)
        listing = run(['mdir', '-/', '-b', '-i', img, '::/']).stdout.decode('utf-8')
        seen = {l[2:].rstrip('/') for l in listing.splitlines() if l.startswith('::')}
        for path, data in files.items():
            assert path in seen, 'mtools does not list %r:\n%s' % (path, listing)
            got = run(['mtype', '-i', img, '::' + path]).stdout
            assert got == data, 'mtype %s differs (%d vs %d bytes)' % (path, len(got), len(data))
            out = os.path.join(tmp, 'out.bin')
            if os.path.exists(out):
                os.unlink(out)
            run(['mcopy', '-n', '-i', img, '::' + path, out])
            with open(out, 'rb') as f:
                assert f.read() == data, 'mcopy %s differs' % path
        label = run(['mlabel', '-s', '-i', img, '::']).stdout.decode()
        assert 'ZARNIC' in label, label
    return body


def partition_case(tmp):
    def body():
        img = os.path.join(tmp, 'disk.img')
        drive(img, 'mkfs', '--size', str(8 << 20), part=1)
        data = b'partitioned\n' * 1000
        host = os.path.join(tmp, 'p.bin')
        with open(host, 'wb') as f:
            f.write(data)
        drive(img, 'put', host, '/p.bin', part=1)
        with open(img, 'rb') as f:
            mbr = f.read(512)
        assert mbr[510:512] == b'\x55\xaa'
        start = int.from_bytes(mbr[446 + 8:446 + 12], 'little')
        count = int.from_bytes(mbr[446 + 12:446 + 16], 'little')
        got = run(['mtype', '-i', '%s@@%d' % (img, start * 512), '::/p.bin']).stdout
        assert got == data
        vol = os.path.join(tmp, 'part.img')
        with open(img, 'rb') as f, open(vol, 'wb') as g:
            f.seek(start * 512)
            g.write(f.read(count * 512))
        fsck(vol)
        # Without --partition the first FAT partition is found as well.
        assert drive(img, 'cat', '/p.bin').stdout == data
    return body


# ---- mtools images, read by us ----

def mtools_image_case(tmp, fat, kib, cluster):
    def body():
        rng = random.Random(fat)
        img = os.path.join(tmp, 'mk%d.img' % fat)
        if os.path.exists(img):
            os.unlink(img)
        run(['mkfs.fat', '-F', str(fat), '-s', str(cluster), '-n', 'MTOOLS', '-C', img, str(kib)])
        src = os.path.join(tmp, 'src%d' % fat)
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        files = {}

        def put(path, data):
            files[path] = data
            host = os.path.join(tmp, 'h.bin')
            with open(host, 'wb') as f:
                f.write(data)
            run(['mcopy', '-i', img, host, '::' + path])

        deep = ''
        for i in range(9):
            deep += '/level %d deep' % i
            run(['mmd', '-i', img, '::' + deep])
        put(deep + '/bottom.txt', b'at the bottom\n')
        run(['mmd', '-i', img, '::/names'])
        put('/names/' + 'L' * 100 + 'o' * 140 + '.txt', payload(rng, 77))
        put('/names/Grüße aus Köln.txt', 'Grüße\n'.encode())
        put('/names/日本語のファイル.dat', payload(rng, 1500))
        put('/names/UPPER.TXT', b'upper')
        put('/names/lower.txt', b'lower')
        put('/names/with.many.dots.tar.gz', payload(rng, 999))
        # Fragmentation: fill with small files, free every other one, then write big files
        # that must use the holes.
        run(['mmd', '-i', img, '::/frag'])
        for i in range(60):
            put('/frag/small%02d.bin' % i, payload(rng, cluster * 512 * 2))
        for i in range(0, 60, 2):
            run(['mdel', '-i', img, '::/frag/small%02d.bin' % i])
            del files['/frag/small%02d.bin' % i]
        put('/frag/fragmented.bin', payload(rng, 60 * cluster * 512 + 123))
        put('/several-mib.bin', payload(rng, 3 * 1024 * 1024 + 17))
        fsck(img)

        tree = our_tree(img)
        for path, data in files.items():
            assert tree.get(path) == len(data), 'ls: %r -> %r' % (path, tree.get(path))
            got = drive(img, 'cat', path).stdout
            assert got == data, 'cat %s differs (%d vs %d bytes)' % (path, len(got), len(data))
        out = os.path.join(tmp, 'got.bin')
        drive(img, 'get', '/frag/fragmented.bin', out)
        with open(out, 'rb') as f:
            assert f.read() == files['/frag/fragmented.bin']
        assert drive(img, 'label').stdout.decode().strip() == 'MTOOLS'
        # And our changes to a foreign image leave it consistent.
        drive(img, 'rm', '/several-mib.bin')
        drive(img, 'mv', '/names/lower.txt', deep + '/moved.txt')
        drive(img, 'put', out, '/names/copy of fragmented.bin')
        fsck(img)
        assert run(['mtype', '-i', img, '::' + deep + '/moved.txt']).stdout == b'lower'
    return body


def errors_case(tmp):
    def body():
        img = os.path.join(tmp, 'err.img')
        drive(img, 'mkfs')
        p = drive(img, 'cat', '/missing.txt', ok=False)
        assert p.returncode == 1 and b'/missing.txt' in p.stderr and b'no such file' in p.stderr
        assert len(p.stderr.splitlines()) == 1
        p = drive(img, 'rmdir', '/', ok=False)
        assert p.returncode != 0
        p = run([DRIVE, img, 'frobnicate'], ok=False)
        assert p.returncode == 2 and len(p.stderr.splitlines()) == 1
        p = run([DRIVE], ok=False)
        assert p.returncode == 2
        p = run([DRIVE, '--help'])
        for word in ('mkfs', 'ls', 'put', 'get', 'cat', 'rm', 'mkdir', 'rmdir', 'mv', 'df',
                     'label', '--partition'):
            assert word.encode() in p.stdout, word
        # A damaged image gives an error line, never a crash.
        junk = os.path.join(tmp, 'junk.img')
        with open(junk, 'wb') as f:
            f.write(random.Random(5).randbytes(65536))
        p = drive(junk, 'ls', ok=False)
        assert p.returncode == 1 and b'no FAT filesystem' in p.stderr, p.stderr
    return body


def main():
    if not os.path.exists(DRIVE):
        print('FAIL fat_mtools (no %s)' % DRIVE)
        return 1
    for tool in ('mdir', 'fsck.fat', 'mkfs.fat'):
        if not shutil.which(tool) and not os.path.exists('/usr/sbin/' + tool):
            print('FAIL fat_mtools (%s missing: tools/setup.sh installs mtools and dosfstools)'
                  % tool)
            return 1
    os.environ['PATH'] = os.environ.get('PATH', '') + ':/usr/sbin:/sbin'
    ENV['PATH'] = os.environ['PATH']
    with tempfile.TemporaryDirectory() as tmp:
        case('ours_128k_fat12', our_image_case(tmp, 131072, 'FAT12'))
        case('ours_4m_fat16', our_image_case(tmp, 4 << 20, 'FAT16'))
        case('ours_64m_fat32', our_image_case(tmp, 64 << 20, 'FAT32'))
        case('ours_mbr_partition', partition_case(tmp))
        case('mtools_fat12', mtools_image_case(tmp, 12, 8192, 4))
        case('mtools_fat16', mtools_image_case(tmp, 16, 32768, 4))
        case('mtools_fat32', mtools_image_case(tmp, 32, 65536, 1))
        case('drive_errors', errors_case(tmp))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
