#!/usr/bin/env python3
"""Differential test of the re module against CPython's re.

Generates patterns with a fixed seed over the syntax both share (literals, '.', classes and
negated classes with ranges and \\d \\w \\s, the escapes \\d \\D \\w \\W \\s \\S, anchors,
capturing and non-capturing groups, alternation, greedy and lazy ? * +) and ASCII subjects
without newlines, then compares match, search (with spans and groups), sub (group references
and callables) and split between $ZARNIC_BUILD/zarnic and python3. Patterns that could match
the empty string are kept out of sub and split (this re stops at an empty match), and no
repeat is applied to something that can match the empty string (this re has no guard against
empty loops). One PASS/FAIL line per group.

The second part is the table of deliberate differences: each entry is run on both sides and
must give the documented result on each, so a difference that disappears (or changes) fails.
"""
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

HELPER = r'''
import re
def show(x):
    if x is None or isinstance(x, (str, bytes, list, int)):
        return repr(x)
    return "M%r%r" % (x.span(), x.groups())
def run(f):
    try:
        return show(f())
    except Exception as e:
        return type(e).__name__
def twice(m):
    return m.group(0) * 2
'''


def gen_atom(rng, depth):
    """Returns (text, nullable, groups)."""
    k = rng.randrange(10 if depth < 3 else 7)
    if k <= 2:
        return rng.choice('abc'), False, 0
    if k == 3:
        return '.', False, 0
    if k == 4:
        return '\\' + rng.choice('dDwWsS'), False, 0
    if k == 5:
        items = []
        for _ in range(rng.randrange(1, 4)):
            c = rng.randrange(4)
            if c == 0:
                items.append(rng.choice('ab c_1-'.replace('-', '')))
            elif c == 1:
                items.append(rng.choice(['a-c', '0-9', 'b-z']))
            elif c == 2:
                items.append('\\' + rng.choice('dws'))
            else:
                items.append(rng.choice('xyz'))
        if rng.randrange(4) == 0:
            items.append('-')  # a '-' right before ']' is a literal on both sides
        return '[' + ('^' if rng.randrange(3) == 0 else '') + ''.join(items) + ']', False, 0
    if k == 6:
        return rng.choice(['^', '$']), True, 0
    text, nullable, groups = gen_alt(rng, depth + 1)
    if rng.randrange(2):
        return '(' + text + ')', nullable, groups + 1
    return '(?:' + text + ')', nullable, groups


def gen_item(rng, depth):
    text, nullable, groups = gen_atom(rng, depth)
    if text in ('^', '$'):
        return text, True, groups
    q = rng.randrange(6)
    if q >= 3:
        return text, nullable, groups
    if nullable and q >= 1:
        q = 0  # no * or + over something that can match empty
    lazy = '?' if rng.randrange(3) == 0 else ''
    quant = '?*+'[q]
    return text + quant + lazy, nullable or quant in '?*', groups


def gen_seq(rng, depth):
    parts = [gen_item(rng, depth) for _ in range(rng.randrange(1, 4))]
    return (''.join(p[0] for p in parts), all(p[1] for p in parts), sum(p[2] for p in parts))


def gen_alt(rng, depth):
    alts = [gen_seq(rng, depth) for _ in range(1 if rng.randrange(3) else rng.randrange(2, 4))]
    return ('|'.join(a[0] for a in alts), any(a[1] for a in alts), sum(a[2] for a in alts))


def gen_subject(rng):
    return ''.join(rng.choice('aabbc _1x-') for _ in range(rng.randrange(0, 10)))


def code_size(pattern):
    """Bytes of program a pattern compiles to, as far as the generated syntax goes."""
    size, i = 0, 0
    while i < len(pattern):
        c = pattern[i]
        if c == '\\':
            size, i = size + 2, i + 2
        elif c == '[':
            j = pattern.index(']', i + 1)
            size, i = size + 2 + 2 * (j - i), j + 1  # generous: one pair per character
        elif c in '.^$':
            size, i = size + 1, i + 1
        elif c in '?*+|()':
            size, i = size + 4, i + 1
        else:
            size, i = size + 2, i + 1
    return size


def gen_pattern(rng):
    # Patterns whose whole program stays within the reach of a one-byte jump, so that no
    # repeat or alternative is too long to compile (re_limits.py covers that limit).
    while True:
        pattern, nullable, groups = gen_alt(rng, 0)
        if code_size(pattern) <= 110:
            return pattern, nullable, groups


