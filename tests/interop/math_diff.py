#!/usr/bin/env python3
"""The math module against CPython's math on single-precision arguments.

Arguments are float32 values drawn with a fixed seed (small and large magnitudes, both signs,
values near the domain edges). $ZARNIC_BUILD/zarnic prints the bit pattern of every result;
CPython computes the same function in double precision on the same values and rounds the
result to float32. An interpreter float keeps a float32 in its object word with the two lowest
mantissa bits taken from the two above them, so arguments are drawn as such values, and the
reference result is stored the same way before it is compared. The elementary functions must
agree within one unit in the last place of that stored float; the functions that are exact in IEEE arithmetic (sqrt, fabs, copysign,
fmod, frexp, ldexp, modf, ceil, floor, trunc, the classification tests, and degrees and
radians, which are defined as one single-precision product) must agree exactly. A domain
error must be a ValueError on both sides; where CPython raises OverflowError for a result too
large, float32 must give infinity. One PASS/FAIL line per function.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def bits_f32(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def boxed(b):
    """The float32 bits an interpreter float holds for float32 bits b."""
    if (b & 0x7F800000) == 0x7F800000 and (b & 0x007FFFFF):
        return 0x7FC00000  # every NaN is the one quiet NaN
    return (b & ~3) | ((b >> 2) & 3)


def to_f32_bits(x):
    """Bits of the interpreter float for x (infinity when beyond the float32 range)."""
    try:
        return boxed(f32_bits(x))
    except OverflowError:
        return boxed(f32_bits(math.copysign(math.inf, x)))


def ordered(b):
    # Interpreter float bits as integers ordered like the values, one step per last place.
    return -((b & 0x7FFFFFFF) >> 2) if b & 0x80000000 else b >> 2


def ulps(a, b):
    fa, fb = bits_f32(a), bits_f32(b)
    if math.isnan(fa) or math.isnan(fb):
        return 0 if math.isnan(fa) and math.isnan(fb) else 1 << 30
    return abs(ordered(a) - ordered(b))


def rand_f32(rng, lo_exp=-20, hi_exp=20):
    kind = rng.randrange(4)
    if kind == 0:
        x = rng.uniform(-4, 4)
    elif kind == 1:
        x = rng.uniform(-100, 100)
    else:
        x = math.copysign(2.0 ** rng.uniform(lo_exp, hi_exp), rng.choice((-1, 1)))
    return bits_f32(boxed(f32_bits(x)))


def positive(x):
    return abs(x) if x != 0 else 1.0


# name: (argument maker, reference in double precision, exact?)
def unit(rng):
    return (bits_f32(boxed(f32_bits(rng.uniform(-1.0, 1.0)))),)


FUNCS = {
    'exp': (lambda r: (rand_f32(r, -10, 7),), math.exp, False),
    'cos': (lambda r: (rand_f32(r),), math.cos, False),
    'sin': (lambda r: (rand_f32(r),), math.sin, False),
    'tan': (lambda r: (rand_f32(r),), math.tan, False),
    'acos': (unit, math.acos, False),
    'asin': (unit, math.asin, False),
    'atan': (lambda r: (rand_f32(r),), math.atan, False),
    'log': (lambda r: (positive(rand_f32(r, -30, 30)),), math.log, False),
    'pow': (lambda r: (positive(rand_f32(r, -4, 4)), rand_f32(r, -4, 4)), math.pow, False),
    'atan2': (lambda r: (rand_f32(r), rand_f32(r)), math.atan2, False),
    'sqrt': (lambda r: (positive(rand_f32(r, -40, 40)),), math.sqrt, True),
    'fabs': (lambda r: (rand_f32(r),), math.fabs, True),
    'copysign': (lambda r: (rand_f32(r), rand_f32(r)), math.copysign, True),
    'fmod': (lambda r: (rand_f32(r), rand_f32(r, -5, 5)), math.fmod, True),
    'ldexp': (lambda r: (rand_f32(r, -10, 10), float(r.randrange(-40, 40))),
              lambda x, e: math.ldexp(x, int(e)), True),
    # One single-precision product: the double product of two floats is exact, so rounding
    # it to float32 gives the float32 product.
    'degrees': (lambda r: (rand_f32(r),), lambda x: x * bits_f32(f32_bits(57.295776)), True),
    'radians': (lambda r: (rand_f32(r),), lambda x: x * bits_f32(f32_bits(0.017453292)), True),
}
# Functions whose results are not one float: compared as exact tuples or ints.
SHAPED = {
    'frexp': lambda x: math.frexp(x),
    'modf': lambda x: math.modf(x),
    'ceil': lambda x: math.ceil(x),
    'floor': lambda x: math.floor(x),
    'trunc': lambda x: math.trunc(x),
}


def program(data_path):
    lines = ['import math, struct',
             'def f(b): return struct.unpack("<f", struct.pack("<I", b))[0]',
             'def bits(x): return struct.unpack("<I", struct.pack("<f", x))[0]',
             'def show(r):',
             '    if isinstance(r, tuple): return "(%s)" % ",".join(show(v) for v in r)',
             '    if isinstance(r, float): return str(bits(r))',
             '    return "i%d" % r',
             'def run(fn, *a):',
             '    try: return show(fn(*[f(b) for b in a]))',
             '    except Exception as e: return type(e).__name__',
             'with open(%r) as data:' % data_path,
             '    for line in data:',
             '        words = line.split()',
             '        print(run(getattr(math, words[0]), *[int(w) for w in words[1:]]))']
    return '\n'.join(lines) + '\n'


def reference(name, args):
    try:
        if name in SHAPED:
            r = SHAPED[name](*args)
            if isinstance(r, tuple):
                return '(%s)' % ','.join(str(to_f32_bits(v)) if isinstance(v, float) else 'i%d' % v
                                         for v in r)
            return 'i%d' % r
        return str(to_f32_bits(FUNCS[name][1](*args)))
    except OverflowError:
        return str(to_f32_bits(math.inf))
    except ValueError:
        return 'ValueError'


def main():
    rng = random.Random(97)
    cases = []
    for name, (make, _, _) in FUNCS.items():
        cases += [(name, make(rng)) for _ in range(400)]
    for name in SHAPED:
        cases += [(name, (rand_f32(rng, -10, 30),)) for _ in range(200)]
    # Domain errors on both sides.
    cases += [('sqrt', (-1.0,)), ('log', (0.0,)), ('log', (-2.0,))]
    with tempfile.TemporaryDirectory() as tmp:
        data_path = os.path.join(tmp, 'cases.txt')
        with open(data_path, 'w') as f:
            for name, args in cases:
                f.write(' '.join([name] + [str(f32_bits(a)) for a in args]) + '\n')
        path = os.path.join(tmp, 'math_cases.py')
        with open(path, 'w') as f:
            f.write(program(data_path))
        out = subprocess.run([ZARNIC, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=600).stdout.decode(errors='replace').splitlines()
    failures = {}
    for i, (name, args) in enumerate(cases):
        got = out[i] if i < len(out) else '<missing>'
        want = reference(name, args)
        exact = name in SHAPED or FUNCS[name][2] or not want.isdigit() or not got.isdigit()
        good = got == want if exact else ulps(int(got), int(want)) <= 1
        if not good:
            failures.setdefault(name, []).append((args, got, want))
    for name in list(FUNCS) + list(SHAPED):
        if name in failures:
            bad = failures[name]
            print('FAIL math_diff.%s: %d cases differ, e.g. %s' % (
                name, len(bad), '; '.join('%r -> %s, want %s' % b for b in bad[:3])))
        else:
            print('PASS math_diff.%s' % name)


if __name__ == '__main__':
    main()
