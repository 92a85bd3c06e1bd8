#!/usr/bin/env python3
"""Differential test of the json module against CPython.

Generated documents (nesting, every escape, Unicode of every width, integers of any size,
floats including the single-precision edges) are written by CPython's json.dumps with every
separator form, with and without ASCII escaping; zarnic must read each to the same values
(floats compared as single-precision values, since zarnic's floats are single precision).
Then zarnic writes generated values with every separator form and must produce CPython's
text exactly (for values whose text both print alike: no floats, no \\b or \\f).

A table of the deliberate differences follows: inputs where zarnic must give its own result
and CPython a different one, both checked.

Each group is one zarnic run; one PASS/FAIL line per group, a FAIL shows the first difference.
"""
import json
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

# The same canonical printer runs in both: floats as their single-precision bits, strings as
# UTF-8 hex, containers in their own order.
CANON = r'''
import struct
def canon(o):
    if o is None or o is True or o is False:
        return repr(o)
    if isinstance(o, int):
        return 'i' + str(o)
    if isinstance(o, float):
        return 'f' + struct.pack('<f', o).hex()
    if isinstance(o, str):
        return 's' + o.encode('utf-8').hex()
    if isinstance(o, list):
        return '[' + ','.join(canon(x) for x in o) + ']'
    if isinstance(o, dict):
        # This interpreter's dictionaries keep no insertion order: compare them sorted.
        return '{' + ','.join(sorted(canon(k) + ':' + canon(v) for k, v in o.items())) + '}'
    return '?' + repr(o)
'''

SEPARATORS = [None, (',', ':'), (', ', ': '), (',', ': '), (' , ', ' : '), (',\n', ':\t')]

# Floats a single-precision value holds exactly, so that both sides read the same number:
# dyadic fractions, powers of two at the ends of the range, the edge of exact integers.
EDGE_FLOATS = [0.0, -0.0, 0.5, -2.5, 1024.75, 3.140625, 16777216.0, 16777215.0, 2.0 ** 127,
               2.0 ** -126, 2.0 ** -149, 1.5 * 2.0 ** -140, 3.4028234663852886e+38,
               1.1754942106924411e-38, -3.4028234663852886e+38, 1e10, 65504.0]
CHARS = ['a', 'Z', ' ', '"', '\\', '/', '\n', '\r', '\t', '\b', '\f', '\x00', '\x01', '\x1f',
         '\x7f', 'é', 'ß', '€', '\u2028', '\uffff', '😀', '𝄞', '\U0010fffd', '中']


def gen_str(rng, astral=True):
    pool = CHARS if astral else [c for c in CHARS if ord(c) < 0x10000]
    return ''.join(rng.choice(pool) for _ in range(rng.randrange(8)))


def gen_value(rng, depth, floats=True, astral=True, ctl=True):
    r = rng.random()
    if depth > 0 and r < 0.3:
        return [gen_value(rng, depth - 1, floats, astral, ctl) for _ in range(rng.randrange(5))]
    if depth > 0 and r < 0.55:
        return {gen_key(rng, astral, ctl): gen_value(rng, depth - 1, floats, astral, ctl)
                for _ in range(rng.randrange(5))}
    kinds = ['int', 'bigint', 'str', 'const'] + (['float'] * 2 if floats else [])
    k = rng.choice(kinds)
    if k == 'int':
        return rng.choice([0, 1, -1, 2**30 - 1, -2**30, 2**30, 2**31, rng.randrange(-10**6, 10**6)])
    if k == 'bigint':
        return rng.choice([-1, 1]) * rng.randrange(10**rng.randrange(10, 40))
    if k == 'str':
        s = gen_str(rng, astral)
        return s if ctl else s.replace('\b', 'b').replace('\f', 'f')
    if k == 'const':
        return rng.choice([None, True, False])
    return rng.choice(EDGE_FLOATS) if rng.random() < 0.5 else rng.randrange(-4096, 4096) / 64


def gen_key(rng, astral, ctl):
    s = gen_str(rng, astral)
    return s if ctl else s.replace('\b', 'b').replace('\f', 'f')


def run_both(program):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False, encoding='utf-8') as f:
        f.write(program)
    try:
        ref = subprocess.run([sys.executable, '-S', f.name], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=120).stdout
        got = subprocess.run([ZARNIC, '--heap-size', '8000000', '--pystack-size', '65536', f.name],
                             stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=120).stdout
    finally:
        os.unlink(f.name)
    return ref, got


