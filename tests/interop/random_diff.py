#!/usr/bin/env python3
"""The random module against a reference generator written here from its definition.

After random.seed(n) the sequence is fixed: this script implements the generator (yasmarang,
with the rejection sampling of randbelow) in Python and checks that $ZARNIC_BUILD/zarnic gives
the same getrandbits, randrange, randint, choice, random and uniform results for several
seeds and call mixes. random() and uniform() are compared as the interpreter stores floats
(the two lowest mantissa bits copied from the two above them). One PASS/FAIL line per seed.
"""
import os
import struct
import subprocess
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
M32 = 0xFFFFFFFF


def rotl(v, k):
    return ((v << k) | (v >> (32 - k))) & M32


class Yasmarang:
    def __init__(self, seed):
        self.pad, self.n, self.d, self.dat = seed & M32, 69, 233, 0

    def next(self):
        s = (self.pad + self.n * self.d + self.dat) & M32
        self.d ^= rotl(s, 2)
        self.pad = rotl(s, 3)
        self.dat = (self.dat ^ (self.d >> 8) ^ self.pad ^ 1) & 0xFF
        self.n = self.pad | 2
        return (self.pad ^ (self.pad >> 18) ^ (self.d << 5) ^ (self.dat << 1)) & M32

    def below(self, limit):
        mask = 1
        while (limit & mask) < limit:
            mask = (mask << 1) | 1
        while True:
            v = self.next() & mask
            if v < limit:
                return v

    def unit_bits(self):
        # Bits of the float32 (1.0 + 23 random bits) - 1.0.
        f = struct.unpack('<f', struct.pack('<I', 0x3F800000 | (self.next() & 0x7FFFFF)))[0]
        return struct.unpack('<I', struct.pack('<f', f - 1.0))[0]


def boxed(b):
    return (b & ~3) | ((b >> 2) & 3)


def f32(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def reference(seed):
    g = Yasmarang(seed)
    out = []
    out += [g.next() & ((1 << k) - 1) if k else 0 for k in (0, 1, 7, 16, 31)]
    out.append(g.next())  # getrandbits(32)
    out += [g.below(10) for _ in range(5)]  # randrange(10)
    out += [5 + g.below(15) for _ in range(3)]  # randrange(5, 20)
    out += [10 + -3 * g.below(4) for _ in range(3)]  # randrange(10, 0, -3)
    out += [2 + 4 * g.below(5) for _ in range(3)]  # randrange(2, 21, 4)
    out += [-5 + g.below(11) for _ in range(3)]  # randint(-5, 5)
    out += ['abcdefg'[g.below(7)] for _ in range(3)]  # choice
    out += [boxed(g.unit_bits()) for _ in range(3)]  # random()
    for _ in range(3):  # uniform(2, 10): one fused multiply-add in single precision
        r = f32(g.unit_bits())
        exact = 2.0 + 8.0 * r  # exact in double, rounded once to float32 below
        out.append(boxed(struct.unpack('<I', struct.pack('<f', exact))[0]))
    return out


PROGRAM = '''
import random, struct
def bits(x): return struct.unpack("<I", struct.pack("<f", x))[0]
random.seed(%d)
out = [random.getrandbits(k) for k in (0, 1, 7, 16, 31, 32)]
out += [random.randrange(10) for _ in range(5)]
out += [random.randrange(5, 20) for _ in range(3)]
out += [random.randrange(10, 0, -3) for _ in range(3)]
out += [random.randrange(2, 21, 4) for _ in range(3)]
out += [random.randint(-5, 5) for _ in range(3)]
out += [random.choice("abcdefg") for _ in range(3)]
out += [bits(random.random()) for _ in range(3)]
out += [bits(random.uniform(2, 10)) for _ in range(3)]
for v in out: print(v)
'''


def main():
    for seed in (0, 1, 42, 0xEDA4BABA, 123456789):
        with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
            f.write(PROGRAM % seed)
            path = f.name
        try:
            got = subprocess.run([ZARNIC, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=60).stdout.decode(errors='replace').split()
        finally:
            os.unlink(path)
        want = [str(v) for v in reference(seed)]
        if got == want:
            print('PASS random_diff.seed_%d' % seed)
        else:
            diffs = [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if g != w]
            print('FAIL random_diff.seed_%d: %d of %d values differ, first %s (lengths %d, %d)'
                  % (seed, len(diffs), len(want), diffs[:3], len(got), len(want)))


if __name__ == '__main__':
    main()
