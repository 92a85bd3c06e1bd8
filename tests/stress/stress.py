#!/usr/bin/env python3
"""The stress runs of `make check-stress`, over the golden tests (tests/python):

  --gc-stress BUILD    a build with ZARNIC_GC_STRESS (a full collection at every allocation)
                       runs every golden test: the output must be exactly the expected one,
                       so an object that only a forgotten root kept is found at once; and the
                       damaged-module test (tests/board/zyc_damage.py) in that build.
  --alloc-fail BUILD   for every golden test, `zarnic --alloc-count` gives the number K of
                       heap allocations the program makes; then the program is run again with
                       `--alloc-fail N`, the N-th allocation failing, for N over 1..K (every N
                       up to --walk-max runs per test, an even spread of N beyond that). No run
                       may crash, fail an assertion or hang. (What a run prints may differ from
                       the expected output without MemoryError: an exception made when memory
                       is short loses its arguments, by design.)
  --alloc-fail-gc BUILD  the same walk in the collector stress build, with fewer runs per
                       test: each raise path is then also walked for missing roots.
  --release BUILD      the release build (ZARNIC_ASSERTS=OFF) runs the damaged-module test
                       (tests/board/zyc_damage.py) over 5000 files, as the assertion build does
                       over 500 in `make check`.

Prints one PASS/FAIL line per case and ends with 'N passed, M failed'.
"""
import argparse
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GOLDEN = os.path.join(ROOT, 'tests', 'python')
CRASH_MARKS = ('assertion failed', 'Sanitizer', 'runtime error:', 'safe mode')


class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def report(self, name, good, detail=''):
        if good:
            self.passed += 1
            print('PASS %s' % name)
        else:
            self.failed += 1
            print('FAIL %s' % name)
            print('\n'.join('    ' + line for line in detail.rstrip().splitlines()[-40:]))
        sys.stdout.flush()


def golden_tests():
    out = []
    for path in sorted(glob.glob(os.path.join(GOLDEN, '**', '*.py'), recursive=True)):
        exp = path[:-3] + '.exp'
        if os.path.exists(exp):
            with open(path, encoding='utf-8', errors='replace') as f:
                first = f.readline()
            prefix = '# zarnic-options:'
            opts = first[len(prefix):].split() if first.startswith(prefix) else []
            out.append((path, open(exp, 'rb').read(), opts))
    return out


def known_failures():
    kf = os.path.join(GOLDEN, 'known-failures.txt')
    if not os.path.exists(kf):
        return set()
    return {l.strip() for l in open(kf) if l.strip() and not l.startswith('#')}


def run(cmd, cwd, timeout):
    """(status, output); status None for a run stopped after timeout seconds."""
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=timeout)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired as e:
        return None, e.output or b''


def crash_of(status, out, want=b''):
    """Why a run counts as a crash, or '' (a test may expect a reset into safe mode)."""
    if status is None:
        return 'hangs'
    if status < 0:
        return 'killed by signal %d' % -status
    for mark in CRASH_MARKS:
        if mark.encode() in out and mark.encode() not in want:
            return mark
    return ''


def name_of(path):
    return os.path.relpath(path, GOLDEN)


def gc_stress(tally, build, jobs):
    zarnic = os.path.join(os.path.abspath(build), 'zarnic')
    known = known_failures()

    def one(test):
        path, want, opts = test
        status, got = run([zarnic] + opts + [os.path.basename(path)], os.path.dirname(path), 600)
        return test, status, got

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for (path, want, _), status, got in pool.map(one, golden_tests()):
            name = name_of(path)
            good = got == want or (name in known and not crash_of(status, got, want))
            tally.report('gc_stress/' + name, good,
                         crash_of(status, got, want) + '\n' + got.decode(errors='replace')[-3000:])


def spread(k, walk_max):
    """The allocation numbers to fail: all of 1..k, or walk_max of them spread evenly."""
    if k <= walk_max:
        return list(range(1, k + 1))
    first = walk_max // 4
    rest = walk_max - first
    return list(range(1, first + 1)) + sorted({first + 1 + (i * (k - first - 1)) // (rest - 1)
                                               for i in range(rest)})