def make_group(rng, n):
    lines = [HELPER]
    for _ in range(n):
        pattern, nullable, groups = gen_pattern(rng)
        subject = gen_subject(rng)
        p, s = repr(pattern), repr(subject)
        lines.append('print(run(lambda: re.match(%s, %s)))' % (p, s))
        lines.append('print(run(lambda: re.search(%s, %s)))' % (p, s))
        pos = rng.randrange(0, len(subject) + 2)
        lines.append('print(run(lambda: re.compile(%s).search(%s, %d)))' % (p, s, pos))
        if not nullable:
            repl = '<' + ''.join('\\%d' % rng.randrange(0, groups + 1) if groups and
                                 rng.randrange(2) else rng.choice('xy') for _ in range(2)) + '>'
            repl = repl.replace('\\0', '\\g<0>')  # \0 is a NUL byte to CPython
            lines.append('print(run(lambda: re.sub(%s, %r, %s)))' % (p, repl, s))
            lines.append('print(run(lambda: re.sub(%s, twice, %s, 2)))' % (p, s))
            if groups == 0:
                lines.append('print(run(lambda: re.compile(%s).split(%s)))' % (p, s))
                lines.append('print(run(lambda: re.compile(%s).split(%s, 1)))' % (p, s))
    return '\n'.join(lines) + '\n'


def run_both(program):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(program)
        path = f.name
    try:
        z = subprocess.run([ZARNIC, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=600)
        c = subprocess.run([sys.executable, '-S', path], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=600)
    finally:
        os.unlink(path)
    return z.stdout.decode(errors='replace'), c.stdout.decode(errors='replace')


# Deliberate differences: (name, expression, this re's result, CPython's result).
DIFFERENCES = [
    ('backslash_b_is_backspace', r"re.match(r'\b', '\b')", 'M(0, 1)()', 'None'),
    ('dot_matches_newline', r"re.match('.', '\n')", 'M(0, 1)()', 'None'),
    ('dollar_only_at_the_end', r"re.search('a$', 'a\n')", 'None', 'M(0, 1)()'),
    ('sub_stops_at_empty_match', "re.sub('x*', '-', 'abc')", "'abc'", "'-a-b-c-'"),
    ('split_stops_at_empty_match', "re.compile('x*').split('axb')", "['axb']",
     "['', 'a', '', 'b', '']"),
    ('split_with_groups', "re.compile('(,)').split('a,b')", 'NotImplementedError',
     "['a', ',', 'b']"),
    ('no_counted_repetition', "re.match('a{2}', 'a{2}')", 'M(0, 4)()', 'None'),
    ('ascii_digits_only', "re.match(r'\\d', '\u0663')", 'None', 'M(0, 1)()'),
    ('replacement_escapes_dropped', r"re.sub('a', r'\n', 'a')", "'n'", "'\\n'"),
    ('flags_ignored', "re.match('A', 'a', 2)", 'None', 'M(0, 1)()'),
    ('class_closes_at_first_bracket', "re.match('[]a]', ']')", 'None', 'M(0, 1)()'),
    ('no_lookaround', "re.match('(?=a)', 'a')", 'ValueError', 'M(0, 0)()'),
    ('no_backreferences', r"re.match(r'(a)\1', 'a1')", "M(0, 2)('a',)", 'None'),
    ('reversed_range_matches_nothing', "re.match('[b-a]', 'a')", 'None', 'error'),
    ('nested_empty_loop', "re.match('(a*)*', 'b')", 'RuntimeError', "M(0, 0)('',)"),
]


def run_differences():
    lines = [HELPER]
    for name, expr, _, _ in DIFFERENCES:
        lines.append('print(%r, run(lambda: %s))' % (name, expr))
    zout, cout = run_both('\n'.join(lines) + '\n')
    zres = dict(l.split(' ', 1) for l in zout.splitlines() if ' ' in l)
    cres = dict(l.split(' ', 1) for l in cout.splitlines() if ' ' in l)
    for name, _, zexp, cexp in DIFFERENCES:
        z = zres.get(name)
        c = cres.get(name, '')
        c_ok = c == cexp
        if z == zexp and c_ok:
            print('PASS re_diff.difference.%s' % name)
        else:
            print('FAIL re_diff.difference.%s: zarnic %r (want %r), CPython %r (want %r)'
                  % (name, z, zexp, c, cexp))


def main():
    rng = random.Random(21)
    for g in range(8):
        program = make_group(rng, 400)
        zout, cout = run_both(program)
        zl, cl = zout.splitlines(), cout.splitlines()
        src = [l for l in program.splitlines() if l.startswith('print(')]
        bad = [(src[i] if i < len(src) else '?', zl[i] if i < len(zl) else '<missing>',
                cl[i] if i < len(cl) else '<missing>')
               for i in range(max(len(zl), len(cl)))
               if (zl[i] if i < len(zl) else None) != (cl[i] if i < len(cl) else None)]
        if bad:
            print('FAIL re_diff.generated_%d: %d of %d results differ' % (g, len(bad), len(src)))
            for s, z, c in bad[:10]:
                print('    %s\n      zarnic: %s\n      CPython: %s' % (s, z, c))
        else:
            print('PASS re_diff.generated_%d' % g)
    run_differences()


if __name__ == '__main__':
    main()
