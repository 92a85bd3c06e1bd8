#!/usr/bin/env python3
"""Checks the message packer (tools/makecompressed.py) on catalogues of its own: every record
decodes back (the tool's own independent decoder runs on each), the format's limits hold, and
bad catalogues are refused with one clear line instead of producing broken records.

Prints 'PASS name' / 'FAIL name' per case; exits non-zero when a case fails.
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT') or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, 'tools', 'makecompressed.py')

spec = importlib.util.spec_from_file_location('makecompressed', TOOL)
mc = importlib.util.module_from_spec(spec)
spec.loader.exec_module(mc)

QSTRS = [None, '', '__dir__', '\n', ' ', 'KeyboardInterrupt', 'function', 'argument', 'object']
failures = 0


def case(name, fn):
    global failures
    try:
        fn()
        print('PASS %s' % name)
    except Exception as e:  # report every kind of failure as this case's
        failures += 1
        print('FAIL %s: %s: %s' % (name, type(e).__name__, e))


def write_inputs(tmp, lines, qstrs=QSTRS):
    d = os.path.join(tmp, 'messages.def')
    with open(d, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')
    q = os.path.join(tmp, 'qstrlist.txt')
    with open(q, 'w', encoding='utf-8') as f:
        f.write(''.join(repr(t) + '\n' for t in qstrs))
    return d, q


def run_tool(tmp, lines):
    d, q = write_inputs(tmp, lines)
    return subprocess.run([sys.executable, TOOL, os.path.join(tmp, 'out'), d, q],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def test_round_trip_and_limits():
    lines = ['// a comment', '',
             'ZY_MESSAGE(one_name, "KeyboardInterrupt")',
             'ZY_MESSAGE(joined, "two " "literals")',
             'ZY_MESSAGE(escapes, "tab\\there \\"q\\" \\\\ \\x41\\101\\n")',
             'ZY_MESSAGE(latin, "\u00ee\u00ff \u00f6")',
             'ZY_MESSAGE(single, "x")',
             'ZY_MESSAGE(longest, "%s")' % ('ab%d ' * 51)]
    # Enough varied text for a full dictionary.
    for i in range(300):
        lines.append('ZY_MESSAGE(m%d, "the %s function argument %d of object %s is wrong")'
                     % (i, 'xyzw'[i % 4] * (i % 7 + 1), i, chr(ord('a') + i % 26) * 3))
    with tempfile.TemporaryDirectory() as tmp:
        d, q = write_inputs(tmp, lines)
        p = mc.run(os.path.join(tmp, 'out'), d, q)  # raises unless every record decodes
        texts = {name: (text, record) for name, text, record, _ in p.records}
        assert texts['escapes'][0] == 'tab\there "q" \\ AA\n'
        assert texts['joined'][0] == 'two literals'
        assert texts['longest'][1][0] == 255
        assert texts['latin'][1][0] == 7  # three two-byte characters and a space
        assert len(texts['one_name'][1]) <= 1 + 3  # one code word and 11 bits
        assert len(p.word_list) <= mc.MAX_WORDS
        assert all(mc.MINLEN <= len(w) <= mc.MAXLEN for w in p.word_list)
        assert p.word_list == sorted(p.word_list, key=len)
        assert sum(p.wlencount) == len(p.word_list)
        for c in range(3):
            row = p.lengths[13 * c:13 * c + 13]
            assert sum(row) == p.values_offset[c + 1] - p.values_offset[c]
            # A complete or single-code prefix code: the Kraft sum is 1 (or 1/2 for one symbol).
            kraft = sum(n * 2 ** (12 - i) for i, n in enumerate(row))
            assert kraft in (0, 2 ** 13, 2 ** 12), row


def test_output_written_only_when_changed():
    lines = ['ZY_MESSAGE(a, "first message")', 'ZY_MESSAGE(b, "second message")']
    with tempfile.TemporaryDirectory() as tmp:
        assert run_tool(tmp, lines).returncode == 0
        out = os.path.join(tmp, 'out')
        paths = [os.path.join(out, n) for n in ('compressed.generated.h',
                                                 'compressed_data.generated.h')]
        for path in paths:
            os.utime(path, (1, 1))
        assert run_tool(tmp, lines).returncode == 0
        assert [os.stat(path).st_mtime for path in paths] == [1, 1]
        # A new text changes the data but not the declarations.
        assert run_tool(tmp, [lines[0], 'ZY_MESSAGE(b, "other message")']).returncode == 0
        assert [os.stat(path).st_mtime == 1 for path in paths] == [True, False]


def test_code_lengths_are_limited():
    # Fibonacci weights make plain Huffman codes 29 bits deep.
    fib = [1, 1]
    while len(fib) < 30:
        fib.append(fib[-1] + fib[-2])
    freqs = {s: f for s, f in enumerate(fib)}
    assert max(mc.huffman_lengths(freqs).values()) > 13
    lengths = mc.limited_lengths(freqs, 13)
    assert max(lengths.values()) == 13
    assert sum(2.0 ** -n for n in lengths.values()) == 1.0
    codes = mc.canonical_codes(lengths)
    words = {format(c, '0%db' % n) for c, n in codes.values()}
    assert not any(a != b and b.startswith(a) for a in words for b in words)


BAD = [
    ('too_long', 'ZY_MESSAGE(x, "%s")' % ('y' * 256), '256 bytes'),
    ('too_long_utf8', 'ZY_MESSAGE(x, "%s")' % ('\u00ff' * 128), '256 bytes'),
    ('empty', 'ZY_MESSAGE(x, "")', '0 bytes'),
    ('unpackable_char', 'ZY_MESSAGE(x, "caf\u00e9")', 'U+00E9'),
    ('wide_char', 'ZY_MESSAGE(x, "\u20ac")', 'U+20AC'),
    ('high_escape', 'ZY_MESSAGE(x, "\\xe9")', 'non-ASCII'),
    ('nul', 'ZY_MESSAGE(x, "a\\0b")', 'U+0000'),
    ('syntax', 'ZY_MESSAGE(x "no comma")', 'expected'),
    ('unterminated', 'ZY_MESSAGE(x, "open)', 'unterminated'),
]


def test_bad_catalogues_refused():
    for name, line, why in BAD + [('duplicate', None, 'duplicate')]:
        lines = [line] if line else ['ZY_MESSAGE(x, "a")', 'ZY_MESSAGE(x, "b")']
        with tempfile.TemporaryDirectory() as tmp:
            proc = run_tool(tmp, lines)
            assert proc.returncode != 0, name
            assert why in proc.stdout and 'Traceback' not in proc.stdout, (name, proc.stdout)
            assert not os.path.exists(os.path.join(tmp, 'out')), name


def test_real_catalogue():
    qstrs = os.path.join(ROOT, 'build', 'genhdr', 'qstrlist.txt')
    build = os.environ.get('ZARNIC_BUILD')
    if build:
        qstrs = os.path.join(build, 'genhdr', 'qstrlist.txt')
    with tempfile.TemporaryDirectory() as tmp:
        if not os.path.exists(qstrs):
            _, qstrs = write_inputs(tmp, [])
        mc.run(os.path.join(tmp, 'out'), os.path.join(ROOT, 'py', 'messages.def'), qstrs)


case('makecompressed.round_trip_and_limits', test_round_trip_and_limits)
case('makecompressed.output_written_only_when_changed', test_output_written_only_when_changed)
case('makecompressed.code_lengths_are_limited', test_code_lengths_are_limited)
case('makecompressed.bad_catalogues_refused', test_bad_catalogues_refused)
case('makecompressed.real_catalogue', test_real_catalogue)
sys.exit(1 if failures else 0)