def alloc_fail(tally, build, jobs, walk_max, seconds, label):
    zarnic = os.path.join(os.path.abspath(build), 'zarnic')
    known = known_failures()

    def walk(test):
        """Runs one test for each allocation number in turn (tests share files, such as those
        of the file-system tests, between their runs but not with other tests)."""
        path, want, opts = test
        cwd = os.path.dirname(path)
        prog = os.path.basename(path)
        start = time.monotonic()
        status, out = run([zarnic] + opts + ['--alloc-count', prog], cwd, 120)
        took = time.monotonic() - start
        counted = re.search(rb'zarnic: (\d+) allocations', out)
        if counted is None:
            # Only a program that resets the board ends before its count is printed.
            why = 'resets' if b'safe mode' in want else 'no allocation count'
            return test, 0, [] if why == 'resets' else [(0, why, out.decode(errors='replace'))]
        k = int(counted.group(1))
        faults = []
        # A slow test gets fewer runs, so that each walk ends in about the given time.
        for n in spread(k, max(8, min(walk_max, int(seconds / max(took, 1e-3))))):
            status, got = run([zarnic] + opts + ['--alloc-fail', str(n), prog], cwd, 120)
            text = got.decode(errors='replace')
            why = crash_of(status, got, want)
            if why:
                faults.append((n, why, text))
        return test, k, faults

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for (path, _, _), k, faults in pool.map(walk, golden_tests()):
            name = name_of(path)
            detail = ''.join('allocation %d of %d: %s\n%s\n' % (n, k, why, text[-1500:])
                             for n, why, text in faults[:3])
            tally.report('%s/%s (%d allocations)' % (label, name, k),
                         not faults or name in known, detail)


def damaged_modules(tally, build, label, n_files):
    env = dict(os.environ, ZARNIC_BUILD=os.path.abspath(build), ZARNIC_ROOT=ROOT)
    env.setdefault('ZARNIC_ZYC_DAMAGE_FILES', str(n_files))
    script = os.path.join(ROOT, 'tests', 'board', 'zyc_damage.py')
    p = subprocess.run([sys.executable, script], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=env)
    text = p.stdout.decode(errors='replace')
    cases = 0
    for line in text.splitlines():
        if line.startswith('PASS ') or line.startswith('FAIL '):
            cases += 1
            tally.report(label + '/' + line[5:], line.startswith('PASS '), text)
    if cases == 0 or p.returncode != 0:
        tally.report(label + '/zyc_damage.py', p.returncode == 0, text)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--gc-stress', metavar='BUILD')
    ap.add_argument('--alloc-fail', metavar='BUILD')
    ap.add_argument('--alloc-fail-gc', metavar='BUILD')
    ap.add_argument('--release', metavar='BUILD')
    ap.add_argument('--walk-max', type=int, default=1000,
                    help='failing allocations tried per test (default 1000; 100 with the '
                    'collector stress build)')
    ap.add_argument('--seconds', type=float, default=20,
                    help='about how long one test\'s walk may take (default 20)')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    args = ap.parse_args()
    tally = Tally()
    if args.gc_stress:
        gc_stress(tally, args.gc_stress, args.jobs)
        damaged_modules(tally, args.gc_stress, 'gc_stress', 500)
    if args.alloc_fail:
        alloc_fail(tally, args.alloc_fail, args.jobs, args.walk_max, args.seconds, 'alloc_fail')
    if args.alloc_fail_gc:
        alloc_fail(tally, args.alloc_fail_gc, args.jobs, max(1, args.walk_max // 10),
                   args.seconds, 'alloc_fail_gc')
    if args.release:
        # Ten times the files `make check` tries.
        damaged_modules(tally, args.release, 'release', 5000)
    print('%d passed, %d failed' % (tally.passed, tally.failed))
    sys.exit(1 if tally.failed else 0)


if __name__ == '__main__':
    main()
