#!/usr/bin/env python3
"""Differential test of the struct module against CPython.

Generates formats and values with a fixed seed: every typecode (b B h H i I l L q Q e f d s x)
in every byte order ('<', '>', '!' and native, with and without '@'), with repeat counts,
padding and strings, values at the edges of each range and just past them; then packs,
unpacks, packs into and unpacks from buffers at positive and negative offsets. Each group is
one program run with $ZARNIC_BUILD/zarnic and with python3; the outputs are compared line by
line. A line is the result, or ERR when the call raised. One PASS/FAIL line per group; a FAIL
lists the first differing cases.

Left out on purpose: 'l' and 'L' in native mode (4 bytes on the board, 8 in a 64-bit CPython),
floats that single precision cannot hold exactly (floats are single precision here, so only
values with short exact binary forms are used), half-precision values beyond its range
(infinity here, an error in CPython) and the '=' mode (refused here).
"""
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

HELPER = '''
import struct
inf = float('inf')
def t(fmt, vals):
    try:
        p = struct.pack(fmt, *vals)
        print(struct.calcsize(fmt), p.hex(), struct.unpack(fmt, p))
    except Exception:
        print('ERR')
def u(fmt, data):
    try:
        print(struct.unpack(fmt, data))
    except Exception:
        print('ERR')
def pi(fmt, size, off, vals):
    buf = bytearray(b'\\xee' * size)
    try:
        struct.pack_into(fmt, buf, off, *vals)
        print(buf.hex())
    except Exception:
        print('ERR', buf.hex())
def uf(fmt, data, off):
    try:
        print(struct.unpack_from(fmt, data, off))
    except Exception:
        print('ERR')
'''

INT_RANGES = {
    'b': (-2**7, 2**7 - 1), 'B': (0, 2**8 - 1), 'h': (-2**15, 2**15 - 1), 'H': (0, 2**16 - 1),
    'i': (-2**31, 2**31 - 1), 'I': (0, 2**32 - 1), 'l': (-2**31, 2**31 - 1), 'L': (0, 2**32 - 1),
    'q': (-2**63, 2**63 - 1), 'Q': (0, 2**64 - 1),
}
MODES = ['<', '>', '!', '@', '']
INF = float('inf')


def int_value(rng, code, allow_bad):
    lo, hi = INT_RANGES[code]
    r = rng.random()
    if allow_bad and r < 0.05:
        return rng.choice([lo - 1, hi + 1])
    if r < 0.3:
        return rng.choice([lo, hi, 0, 1, -1 if lo < 0 else 2, 2**30 - 1 if hi > 2**30 else hi,
                           2**30 if hi >= 2**30 else lo])
    return rng.randint(lo, hi)


def float_value(rng, code):
    # Values a single-precision float holds exactly and whose shortest text is the same in
    # single and double precision.
    if code == 'e':
        return rng.choice([0.0, -0.0, 1.0, -2.5, 0.5, 65504.0, -65504.0, 0.125, 1024.0, INF,
                           -INF, rng.randint(-2048, 2048) / 8])
    return rng.choice([0.0, -0.0, 1.5, -2.25, 1024.0, 65536.0, INF, -INF,
                       rng.randint(-4096, 4096) / 16])


def codes_for(mode):
    codes = list('bBhHiIqQefdsx')
    if mode in ('<', '>', '!'):
        codes += ['l', 'L']
    return codes


def gen_format(rng, mode, allow_bad):
    items = []
    values = []
    for _ in range(rng.randint(1, 5)):
        code = rng.choice(codes_for(mode))
        count = rng.choice([None, None, 0, 1, 2, 3, 5])
        n = 1 if count is None else count
        items.append(('' if count is None else str(count)) + code)
        if code == 's':
            values.append(bytes(rng.randrange(256) for _ in range(rng.randint(0, n + 2))))
        elif code == 'x':
            pass
        elif code in 'efd':
            values.extend(float_value(rng, code) for _ in range(n))
        else:
            values.extend(int_value(rng, code, allow_bad) for _ in range(n))
    return mode + ''.join(items), values


def calc_size(fmt):
    import struct
    return struct.calcsize(fmt)


def group_pack(rng, mode, n):
    lines = []
    for _ in range(n):
        fmt, values = gen_format(rng, mode, allow_bad=True)
        if rng.random() < 0.05 and values:
            values = values[:-1]  # one value short
        elif rng.random() < 0.05:
            values = values + [1]  # one value too many
        lines.append('t(%r, %r)' % (fmt, tuple(values)))
    return lines


def group_unpack(rng, mode, n):
    lines = []
    for _ in range(n):
        code = rng.choice([c for c in codes_for(mode) if c not in 'efd'])
        count = rng.choice(['', '2', '3'])
        fmt = mode + count + code + rng.choice(['', 'b', 'H', 'x', '2s'])
        size = calc_size(fmt)
        if rng.random() < 0.1:
            size += rng.choice([-1, 1])  # a wrong length
        data = bytes(rng.randrange(256) for _ in range(max(size, 0)))
        lines.append('u(%r, %r)' % (fmt, data))
    return lines


def group_buffers(rng, mode, n):
    lines = []
    for _ in range(n):
        fmt, values = gen_format(rng, mode, allow_bad=False)
        size = calc_size(fmt)
        bufsize = size + rng.randint(0, 6)
        off = rng.randint(-bufsize - 2, bufsize + 1)
        lines.append('pi(%r, %d, %d, %r)' % (fmt, bufsize, off, tuple(values)))
        fmt2 = mode + rng.choice(['h', 'I', '2b', 'q', '3s', 'Hx'])
        data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 12)))
        lines.append('uf(%r, %r, %d)' % (fmt2, data, rng.randint(-len(data) - 2, len(data) + 1)))
    return lines


def run(prog, lines):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(HELPER + '\n'.join(lines) + '\n')
        path = f.name
    try:
        proc = subprocess.run(prog + [path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300)
        return proc.returncode, proc.stdout.decode(errors='replace').splitlines()
    finally:
        os.unlink(path)


def main():
    rng = random.Random(20261220)
    groups = []
    for mode in MODES:
        name = {'<': 'little', '>': 'big', '!': 'network', '@': 'native', '': 'default'}[mode]
        groups.append(('pack_' + name, group_pack(rng, mode, 400)))
        groups.append(('unpack_' + name, group_unpack(rng, mode, 200)))
        groups.append(('buffers_' + name, group_buffers(rng, mode, 150)))
    failed = 0
    for name, lines in groups:
        rc_z, out_z = run([ZARNIC], lines)
        rc_c, out_c = run([sys.executable, '-S'], lines)
        diffs = [(lines[i], out_c[i] if i < len(out_c) else '<none>',
                  out_z[i] if i < len(out_z) else '<none>')
                 for i in range(max(len(lines), len(out_z), len(out_c)))
                 if i >= len(lines) or (out_z[i:i + 1] != out_c[i:i + 1])]
        if rc_z != 0 or rc_c != 0 or diffs:
            failed += 1
            print('FAIL struct_diff.%s (%d of %d cases differ)' % (name, len(diffs), len(lines)))
            for case, want, got in diffs[:8]:
                print('    %s\n      python3: %s\n      zarnic:  %s' % (case, want, got))
        else:
            print('PASS struct_diff.%s' % name)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
