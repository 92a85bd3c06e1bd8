#!/usr/bin/env python3
"""Runs the benchmark suite under zarnic and under CPython on this machine.

Each benchmark bench/bm_NAME.py takes a size argument and prints a checksum that must be the
same under both interpreters. For every benchmark the runner alternates the two interpreters
REPEAT times and prints both median times, their ratio (zarnic / python3; below 1 means zarnic
is faster), both peak resident set sizes, whether the outputs agree, and the heap and Python
stack sizes given to zarnic, and the collector's share of zarnic's processor time in its first
run (gc %, from `zarnic --gc-stats`). Then the geometric mean of the ratios and the start-up times of
`zarnic -c pass` and `python3 -S -c pass`.

--quick runs every benchmark once at a small size, prints 'PASS bench_NAME' or
'FAIL bench_NAME: reason', and exits non-zero if any failed (the test suite uses this).

The full run first runs every benchmark once with the board's own memory (no --heap-size) and
reports any that fail there, and ends by checking the targets (geometric mean, largest ratio,
the word-count ratio, peak RSS, start-up).
"""
import argparse
import math
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The board's port heap (what zarnic uses by default), given explicitly so the figure is on
# record beside each result.
BOARD_HEAP = 989520
DEFAULT_PYSTACK = 2048

# name, full size, quick size, --heap-size, --pystack-size.
# The Python stack holds one frame per active call: the recursive benchmarks get more than the
# board's default so that their depth, not the stack size, is what is measured.
BENCHMARKS = [
    ('objects', 4000, 40, BOARD_HEAP, DEFAULT_PYSTACK),
    ('float', 200, 12, BOARD_HEAP, DEFAULT_PYSTACK),
    ('intlist', 1200, 10, BOARD_HEAP, DEFAULT_PYSTACK),
    ('calls', 600, 20, BOARD_HEAP, 8192),
    ('generators', 5000, 60, BOARD_HEAP, DEFAULT_PYSTACK),
    ('text', 500, 5, BOARD_HEAP, DEFAULT_PYSTACK),
    ('pidigits', 2000, 60, BOARD_HEAP, DEFAULT_PYSTACK),
    ('sort', 400, 4, BOARD_HEAP, DEFAULT_PYSTACK),
    ('format', 800, 8, BOARD_HEAP, DEFAULT_PYSTACK),
    ('parser', 1800, 20, BOARD_HEAP, 8192),
    ('nqueens', 10, 6, BOARD_HEAP, 8192),
    ('wordcount', 60, 4, BOARD_HEAP, DEFAULT_PYSTACK),
    ('sets', 40, 3, BOARD_HEAP, DEFAULT_PYSTACK),
    ('permute', 60, 4, BOARD_HEAP, DEFAULT_PYSTACK),
    ('fragment', 600, 60, BOARD_HEAP, DEFAULT_PYSTACK),
    ('report', 500, 6, BOARD_HEAP, DEFAULT_PYSTACK),
]

# The targets the full run checks (zarnic against python3, at the board's memory).
TARGET_GEOMEAN = 0.75
TARGET_MAX_RATIO = 1.3
TARGET_RATIOS = {'wordcount': 1.0}
TARGET_RSS_MIB = 3.0
TARGET_GC_PERCENT = 15.0
TARGET_STARTUP_PERCENT = 15.0


class Result:
    def __init__(self, out, err, rc, seconds, rss_kib, cpu=0.0):
        self.cpu = cpu
        self.out = out
        self.err = err
        self.rc = rc
        self.seconds = seconds
        self.rss_kib = rss_kib


# Peak RSS: a child forked from this runner inherits the runner's own high-water mark (Linux
# keeps the larger of the figures from before and after exec), which would hide a figure of a
# few MiB. GNU time is a small process, so the child it forks starts from a small mark.
TIME_PROG = '/usr/bin/time'