FLOAT_TOKEN = re.compile(rb'f([0-9a-f]{8})')


def float_bits(hex_le):
    return struct.unpack('<i', bytes.fromhex(hex_le.decode()))[0]


def same_line(a, b):
    """Equal, or equal but for floats within 2 units in the last place: the reader's decimal
    conversion is the single-precision one of float(), which need not round correctly."""
    if a == b:
        return True
    if FLOAT_TOKEN.sub(b'f', a) != FLOAT_TOKEN.sub(b'f', b):
        return False
    for x, y in zip(FLOAT_TOKEN.findall(a), FLOAT_TOKEN.findall(b)):
        if abs(float_bits(x) - float_bits(y)) > 2:
            return False
    return True


def compare(group, ref, got, n):
    ref_lines, got_lines = ref.splitlines(), got.splitlines()
    if len(ref_lines) == len(got_lines) and all(map(same_line, ref_lines, got_lines)):
        print('PASS %s (%d cases)' % (group, n))
        return
    print('FAIL %s' % group)
    for i, (a, b) in enumerate(zip(ref_lines, got_lines)):
        if not same_line(a, b):
            print('    case %d\n    CPython: %s\n    zarnic:  %s' % (i, a[:300], b[:300]))
            return
    print('    CPython printed %d lines, zarnic %d; last: %s' %
          (len(ref_lines), len(got_lines), got_lines[-1:] if got_lines else ''))


