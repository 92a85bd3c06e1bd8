#!/usr/bin/env python3
"""Differential test of the format-spec mini-language against CPython.

Generates format specifications (fill, align, sign, #, 0, width, grouping, precision, type)
with a fixed seed, applies them to ints and to strings through `format` in one program, runs
that program with $ZARNIC_BUILD/zarnic and with python3, and compares the outputs line by
line. A line is either the formatted text or the name of the exception raised. One PASS/FAIL
line per group of cases; a FAIL lists the first differing cases.

The generator stays inside what both systems define alike: fills that are not alignment
characters, no precision on ints, ',' grouping only with decimal types, zero padding with
grouping only where both group the padding alike, and for strings ASCII text, no sign, '#'
or grouping (each of those is an error in one system and allowed in the other, or pads by a
different measure).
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
def e(spec, v):
    try:
        r = ("{:" + spec + "}").format(v)
    except ValueError:
        r = "<ValueError>"
    except TypeError:
        r = "<TypeError>"
    except OverflowError:
        r = "<OverflowError>"
    print(r)
'''

FILLS = ['', '', '*', 'x', '0', '#', ' ', '_']
ALIGNS = ['', '', '<', '>', '^', '=']


def width(rng):
    return rng.choice(['', '', str(rng.randint(0, 14)), '0' + str(rng.randint(1, 12))])


def int_spec(rng):
    fill = rng.choice(FILLS)
    align = rng.choice(ALIGNS)
    if not align:
        fill = ''
    t = rng.choice(['', 'd', 'b', 'o', 'x', 'X', 'n'])
    grouping = ''
    if t in ('', 'd'):
        grouping = rng.choice(['', '', ',', '_'])
    elif t in ('b', 'o', 'x', 'X'):
        grouping = rng.choice(['', '', '_'])
    w = width(rng)
    # Zero padding continues the digit grouping with a period fixed by the separator (4 for
    # '_'), and also under explicit '<', '>' and '^' alignment: both differ from CPython.
    zero_fill = fill == '0' or (w.startswith('0') and not fill)
    if grouping and zero_fill and ((t in ('', 'd') and grouping == '_') or align not in ('', '=')):
        grouping = ''
    return fill + align + rng.choice(['', '', '+', '-', ' ']) + rng.choice(['', '#']) + w + \
        grouping + t


def str_spec(rng):
    fill = rng.choice(FILLS)
    align = rng.choice(['', '', '<', '>', '^'])
    if not align:
        fill = ''
    prec = rng.choice(['', '', '.' + str(rng.randint(0, 6))])
    return fill + align + width(rng) + prec + rng.choice(['', 's'])


def int_value(rng, big):
    if big:
        return rng.choice([1, -1]) * rng.randint(2 ** 31, 2 ** 70)
    return rng.choice([0, 1, -1, 7, -42, 255, 1000, -99999, 1234567, 2 ** 30 - 1,
                       -2 ** 30, rng.randint(-10 ** 9, 10 ** 9)])


STRINGS = ['', 'a', 'ab', 'hello', 'x y z', 'Zarnic-1']


def make_groups(rng, big_ints):
    groups = {}
    for t in ['', 'd', 'b', 'o', 'x', 'X', 'n']:
        groups['int-' + (t or 'none')] = []
    for _ in range(1200):
        spec = int_spec(rng)
        t = spec[-1] if spec and spec[-1] in 'dboxXn' else ''
        groups['int-' + (t or 'none')].append((spec, int_value(rng, False)))
    if big_ints:
        groups['int-big'] = [(int_spec(rng), int_value(rng, True)) for _ in range(200)]
    groups['str'] = [(str_spec(rng), rng.choice(STRINGS)) for _ in range(400)]
    # Specs that every system must refuse.
    groups['errors'] = [(s, v) for s in ['+s', '=5', ' 5s', 'q', '5.2.3', 'd'] for v in ['a']] + \
                       [(s, 7) for s in ['s', '+c', '5q', '.2.3', 'z']]
    return groups


def run(cmd, program):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False, encoding='utf-8') as f:
        f.write(program)
        path = f.name
    try:
        proc = subprocess.run(cmd + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=600)
        return proc.returncode, proc.stdout.decode('utf-8', 'replace').splitlines(), \
            proc.stderr.decode('utf-8', 'replace')
    finally:
        os.unlink(path)


def main():
    if not os.path.exists(ZARNIC):
        print('FAIL format_diff: no zarnic program in %s' % BUILD)
        return 1
    rc, out, _ = run([ZARNIC], 'print(2 ** 40)\n')
    big_ints = rc == 0 and out == [str(2 ** 40)]
    if not big_ints:
        print('note: this build has no big ints; the big-int group is left out')

    rng = random.Random(20240611)
    groups = make_groups(rng, big_ints)
    lines = [HELPER]
    order = []
    for name, cases in groups.items():
        for spec, value in cases:
            lines.append('e(%r, %r)' % (spec, value))
            order.append((name, spec, value))
    program = '\n'.join(lines) + '\n'

    rc_ref, ref, err_ref = run([sys.executable, '-S'], program)
    rc_got, got, err_got = run([ZARNIC], program)
    if rc_ref != 0 or len(ref) != len(order):
        print('FAIL format_diff: the reference run failed: %s' % err_ref[-500:])
        return 1

    failures = 0
    for name in groups:
        bad = []
        for i, (g, spec, value) in enumerate(order):
            if g != name:
                continue
            mine = got[i] if i < len(got) else '<missing: %s>' % err_got.strip()[-200:]
            if mine != ref[i]:
                bad.append('  format(%r, %r): python %r, zarnic %r' % (value, spec, ref[i], mine))
        if bad:
            failures += 1
            print('FAIL format_diff:%s (%d of %d differ)' % (name, len(bad), len(groups[name])))
            print('\n'.join(bad[:10]))
        else:
            print('PASS format_diff:%s (%d cases)' % (name, len(groups[name])))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
