#!/usr/bin/env python3
"""Runs every test of the project and ends with the line 'N passed, M failed'.

Kinds of test, each counted case by case:
  build/tests/unit-*        GoogleTest programs (one case per test)
  tests/python/NAME.py      golden tests: `zarnic NAME.py` must print exactly NAME.exp (a first
                            line "# zarnic-options: ..." gives zarnic options)
  tests/interop/*.py|*.sh   scripts that drive real tools; each prints 'PASS name' / 'FAIL name'
  tests/board/*.py          console and drive scenarios, same protocol
  tests/corpus/*.py         long programs that must run without crashing (status 0 or 1, no
                            sanitizer report): the compile corpus, executed
  build/tests/fuzz-*        fuzz targets, run for a bounded number of inputs (with --asan)
A script that prints neither PASS nor FAIL lines counts as one case by its exit status.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def ok(self, name):
        self.passed += 1

    def fail(self, name, detail=''):
        self.failed.append(name)
        print('FAIL %s' % name)
        if detail:
            print('\n'.join('    ' + line for line in detail.rstrip().splitlines()[-40:]))


def run_unit(build, tally, env):
    for prog in sorted(glob.glob(os.path.join(build, 'tests', 'unit-*'))):
        name = os.path.basename(prog)
        with tempfile.TemporaryDirectory() as tmp:
            out_json = os.path.join(tmp, 'out.json')
            proc = subprocess.run([prog, '--gtest_output=json:' + out_json, '--gtest_brief=1'],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                  cwd=tmp)
            try:
                with open(out_json) as f:
                    report = json.load(f)
            except (OSError, ValueError):
                tally.fail(name, proc.stdout.decode(errors='replace'))
                continue
            for suite in report.get('testsuites', []):
                for case in suite.get('testsuite', []):
                    cname = '%s.%s.%s' % (name, suite['name'], case['name'])
                    if case.get('failures') or case.get('result') not in (None, 'COMPLETED'):
                        tally.fail(cname, '\n'.join(f.get('failure', '')
                                                    for f in case.get('failures', [])))
                    else:
                        tally.ok(cname)
            if proc.returncode != 0 and not tally.failed:
                tally.fail(name, proc.stdout.decode(errors='replace'))


def run_golden(build, tally, env):
    zarnic = os.path.join(build, 'zarnic')
    known = set()
    kf = os.path.join(ROOT, 'tests', 'python', 'known-failures.txt')
    if os.path.exists(kf):
        known = {l.strip() for l in open(kf) if l.strip() and not l.startswith('#')}
    tests = sorted(glob.glob(os.path.join(ROOT, 'tests', 'python', '**', '*.py'), recursive=True))
    for path in tests:
        exp = path[:-3] + '.exp'
        if not os.path.exists(exp):
            continue
        name = os.path.relpath(path, os.path.join(ROOT, 'tests', 'python'))
        try:
            proc = subprocess.run([zarnic] + golden_options(path) + [os.path.basename(path)],
                                  cwd=os.path.dirname(path),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, env=env, timeout=120)
            got = proc.stdout
        except subprocess.TimeoutExpired:
            got = b'<timeout>'
        want = open(exp, 'rb').read()
        if got == want:
            tally.ok(name)
        elif name in known:
            tally.ok(name + ' (known failure)')
        else:
            tally.fail('python/' + name, diff(want, got))


def golden_options(path):
    """Options for zarnic from a first line '# zarnic-options: --wire P0_4=P0_5 ...'."""
    with open(path, encoding='utf-8', errors='replace') as f:
        first = f.readline()
    prefix = '# zarnic-options:'
    return first[len(prefix):].split() if first.startswith(prefix) else []


def diff(want, got):
    import difflib
    return ''.join(difflib.unified_diff(want.decode(errors='replace').splitlines(True),
                                        got.decode(errors='replace').splitlines(True),
                                        'expected', 'got'))


def run_scripts(build, folder, tally, env):
    for path in sorted(glob.glob(os.path.join(ROOT, 'tests', folder, '*'))):
        if path.endswith('.py'):
            cmd = [sys.executable, path]
        elif path.endswith('.sh'):
            cmd = ['sh', path]
        else:
            continue
        name = folder + '/' + os.path.basename(path)
        try:
            proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, env=env, timeout=1800)
            text = proc.stdout.decode(errors='replace')
            rc = proc.returncode
        except subprocess.TimeoutExpired:
            text, rc = '<timeout>', 1
        cases = 0
        for line in text.splitlines():
            if line.startswith('PASS '):
                tally.ok(name + ':' + line[5:])
                cases += 1
            elif line.startswith('FAIL '):
                tally.fail(name + ':' + line[5:], text)
                cases += 1
        if cases == 0 or rc != 0:
            if rc == 0:
                tally.ok(name)
            else:
                tally.fail(name, text)


def run_corpus(build, tally, env):
    zarnic = os.path.join(build, 'zarnic')
    for path in sorted(glob.glob(os.path.join(ROOT, 'tests', 'corpus', '*.py'))):
        name = 'corpus/' + os.path.basename(path)
        try:
            proc = subprocess.run([zarnic, path], cwd=os.path.dirname(path),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, env=env, timeout=300)
            text = proc.stdout.decode(errors='replace')
            rc = proc.returncode
        except subprocess.TimeoutExpired:
            text, rc = '<timeout>', -1
        if rc in (0, 1) and 'Sanitizer' not in text and 'runtime error:' not in text:
            tally.ok(name)
        else:
            tally.fail(name, 'status %d\n%s' % (rc, text))


def zyc_seeds(build, folder):
    """The golden tests compiled by zarnic-cross into folder: seeds of the .zyc loader's fuzz
    target (fuzz-zyc)."""
    cross = os.path.join(build, 'zarnic-cross')
    for path in sorted(glob.glob(os.path.join(ROOT, 'tests', 'python', '*.py'))):
        name = os.path.basename(path)[:-3]
        subprocess.run([cross, path, '-o', os.path.join(folder, name + '.zyc'), '-s', name + '.py'],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [folder]


def run_fuzz(build, tally, env):
    for prog in sorted(glob.glob(os.path.join(build, 'tests', 'fuzz-*'))):
        name = os.path.basename(prog)
        with tempfile.TemporaryDirectory() as tmp:
            seeds = zyc_seeds(build, tmp) if name == 'fuzz-zyc' else []
            proc = subprocess.run([prog, '--runs=%d' % int(env.get('ZARNIC_FUZZ_RUNS', '20000'))]
                                  + seeds, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  env=env)
        if proc.returncode == 0:
            tally.ok(name)
        else:
            tally.fail(name, proc.stdout.decode(errors='replace'))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default='build', help='build folder (default: build)')
    ap.add_argument('--asan', action='store_true', help='sanitizer build: also run fuzz targets')
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    env = dict(os.environ)
    env['ZARNIC_BUILD'] = build
    env['ZARNIC_ROOT'] = ROOT
    # Boards booted without --flash use the default drive file: keep it out of the user's own.
    data_home = tempfile.TemporaryDirectory(prefix='zarnic-tests-')
    env['XDG_DATA_HOME'] = data_home.name
    if args.asan:
        env.setdefault('ASAN_OPTIONS', 'detect_leaks=0:abort_on_error=1')
        env.setdefault('UBSAN_OPTIONS', 'print_stacktrace=1:halt_on_error=1')
    tally = Tally()
    run_unit(build, tally, env)
    if os.path.exists(os.path.join(build, 'zarnic')):
        run_golden(build, tally, env)
        run_corpus(build, tally, env)
    if not args.asan:
        run_scripts(build, 'board', tally, env)
        run_scripts(build, 'interop', tally, env)
    else:
        run_fuzz(build, tally, env)
    print('%d passed, %d failed' % (tally.passed, len(tally.failed)))
    data_home.cleanup()
    sys.exit(1 if tally.failed else 0)


if __name__ == '__main__':
    main()