def main():
    rng = random.Random(91)

    # 1. Reading: CPython writes, both read.
    docs = []
    for i in range(400):
        value = gen_value(rng, rng.randrange(1, 7))
        ensure_ascii = rng.random() < 0.5
        if ensure_ascii:
            # ASCII escaping writes astral characters as surrogate pairs, which this reader
            # keeps apart (a deliberate difference, in the table below).
            value = gen_value(rng, rng.randrange(1, 7), astral=False)
        sep = rng.choice(SEPARATORS)
        text = json.dumps(value, separators=sep, ensure_ascii=ensure_ascii)
        if rng.random() < 0.3:
            text = rng.choice([' ', '\n', '\t', '\r\n']) + text + rng.choice(['', ' ', '\n'])
        docs.append(text)
    docs += ['[%r]' % f for f in EDGE_FLOATS] + ['123.456e-3', '0.1', '1E+2', '-0.0e0', '7e-45',
                                                  '3.4028235e38', '1.17549435e-38']
    prog = CANON + 'import json\ndocs = %r\nfor d in docs:\n    print(canon(json.loads(d)))\n' % docs
    ref, got = run_both(prog.replace('json.loads(d)', 'json.loads(d)'))
    compare('json.loads of CPython documents', ref, got, len(docs))

    # The same documents from one stream, one after another (each load stops right after its
    # document); CPython reads each on its own.
    containers = [d for d in docs if d.strip()[:1] in '[{'][:150]
    prog = CANON + '''import io, json
docs = %r
s = io.StringIO(''.join(docs))
for d in docs:
    print(canon(LOAD))
''' % containers
    ref, _ = run_both(prog.replace('LOAD', 'json.loads(d)'))
    _, got = run_both(prog.replace('LOAD', 'json.load(s)'))
    compare('json.load of consecutive documents from one stream', ref, got, len(containers))

    # 2. Writing: zarnic writes generated values with every separator form; CPython reads the
    # text back (keeping zarnic's key order) and writes it again with the same separators: the
    # two texts must be equal, and the values equal to the originals. Left out: floats and
    # \b or \f, which the two write differently (see the table).
    values = [gen_value(rng, rng.randrange(1, 6), floats=False, ctl=False) for _ in range(300)]
    prog = 'import json\nvalues = %r\nseps = %r\n' % (values, SEPARATORS)
    prog += '''for i, v in enumerate(values):
    sep = seps[i % len(seps)]
    print(json.dumps(v) if sep is None else json.dumps(v, separators=sep))
'''
    _, got = run_both(prog)
    lines = got.decode('utf-8', errors='replace').split('\n')
    bad = []
    for i, v in enumerate(values):
        sep = SEPARATORS[i % len(SEPARATORS)]
        # A separator holding a newline splits the text over lines: gather them back.
        n_lines = 1 + json.dumps(v, separators=sep).count('\n') if sep else 1
        text = '\n'.join(lines[:n_lines])
        del lines[:n_lines]
        try:
            back = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))
            again = json.dumps(back, separators=sep, ensure_ascii=False)
        except ValueError as e:
            bad.append('%d: not JSON (%s): %s' % (i, e, text[:200]))
            continue
        if back != v or again != text:
            bad.append('%d: zarnic %s\n    CPython %s' % (i, text[:200], again[:200]))
    if bad:
        print('FAIL json.dumps against CPython')
        for b in bad[:5]:
            print('    ' + b)
    else:
        print('PASS json.dumps against CPython (%d cases)' % len(values))

    # Floats that both print alike (short dyadic fractions) inside documents, every separator.
    fvalues = [[rng.randrange(-4096, 4096) / 16 for _ in range(5)] for _ in range(50)]
    prog = 'import json\nvalues = %r\nfor v in values:\n    print(json.dumps(v))\n' % fvalues
    ref, got = run_both(prog)
    compare('json.dumps of floats against CPython', ref, got, len(fvalues))

    # 3. The deliberate differences: (expression, zarnic's result, CPython's result).
    table = [
        ("json.loads('[1 2]')", '[1, 2]', 'ValueError'),
        ("json.loads('[1,,2}')", '[1, 2]', 'ValueError'),
        ("json.loads('{\"a\" 1}')", "{'a': 1}", 'ValueError'),
        ("json.loads('[1,]')", '[1]', 'ValueError'),
        ("json.loads('{\"a\": 1,}')", "{'a': 1}", 'ValueError'),
        ("json.loads('[,1]')", '[1]', 'ValueError'),
        ("json.loads('{1: 2}')", '{1: 2}', 'ValueError'),
        ("json.loads('0123')", '123', 'ValueError'),
        ("json.loads('\"\\\\x\"')", "'x'", 'ValueError'),
        ("json.loads('\"\\\\u00zz\"')", "'3'", 'ValueError'),
        ("json.loads('\"a\\tb\"')", "'a\\tb'", 'ValueError'),
        ("len(json.loads('\"\\\\ud83d\\\\ude00\"'))", '2', '1'),
        ("json.loads('NaN')", 'ValueError', 'nan'),
        ("json.loads('Infinity')", 'ValueError', 'inf'),
        ("json.loads('1.0000001')", '1.0', '1.0000001'),
        ("json.loads('1e39')", 'inf', '1e+39'),
        ("json.loads('-1e39')", '-inf', '-1e+39'),
        ("json.loads('1e-46')", '0.0', '1e-46'),
        ("json.loads('16777217')", '16777217', '16777217'),
        ("json.loads('16777217.0')", '16777220.0', '16777217.0'),
        ("json.loads('[1]\\x00x')", '[1]', 'ValueError'),
        ("json.dumps(float('nan'))", "'nan'", "'NaN'"),
        ("json.dumps(float('inf'))", "'inf'", "'Infinity'"),
        ("json.dumps('\\x08\\x0c')", "'\"\\\\u0008\\\\u000c\"'", "'\"\\\\b\\\\f\"'"),
        ("json.dumps('é')", "'\"é\"'", "'\"\\\\u00e9\"'"),
        ("json.dumps({(1, 2): 3})", "'{\"[1, 2]\": 3}'", 'TypeError'),
        ("json.dumps({1.5: 2})", "'{\"1.5\": 2}'", "'{\"1.5\": 2}'"),
    ]
    prog = 'import json\n'
    for expr, _, _ in table:
        prog += ('try:\n    print(repr(%s))\nexcept ValueError:\n    print("ValueError")\n'
                 'except Exception as e:\n    print(type(e).__name__)\n' % expr)
    ref, got = run_both(prog)
    ref_lines = ref.decode(errors='replace').splitlines()
    got_lines = got.decode(errors='replace').splitlines()
    bad = []
    for i, (expr, want_z, want_c) in enumerate(table):
        gz = got_lines[i] if i < len(got_lines) else '<missing>'
        gc = ref_lines[i] if i < len(ref_lines) else '<missing>'
        if gz != want_z or gc != want_c:
            bad.append('%s: zarnic %s (want %s), CPython %s (want %s)' % (expr, gz, want_z, gc,
                                                                          want_c))
    if bad:
        print('FAIL deliberate differences')
        for b in bad:
            print('    ' + b)
    else:
        print('PASS deliberate differences (%d rows)' % len(table))


if __name__ == '__main__':
    main()
