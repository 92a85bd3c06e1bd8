#!/usr/bin/env python3
"""zarnic-cross: the worked example's bytecode in the .zyc and in --dis, .zyc files read back,
source errors reported as the system prints them, and usage errors. Prints 'PASS name' /
'FAIL name' per case."""
import os
import subprocess
import sys
import tempfile

BUILD = os.environ.get('ZARNIC_BUILD') or os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), 'build')
CROSS = os.path.join(BUILD, 'zarnic-cross')
WORKED = bytes.fromhex('11 06 02 03 20 B0 81 F2 63')
failures = 0


def run(*args, cwd=None):
    p = subprocess.run([CROSS] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       cwd=cwd, timeout=60)
    return p.returncode, p.stdout.decode(errors='replace'), p.stderr.decode(errors='replace')


def case(name, fn):
    global failures
    try:
        fn()
        print('PASS cross_' + name)
    except Exception as e:  # noqa: BLE001 - report every failure as a case
        failures += 1
        print('FAIL cross_' + name + ': ' + str(e))


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def write(d, name, text):
    path = os.path.join(d, name)
    with open(path, 'w') as f:
        f.write(text)
    return path


def varuint(v):
    out = [v & 0x7f]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7f))
        v >>= 7
    return bytes(out)


def main():
    if not os.path.exists(CROSS):
        print('FAIL cross_built: %s is missing' % CROSS)
        return 1
    with tempfile.TemporaryDirectory() as d:
        src = write(d, 'f.py', 'def f(x):\n    return x + 1\n')
        out = os.path.join(d, 'f.zyc')

        def worked_zyc():
            rc, so, se = run('f.py', '-o', 'f.zyc', cwd=d)
            check(rc == 0, 'status %d: %s' % (rc, se))
            data = open(out, 'rb').read()
            check(data[:4] == bytes([0x5A, 0x06, 0x03, 0x1F]), 'header %s' % data[:4].hex())
            # f's raw code entry: its length (9 << 3, no children), then the nine bytes.
            check(varuint(9 << 3) + WORKED in data, 'fun_data of f not found in %s' % data.hex())
            # String table: the file name first, then <module> (static 7), f, x.
            want = b'\x04\x00\x08f.py\x00\x0f\x02f\x00\x02x\x00'
            check(data[4:4 + len(want)] == want, 'tables %s' % data[4:24].hex())

        def worked_dis_source():
            rc, so, se = run('--dis', src)
            check(rc == 0, 'status %d: %s' % (rc, se))
            check('11 06 02 03 20 B0 81 F2 63' in so, so)
            for word in ('LOAD_FAST_MULTI 0', 'LOAD_CONST_SMALL_INT_MULTI 1', 'BINARY_OP_MULTI +',
                         'RETURN_VALUE', 'MAKE_FUNCTION 0 (code f)', 'STORE_NAME 2 (f)'):
                check(word in so, 'missing %r in\n%s' % (word, so))

        def worked_dis_zyc():
            rc, so, se = run('--dis', 'f.zyc', cwd=d)
            check(rc == 0, 'status %d: %s' % (rc, se))
            check('11 06 02 03 20 B0 81 F2 63' in so, so)
            rc2, so2, _ = run('--dis', 'f.py', cwd=d)
            check(so == so2, 'source and .zyc disassemble differently')

        def bigger_module():
            lines = ['import sys', 'class C:', '    def m(self, *a, k=3, **kw):',
                     '        return [i * 2 for i in a if i] + [k]', '',
                     'def g(n):', '    t = 0', '    for i in range(n):',
                     '        try:', '            t += i', '        except Exception as e:',
                     '            break', '    while t > 100:', '        t //= 3',
                     '    return t, 1.5, -0.0, b"xy", "a string constant", (1, (2, None))', '']
            lines += ['x%d = %d' % (i, i) for i in range(200)]
            lines += ['', '', 'def far():'] + ['    pass'] * 3 + ['\n' * 3000 + 'y = g(10)']
            p = write(d, 'big.py', '\n'.join(lines) + '\n')
            rc, so, se = run('big.py', cwd=d)
            check(rc == 0, 'status %d: %s' % (rc, se))
            rc, so, se = run('--dis', os.path.join(d, 'big.zyc'))
            check(rc == 0, 'status %d: %s' % (rc, se))
            check('<unknown opcode' not in so and 'truncated' not in so, so)
            check('line 3' in so or 'L' in so, 'no line numbers')

        def syntax_error():
            write(d, 'bad.py', 'x = 1\ndef f(:\n    pass\n')
            rc, so, se = run('bad.py', cwd=d)
            check(rc == 1, 'status %d' % rc)
            check('  File "bad.py", line 2' in se, se)
            check(se.rstrip().splitlines()[-1].startswith('SyntaxError: '), se)
            check(not os.path.exists(os.path.join(d, 'bad.zyc')), 'output written on error')

        def indentation_error():
            write(d, 'ind.py', 'if 1:\n    x = 1\n  y = 2\n')
            rc, so, se = run('--dis', 'ind.py', cwd=d)
            check(rc == 1, 'status %d' % rc)
            check('  File "ind.py", line ' in se, se)
            check(se.rstrip().splitlines()[-1].startswith('IndentationError: '), se)

        def compile_error():
            write(d, 'ret.py', 'x = 1\nreturn x\n')
            rc, so, se = run('ret.py', cwd=d)
            check(rc == 1, 'status %d' % rc)
            check('  File "ret.py", line 2' in se and 'SyntaxError: ' in se, se)

        def unreadable():
            rc, so, se = run(os.path.join(d, 'missing.py'))
            check(rc == 2, 'status %d' % rc)
            check(len(se.strip().splitlines()) == 1 and 'missing.py' in se, se)

        def bad_zyc():
            for name, data in (('trunc.zyc', open(out, 'rb').read()[:15]),
                               ('foreign.zyc', b'\x59\x06\x03\x1f\x00\x00'),
                               ('native.zyc', b'\x5a\x06\x1f\x1f\x00\x00')):
                with open(os.path.join(d, name), 'wb') as f:
                    f.write(data)
                rc, so, se = run('--dis', os.path.join(d, name))
                check(rc == 1 and 'ValueError: ' in se, '%s: %d %s' % (name, rc, se))

        def usage():
            rc, so, se = run('--help')
            check(rc == 0 and 'zarnic-cross' in so and '--dis' in so, so)
            for args in ((), ('--bogus',), ('f.py', '-o')):
                rc, so, se = run(*args, cwd=d)
                check(rc == 2 and len(se.strip().splitlines()) == 1, '%r: %d %s' % (args, rc, se))

        for name, fn in (('worked_example_zyc', worked_zyc), ('worked_example_dis', worked_dis_source),
                         ('dis_zyc_matches_source', worked_dis_zyc), ('bigger_module', bigger_module),
                         ('syntax_error', syntax_error), ('indentation_error', indentation_error),
                         ('compile_error', compile_error), ('unreadable_file', unreadable),
                         ('bad_zyc', bad_zyc), ('usage', usage)):
            case(name, fn)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
