#!/usr/bin/env python3
"""The training run of the profile-guided release build: runs every golden test program
(tests/python) and the compile corpus (tests/corpus) once under an instrumented zarnic, so that
the profile comes from the tests rather than from the benchmarks that measure the result.
Outputs are not checked (the test suite does that); a program that fails still trains.

usage: pgo_train.py ZARNIC
"""
import glob
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def options(path):
    # A first line "# zarnic-options: ..." gives the program's zarnic options.
    with open(path, errors='replace') as f:
        first = f.readline()
    tag = '# zarnic-options:'
    return first[len(tag):].split() if first.startswith(tag) else []


def run(zarnic, path):
    try:
        subprocess.run([zarnic] + options(path) + [os.path.basename(path)],
                       cwd=os.path.dirname(path), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        pass


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    zarnic = os.path.abspath(sys.argv[1])
    progs = sorted(glob.glob(os.path.join(ROOT, 'tests', 'python', '**', '*.py'), recursive=True))
    progs += sorted(glob.glob(os.path.join(ROOT, 'tests', 'corpus', '*.py')))
    # One at a time: some programs use files of fixed names in their folder.
    for path in progs:
        run(zarnic, path)
    print('profile trained on %d test programs' % len(progs))


if __name__ == '__main__':
    main()
