#!/usr/bin/env python3
"""zlib.decompress and binascii against the host's references.

Streams are made by CPython's zlib (every level with every window size, in zlib, gzip and raw
framing) and by gzip(1) (every level, with and without the stored name); zarnic must inflate
each to the original bytes. Truncated and corrupted copies of some streams must give the
same outcome in zarnic as in CPython (the data, or an error: -4 where CPython reports a bad
check value, -3 otherwise), apart from the deliberate difference that the gzip length field
is not checked. binascii's results are compared with CPython's on generated data.

Every case is a file in a scratch folder; one zarnic program reads them all and prints one
line per case. One PASS/FAIL line per group; a FAIL lists the first differing cases.
"""
import binascii
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

# Reads case files NAME.in (with NAME.wbits) and prints "NAME ok LEN CRC" or "NAME err CODE".
INFLATE = '''
import binascii, zlib
folder = %r
names = open(folder + '/names.txt').read().split()
for name in names:
    data = open(folder + '/' + name + '.in', 'rb').read()
    wbits = int(open(folder + '/' + name + '.wbits').read())
    try:
        out = zlib.decompress(data, wbits)
        print(name, 'ok', len(out), binascii.crc32(out))
    except ValueError as e:
        print(name, 'err', e.args[0])
'''


def texts(rng):
    words = [b'zarnic', b'board', b'inflate', b'window', b'\x00\xff', b' ', b'\n']
    yield b''
    yield b'a'
    yield b'hello world'
    yield bytes(rng.getrandbits(8) for _ in range(3000))  # incompressible: stored blocks
    yield b''.join(rng.choice(words) for _ in range(20000))  # long matches, dynamic codes
    yield bytes(70000)  # long runs at the largest distance
    yield bytes(range(256)) * 40


def run_zarnic(folder, cases):
    with open(os.path.join(folder, 'names.txt'), 'w') as f:
        f.write('\n'.join(cases))
    prog = os.path.join(folder, 'inflate.py')
    with open(prog, 'w') as f:
        f.write(INFLATE % folder)
    proc = subprocess.run([ZARNIC, '--heap-size', '8000000', prog], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=600)
    got = {}
    for line in proc.stdout.decode(errors='replace').splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] in cases:
            got[parts[0]] = tuple(parts[1:])
    return got, proc


def expected_ok(data):
    return ('ok', str(len(data)), str(binascii.crc32(data)))


def report(group, expected, got, proc):
    bad = [(k, v, got.get(k)) for k, v in expected.items() if got.get(k) not in v]
    if bad or proc.returncode != 0:
        print('FAIL %s' % group)
        for k, v, g in bad[:10]:
            print('    %s: expected %s, got %s' % (k, ' or '.join(map(' '.join, v)), g))
        if proc.returncode != 0:
            print('    zarnic exit status %d' % proc.returncode)
            print('\n'.join('    ' + l for l in proc.stdout.decode(errors='replace')
                            .splitlines()[-10:]))
    else:
        print('PASS %s (%d cases)' % (group, len(expected)))


def cpython_outcome(data, wbits):
    """Accepted outcomes in zarnic for what CPython does with the same stream."""
    try:
        out = zlib.decompress(data, wbits)
        return [expected_ok(out)]
    except zlib.error as e:
        msg = str(e)
        if 'incorrect data check' in msg:
            return [('err', '-4')]
        if 'incorrect length check' in msg:
            return None  # decided by the caller: the length field is not checked
        if 'incomplete or truncated' in msg:
            # The DEFLATE data or the trailer ends early: a read past the end gives zeros, so
            # a missing checksum reads as a mismatch.
            return [('err', '-3'), ('err', '-4')]
        return [('err', '-3')]