def run_measured(cmd, timeout, rss=False):
    """Runs cmd; returns its output, status, wall time and, with rss, its peak RSS in KiB
    (0 if unknown). The wrapper that measures the RSS costs time, so timed runs go without."""
    rss_file = None
    full_cmd = cmd
    if rss and os.access(TIME_PROG, os.X_OK):
        fd, rss_file = tempfile.mkstemp(prefix='zarnic-bench-rss-')
        os.close(fd)
        full_cmd = [TIME_PROG, '-q', '-f', '%M', '-o', rss_file] + cmd
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    try:
        proc = subprocess.run(full_cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, cwd=HERE, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        if rss_file:
            os.unlink(rss_file)
        return Result(e.stdout or b'', b'timed out after %ds' % timeout, -1, float('inf'), 0)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    # Runs are sequential, so the growth of the children's total is this child's CPU time.
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    peak = 0
    if rss_file:
        try:
            with open(rss_file) as f:
                for line in f:
                    if line.strip().isdigit():
                        peak = int(line)
        finally:
            os.unlink(rss_file)
    return Result(proc.stdout, proc.stderr, proc.returncode, seconds, peak, cpu)


def cpu_clock(r):
    return r.cpu


def wall_clock(r):
    return r.seconds


# Which time a run is measured by (set from --clock): user + system CPU time by default, as it
# is less disturbed by other work on a busy machine than the wall clock.
CLOCK = cpu_clock
CLOCK_NAME = 'user+system CPU'


def zarnic_cmd(zarnic, name, size, heap, pystack, gc_stats=False):
    """The zarnic command of a benchmark run; heap None gives no --heap-size, so the run has
    the board's own memory."""
    heap_opt = [] if heap is None else ['--heap-size', str(heap)]
    return ([zarnic] + heap_opt + ['--pystack-size', str(pystack)] +
            (['--gc-stats'] if gc_stats else []) + ['bm_%s.py' % name, str(size)])


def board_memory_pass(zarnic, python, benches, timeout):
    """Runs every benchmark once at full size with the board's own memory (no --heap-size; only
    the Python stack is given) and reports those that fail there. Returns the failures."""
    failures = []
    for name, size, _, _, pystack in benches:
        z = run_measured(zarnic_cmd(zarnic, name, size, None, pystack), timeout)
        p = run_measured(python_cmd(python, name, size), timeout)
        reason = failure_reason(z, p)
        if reason:
            failures.append((name, reason))
    if failures:
        for name, reason in failures:
            print('FAILS at the board\'s memory: %s: %s' % (name, reason))
    else:
        print('every benchmark passes at the board\'s memory (no --heap-size)')
    print()
    return failures


def take_gc_share(r):
    """Removes the line of `zarnic --gc-stats` from r's stderr; returns the collector's share
    of the run's processor time in percent, as text ('-' if the line is missing)."""
    lines = r.err.decode(errors='replace').splitlines()
    share = '-'
    for i, line in enumerate(lines):
        f = line.split()
        if len(f) == 7 and f[0] == 'gc-stats:' and f[6].isdigit() and int(f[6]) > 0:
            share = '%.1f' % (100.0 * int(f[4]) / int(f[6]))
            del lines[i]
            r.err = '\n'.join(lines).encode()
            break
    return share


def python_cmd(python, name, size):
    return [python, '-S', 'bm_%s.py' % name, str(size)]


def last_line(text):
    lines = text.decode(errors='replace').strip().splitlines()
    return lines[-1] if lines else '<no output>'


def failure_reason(z, p):
    """Why a zarnic run does not count as agreeing with python3, or None if it agrees."""
    if p.rc != 0:
        return 'python3 failed: ' + last_line(p.err)
    if z.rc != 0:
        return 'zarnic exited with %d: %s' % (z.rc, last_line(z.err or z.out))
    if z.out != p.out:
        return 'checksum differs: zarnic %r, python3 %r' % (last_line(z.out), last_line(p.out))
    return None


def selected(only):
    if not only:
        return BENCHMARKS
    names = set(only.split(','))
    unknown = names - {b[0] for b in BENCHMARKS}
    if unknown:
        sys.exit('unknown benchmark(s): ' + ', '.join(sorted(unknown)))
    return [b for b in BENCHMARKS if b[0] in names]


def quick(zarnic, python, benches, timeout):
    failed = 0
    for name, _, size, heap, pystack in benches:
        z = run_measured(zarnic_cmd(zarnic, name, size, heap, pystack), timeout)
        p = run_measured(python_cmd(python, name, size), timeout)
        reason = failure_reason(z, p)
        if reason:
            failed += 1
            print('FAIL bench_%s: %s' % (name, reason))
        else:
            print('PASS bench_%s' % name)
    return 1 if failed else 0


def fmt_kib(kib):
    return '%.2f' % (kib / 1024.0)


def full(zarnic, python, benches, repeat, startup_runs, timeout):
    print('zarnic: %s' % zarnic)
    print('python: %s (%s)' % (python, subprocess.run(
        [python, '-S', '-c', 'import sys; print(sys.version.split()[0])'],
        stdout=subprocess.PIPE).stdout.decode().strip()))
    print('%d runs each, alternating; times are medians of %s seconds; ratio = zarnic / python3'
          % (repeat, CLOCK_NAME))
    print()
    head = ('benchmark', 'size', 'zarnic s', 'python s', 'ratio', 'zarnic MiB', 'python MiB',
            'agree', 'heap', 'pystack', 'gc %')
    row_fmt = '%-11s %6s %9s %9s %6s %10s %10s %5s %7s %7s %5s'
    board_failures = board_memory_pass(zarnic, python, benches, timeout)
    print(row_fmt % head)
    ratios = []
    named_ratios = {}
    peak_rss_kib = 0
    gc_shares = {}
    problems = []
    for name, size, _, heap, pystack in benches:
        zt, pt = [], []
        # A first run of each, under the RSS wrapper, checks the outputs and warms the caches.
        # It also reports the collector's share of the run (gc %).
        z0 = run_measured(zarnic_cmd(zarnic, name, size, heap, pystack, gc_stats=True), timeout,
                          rss=True)
        gc_share = take_gc_share(z0)
        if gc_share != '-':
            gc_shares[name] = float(gc_share)
        p0 = run_measured(python_cmd(python, name, size), timeout, rss=True)
        reason = failure_reason(z0, p0)
        for i in range(0 if reason else repeat):
            order = ('z', 'p') if i % 2 == 0 else ('p', 'z')
            runs = {}
            for who in order:
                if who == 'z':
                    runs[who] = run_measured(zarnic_cmd(zarnic, name, size, heap, pystack),
                                             timeout)
                else:
                    runs[who] = run_measured(python_cmd(python, name, size), timeout)
            reason = failure_reason(runs['z'], runs['p'])
            if reason:
                break
            zt.append(CLOCK(runs['z']))
            pt.append(CLOCK(runs['p']))
        if reason:
            problems.append((name, reason))
            print(row_fmt % (name, size, '-', '-', '-', '-', '-', 'NO', heap, pystack, gc_share))
            continue
        zm, pm = statistics.median(zt), statistics.median(pt)
        ratio = zm / pm
        ratios.append(ratio)
        named_ratios[name] = ratio
        peak_rss_kib = max(peak_rss_kib, z0.rss_kib)
        print(row_fmt % (name, size, '%.3f' % zm, '%.3f' % pm, '%.2f' % ratio,
                         fmt_kib(z0.rss_kib), fmt_kib(p0.rss_kib), 'yes', heap, pystack, gc_share))
        sys.stdout.flush()
    print()
    checks = []  # (what, met)

    def check(text, met):
        checks.append(met)
        print('%-70s %s' % (text, 'met' if met else 'NOT MET'))

    if ratios:
        geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        check('geometric mean of time ratios: %.3f over %d benchmark(s) (target <= %.2f)'
              % (geo, len(ratios), TARGET_GEOMEAN), geo <= TARGET_GEOMEAN)
        worst = max(named_ratios, key=named_ratios.get)
        check('largest ratio: %.2f, %s (target <= %.2f)'
              % (named_ratios[worst], worst, TARGET_MAX_RATIO),
              named_ratios[worst] <= TARGET_MAX_RATIO)
        for name, limit in TARGET_RATIOS.items():
            if name in named_ratios:
                check('%s ratio: %.2f (target <= %.2f)' % (name, named_ratios[name], limit),
                      named_ratios[name] <= limit)
        check('largest zarnic peak RSS: %s MiB (target <= %.1f MiB)'
              % (fmt_kib(peak_rss_kib), TARGET_RSS_MIB), peak_rss_kib <= TARGET_RSS_MIB * 1024)
    if gc_shares:
        most = max(gc_shares, key=gc_shares.get)
        check('largest collector share: %.1f%%, %s (target < %.0f%%)'
              % (gc_shares[most], most, TARGET_GC_PERCENT), gc_shares[most] < TARGET_GC_PERCENT)
    check('benchmarks failing at the board\'s memory: %d (target 0)' % len(board_failures),
          not board_failures)
    for name, reason in problems:
        print('not measured: %s: %s' % (name, reason))
    check('benchmarks not measured: %d (target 0)' % len(problems), not problems)
    percent = startup(zarnic, python, startup_runs, timeout)
    check('start-up: %.0f%% of python3 (target <= %.0f%%)' % (percent, TARGET_STARTUP_PERCENT),
          percent <= TARGET_STARTUP_PERCENT)
    print('targets: %d of %d met' % (sum(checks), len(checks)))
    return 0


def startup(zarnic, python, runs, timeout):
    zt, pt = [], []
    zrss = run_measured([zarnic, '-c', 'pass'], timeout, rss=True).rss_kib
    prss = run_measured([python, '-S', '-c', 'pass'], timeout, rss=True).rss_kib
    for i in range(runs):
        for who in (('z', 'p') if i % 2 == 0 else ('p', 'z')):
            if who == 'z':
                r = run_measured([zarnic, '-c', 'pass'], timeout)
                zt.append(CLOCK(r))
            else:
                r = run_measured([python, '-S', '-c', 'pass'], timeout)
                pt.append(CLOCK(r))
    zm, pm = statistics.median(zt), statistics.median(pt)
    print()
    print('start-up (median of %d, %s time): zarnic -c pass %.2f ms (%s MiB), python3 -S -c pass %.2f ms '
          '(%s MiB): %.0f%% of python3 (target <= 15%%)'
          % (runs, CLOCK_NAME, zm * 1e3, fmt_kib(zrss), pm * 1e3, fmt_kib(prss), 100.0 * zm / pm))
    return 100.0 * zm / pm


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default='build', help='build folder holding zarnic')
    ap.add_argument('--python', default='python3', help='the CPython to compare with')
    ap.add_argument('--quick', action='store_true',
                    help='run each benchmark once at a small size and check its checksum')
    ap.add_argument('--repeat', type=int, default=5, help='runs per interpreter (default 5)')
    ap.add_argument('--startup-runs', type=int, default=40,
                    help='runs of `-c pass` per interpreter (default 40)')
    ap.add_argument('--only', default='', help='comma-separated benchmark names')
    ap.add_argument('--timeout', type=int, default=300, help='seconds allowed per run')
    ap.add_argument('--list', action='store_true', help='list the benchmarks and exit')
    ap.add_argument('--clock', choices=('cpu', 'wall'), default='cpu',
                    help='time runs by CPU time (default) or by the wall clock')
    args = ap.parse_args()
    global CLOCK, CLOCK_NAME
    if args.clock == 'wall':
        CLOCK, CLOCK_NAME = wall_clock, 'wall-clock'
    benches = selected(args.only)
    if args.list:
        for name, size, qsize, heap, pystack in benches:
            print('%-11s size %-5d quick %-4d heap %d pystack %d' % (name, size, qsize, heap,
                                                                      pystack))
        return 0
    build = args.build if os.path.isabs(args.build) else os.path.join(os.getcwd(), args.build)
    zarnic = os.path.join(build, 'zarnic')
    if not os.path.exists(zarnic):
        print('FAIL bench: %s does not exist (build first)' % zarnic)
        return 1
    if args.quick:
        return quick(zarnic, args.python, benches, args.timeout)
    return full(zarnic, args.python, benches, max(1, args.repeat), max(1, args.startup_runs),
                args.timeout)


if __name__ == '__main__':
    sys.exit(main())
