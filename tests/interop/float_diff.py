#!/usr/bin/env python3
"""Differential test of float text conversions against exact references built in CPython.

Floats here are single precision and a float object keeps the upper 30 bits of its value
(reading it back refills the two lowest mantissa bits from bits 2 and 3), so CPython's own
float cannot serve as the reference directly. Instead, with a fixed seed, bit patterns become
float objects in zarnic (through struct), and the expected texts come from Python's exact
Fraction arithmetic on the value the object holds:

  repr       the shortest text that reads back as the same object, nearest to its value
  format     %e, %f, %g (either case, signs, every precision up to 15) and the '%' type of
             format: CPython's correctly rounded formatting of that exact value (as a double,
             which holds every single-precision value exactly)
  parse      float() and literals of random decimal texts: the nearest float, ties to even,
             as the object keeps it
  complex    complex numbers made of two such floats

One program runs under $ZARNIC_BUILD/zarnic; its output lines are compared with the expected
ones. One PASS/FAIL line per group; a FAIL lists the first differing cases.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

HELPER = '''
import struct
def obj(n):
    return struct.unpack('<f', struct.pack('<I', n))[0]
def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]
def r(n):
    print(repr(obj(n)))
def f(spec, n):
    print(spec % obj(n))
def pc(spec, n):
    print(spec.format(obj(n)))
def p(text):
    print(bits(float(text)))
def lit(text):
    print(bits(eval(text)))
def c(a, b):
    print(repr(complex(obj(a), obj(b))))
'''

CHUNK = 400
TWO = Fraction(2)


def value(u):
    """The exact value of the float with bits u (finite)."""
    field = (u >> 23) & 0xFF
    m = u & 0x7FFFFF
    e2 = -149
    if field:
        m |= 0x800000
        e2 = field - 150
    v = m * TWO ** e2
    return -v if u >> 31 else v


def nearest(x):
    """Bits of the float nearest to x (a Fraction), ties to even; inf past the range."""
    neg = x < 0
    x = abs(x)
    if x == 0:
        return 0x80000000 if neg else 0
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if TWO ** e > x:
        e -= 1
    lsb = e - 23 if e >= -126 else -149
    q = x / TWO ** lsb
    m = q.numerator // q.denominator
    rest = q - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m & 1):
        m += 1
    bits = ((e + 126) << 23) + m if e >= -126 else m
    bits = min(bits, 0x7F800000)
    return bits | (0x80000000 if neg else 0)


def stored(u):
    """The bits a float object gives back for a float of bits u."""
    if (u & 0x7F800000) == 0x7F800000 and u & 0x7FFFFF:
        return 0x7FC00000
    u &= ~3
    return u | ((u >> 2) & 3)


def shortest(u):
    """Digits and exponent of the first digit of the shortest decimal that reads back as the
    object of bits u (positive, finite, non-zero), nearest to its value."""
    x = value(u)
    e10 = 0
    while Fraction(10) ** e10 > x:
        e10 -= 1
    while Fraction(10) ** (e10 + 1) <= x:
        e10 += 1
    for nd in range(1, 10):
        unit = Fraction(10) ** (e10 - nd + 1)
        lo = x // unit
        cands = [c for c in (lo, lo + 1) if c > 0 and stored(nearest(c * unit)) == u]
        if cands:
            best = min(cands, key=lambda c: (abs(c * unit - x), c & 1))
            s = str(best)
            return s.rstrip('0'), e10 - nd + len(s)
    raise AssertionError(hex(u))


def repr_text(u, decimal=True):
    neg = '-' if u >> 31 else ''
    a = u & 0x7FFFFFFF
    if a >= 0x7F800000:
        return 'nan' if a > 0x7F800000 else neg + 'inf'
    if a == 0:
        return neg + ('0.0' if decimal else '0')
    ds, e = shortest(a)
    if -4 <= e < 0:
        t = '0.' + '0' * (-e - 1) + ds
    elif 0 <= e < 16:
        t = ds[:e + 1] + '.' + ds[e + 1:] if len(ds) > e + 1 else \
            ds + '0' * (e + 1 - len(ds)) + ('.0' if decimal else '')
    else:
        t = ds[0] + ('.' + ds[1:] if len(ds) > 1 else '') + 'e%+03d' % e
    return neg + t


def complex_text(a, b):
    if value(a) == 0:
        return repr_text(b, False) + 'j'
    im = repr_text(b, False)
    if not im.startswith('-'):
        im = '+' + im
    return '(' + repr_text(a, False) + im + 'j)'


def pattern(rng):
    kind = rng.randrange(5)
    if kind == 0:
        return rng.getrandbits(32) & 0xFF7FFFFF  # any sign and magnitude, finite
    if kind == 1:
        return rng.getrandbits(23) | (rng.getrandbits(1) << 31)  # subnormal
    if kind == 2:
        return struct.unpack('<I', struct.pack('<f', rng.randrange(-40000, 40000) / 4))[0]
    if kind == 3:
        return (rng.getrandbits(28) | 0x38000000) & 0x7FFFFFFF  # about 3e-5 to 3e4
    return struct.unpack('<I', struct.pack('<f', float('%.*g' % (rng.randrange(1, 9),
                                                                  rng.random()))))[0]


def decimal_text(rng):
    nd = rng.randrange(1, 28)
    digits = ''.join(rng.choice('0123456789') for _ in range(nd))
    point = rng.randrange(nd + 1)
    text = digits[:point] + '.' + digits[point:] if point < nd else digits
    if text.startswith('.') or text == '':
        text = '0' + text
    return rng.choice(['', '-']) + text + 'e%d' % rng.randrange(-55, 45)


def make_cases(rng):
    groups = {'repr': [], 'format': [], 'percent': [], 'parse': [], 'complex': []}
    for _ in range(3000):
        u = pattern(rng)
        groups['repr'].append(('r(%d)' % u, repr_text(stored(u))))
    for _ in range(3000):
        u = pattern(rng)
        x = float(value(stored(u)))
        t = rng.choice('eEfFgG')
        prec = rng.randrange(16)
        spec = '%' + rng.choice(['', '', '+', ' ']) + '.%d' % prec + t
        if t in 'fF' and abs(x) >= 1 and len('%.0f' % abs(x)) + prec > 30:
            continue  # past the positional room of the buffer (another layout)
        groups['format'].append(('f(%r, %d)' % (spec, u), spec % x))
    for _ in range(600):
        u = pattern(rng) & 0x7FFFFFFF
        x = float(value(stored(u)))
        prec = rng.randrange(9)
        if x >= 1 and len('%.0f' % (x * 100)) + prec > 29:
            continue
        spec = '{:.%d%%}' % prec
        groups['percent'].append(('pc(%r, %d)' % (spec, u), spec.format(x)))
    for i in range(3000):
        text = decimal_text(rng)
        u = nearest(Fraction(text))
        if text.startswith('-'):
            u |= 0x80000000  # "-0" too
        want = str(stored(u))
        call = 'lit(%r)' % text if i % 3 == 0 else 'p(%r)' % text
        groups['parse'].append((call, want))
    for _ in range(600):
        a, b = pattern(rng), pattern(rng)
        if rng.randrange(4) == 0:
            a = 0
        groups['complex'].append(('c(%d, %d)' % (a, b), complex_text(stored(a), stored(b))))
    return groups


def main():
    if not os.path.exists(ZARNIC):
        print('FAIL float_diff: no zarnic program in %s' % BUILD)
        return 1
    groups = make_cases(random.Random(20250117))
    order = [(name, call, want) for name, cases in groups.items() for call, want in cases]
    # Programs of a few hundred lines: one compiled module must fit the board's heap.
    got = []
    err = ''
    for start in range(0, len(order), CHUNK):
        calls = [call for _, call, _ in order[start:start + CHUNK]]
        with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
            f.write(HELPER + '\n'.join(calls) + '\n')
            path = f.name
        try:
            proc = subprocess.run([ZARNIC, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=600)
        finally:
            os.unlink(path)
        out = proc.stdout.decode('utf-8', 'replace').splitlines()
        if len(out) != len(calls):
            err = err or proc.stderr.decode('utf-8', 'replace').strip()[-300:]
            out = (out + ['<missing>'] * len(calls))[:len(calls)]
        got += out
    failures = 0
    for name in groups:
        bad = []
        for i, (g, call, want) in enumerate(order):
            if g == name:
                mine = got[i] if got[i] != '<missing>' else '<missing: %s>' % err
                if mine != want:
                    bad.append('  %s: want %r, zarnic %r' % (call, want, mine))
        if bad:
            failures += 1
            print('FAIL float_diff:%s (%d of %d differ)' % (name, len(bad), len(groups[name])))
            print('\n'.join(bad[:10]))
        else:
            print('PASS float_diff:%s (%d cases)' % (name, len(groups[name])))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