def main():
    rng = random.Random(20)
    tmp = tempfile.mkdtemp(prefix='zarnic_zlib_')
    try:
        data_sets = list(texts(rng))

        def write(name, stream, wbits):
            with open(os.path.join(tmp, name + '.in'), 'wb') as f:
                f.write(stream)
            with open(os.path.join(tmp, name + '.wbits'), 'w') as f:
                f.write(str(wbits))

        # 1. CPython's compressor: every level, every window, three framings.
        expected = {}
        for di, data in enumerate(data_sets):
            for level in range(10):
                for w in range(9, 16):
                    for kind, cw, dw in [('zlib', w, 0), ('zlibw', w, w), ('gzip', 16 + w, 31),
                                         ('raw', -w, -15)]:
                        c = zlib.compressobj(level, zlib.DEFLATED, cw)
                        stream = c.compress(data) + c.flush()
                        name = 'c%d_%s_l%d_w%d' % (di, kind, level, w)
                        write(name, stream, dw)
                        expected[name] = [expected_ok(data)]
        got, proc = run_zarnic(tmp, list(expected))
        report('zlib.decompress of CPython streams', expected, got, proc)

        # 2. gzip(1): every level, with the name stored (-N) or not (-n).
        expected = {}
        if shutil.which('gzip'):
            for di, data in enumerate(data_sets):
                src = os.path.join(tmp, 'plain%d.txt' % di)
                with open(src, 'wb') as f:
                    f.write(data)
                for level in range(1, 10):
                    for name_opt in ['-n', '-N']:
                        stream = subprocess.run(['gzip', '-c', '-%d' % level, name_opt, src],
                                                stdout=subprocess.PIPE, check=True).stdout
                        name = 'g%d_l%d%s' % (di, level, name_opt)
                        write(name, stream, 31)
                        expected[name] = [expected_ok(data)]
            got, proc = run_zarnic(tmp, list(expected))
            report('zlib.decompress of gzip(1) files', expected, got, proc)
        else:
            print('FAIL gzip(1) files: gzip not installed')

        # 3. Truncated and corrupted streams, compared with CPython's outcome.
        expected = {}
        base = b''.join(rng.choice([b'abc', b'zarnic ', b'\x00\x01']) for _ in range(400))
        streams = []
        for kind, cw, dw in [('zlib', 15, 0), ('gzip', 31, 31), ('raw', -15, -15)]:
            c = zlib.compressobj(6, zlib.DEFLATED, cw)
            streams.append((kind, c.compress(base) + c.flush(), dw))
        c = zlib.compressobj(0, zlib.DEFLATED, 15)
        streams.append(('stored', c.compress(base[:300]) + c.flush(), 0))
        for kind, stream, dw in streams:
            variants = [('t%d' % n, stream[:n]) for n in range(len(stream))]
            for i in range(150):
                b = bytearray(stream)
                pos = rng.randrange(len(b))
                b[pos] ^= 1 << rng.randrange(8)
                variants.append(('x%d_%d' % (i, pos), bytes(b)))
            for i in range(30):
                b = bytearray(stream)
                pos = rng.randrange(len(b))
                b[pos] = rng.randrange(256)
                variants.append(('y%d_%d' % (i, pos), bytes(b)))
            for vname, v in variants:
                name = 'bad_%s_%s' % (kind, vname)
                outcome = cpython_outcome(v, dw)
                if outcome is None:
                    # Only the gzip length field is wrong: the data is good.
                    outcome = [expected_ok(base)]
                if kind == 'gzip' and len(v) >= len(stream) - 4 and v[:len(stream) - 4] == \
                        stream[:-4]:
                    outcome = [expected_ok(base)]  # the length field is missing or cut
                write(name, v, dw)
                expected[name] = outcome
        got, proc = run_zarnic(tmp, list(expected))
        report('truncated and corrupted streams against CPython', expected, got, proc)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    # 4. binascii against CPython.
    cases = []
    for n in list(range(0, 10)) + [31, 32, 33, 255, 256, 1000]:
        data = bytes(rng.getrandbits(8) for _ in range(n))
        cases.append(data)
    prog = ['import binascii', 'cases = [']
    prog += ['    %r,' % c for c in cases]
    prog += [']', 'junk = [']
    junk = []
    alphabet = b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
    for data in cases[:12]:
        enc = bytearray(binascii.b2a_base64(data, newline=False))
        for _ in range(3):
            e = bytearray(enc)
            for _ in range(rng.randrange(4)):
                e.insert(rng.randrange(len(e) + 1), rng.choice(b' \n\r\t!-*'))
            if rng.random() < 0.4 and e:
                del e[rng.randrange(len(e)):]
            junk.append(bytes(e))
    for _ in range(60):
        junk.append(bytes(rng.choice(alphabet + b'=\n ') for _ in range(rng.randrange(12))))
    prog += ['    %r,' % j for j in junk]
    prog += [']', 'crcs = [0, 1, -1, 2**31, 2**32 - 1, 123456789]', '''
for c in cases:
    print(binascii.hexlify(c), binascii.hexlify(c, '.'), binascii.unhexlify(binascii.hexlify(c)))
    print(binascii.b2a_base64(c), binascii.b2a_base64(c, newline=False))
    print([binascii.crc32(c, k) for k in crcs])
for j in junk:
    try:
        print(binascii.a2b_base64(j))
    except ValueError:
        print('ValueError')
''']
    src = '\n'.join(prog)
    ref = subprocess.run([sys.executable, '-S', '-c', src], stdout=subprocess.PIPE).stdout
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(src)
    try:
        got = subprocess.run([ZARNIC, f.name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=120).stdout
    finally:
        os.unlink(f.name)
    if got == ref:
        print('PASS binascii against CPython (%d data sets, %d Base64 texts)' %
              (len(cases), len(junk)))
    else:
        print('FAIL binascii against CPython')
        for a, b in zip(ref.splitlines(), got.splitlines()):
            if a != b:
                print('    CPython: %s\n    zarnic:  %s' % (a[:200], b[:200]))
                break


if __name__ == '__main__':
    main()
