#!/usr/bin/env python3
"""Damaged precompiled modules never crash the interpreter. The corpus programs, joined into
one module of several hundred lines, are compiled by zarnic-cross; then hundreds of copies,
each damaged by a few random byte changes, an insertion or deletion, or a truncation (half of
them only in the part of the file that holds the bytecode), are
loaded (zarnic-cross --check, the checks an import makes) and imported by zarnic. Loading must
either succeed or raise ValueError or MemoryError; an import that loads runs the damaged code,
which may raise anything or be stopped after a few seconds, but nothing may crash: no signal, no
assertion, no sanitizer report. Runs the programs of $ZARNIC_BUILD (any build: the assertion
build, the release build, the stress builds). One PASS/FAIL line per case.
"""
import glob
import os
import random
import re
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
CROSS = os.path.join(BUILD, 'zarnic-cross')
N_FILES = int(os.environ.get('ZARNIC_ZYC_DAMAGE_FILES', '500'))

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS zyc_damage.%s' % name)
    else:
        ok = False
        print('FAIL zyc_damage.%s: %s' % (name, detail))
    sys.stdout.flush()


def crashed(proc_or_none, text):
    """Why a finished run counts as a crash, or ''."""
    if proc_or_none is not None and proc_or_none.returncode < 0:
        return 'killed by signal %d' % -proc_or_none.returncode
    for mark in ('assertion failed', 'Sanitizer', 'runtime error:', 'safe mode'):
        if mark in text:
            return mark
    return ''


def run(cmd, cwd, timeout):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=timeout)
        return p, p.stdout.decode(errors='replace')
    except subprocess.TimeoutExpired as e:
        return None, (e.output or b'').decode(errors='replace')


def damage(rng, good):
    data = bytearray(good)
    kind = rng.randrange(4)
    if kind == 0:
        return bytes(data[:rng.randrange(len(data))]), 'truncated'
    # Half the files are damaged only in their last two thirds, where the raw codes are: more
    # of those load, so more damaged code runs.
    lo = 0 if rng.randrange(2) else len(data) // 3
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(lo, len(data))
        if kind == 1:
            data[at] = rng.randrange(256)
        elif kind == 2:
            data[at] ^= 1 << rng.randrange(8)
        elif rng.randrange(2):
            data.insert(at, rng.randrange(256))
        else:
            del data[at]
    return bytes(data), ('bytes changed', 'bits flipped', 'bytes inserted or deleted')[kind - 1]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'm.py')
        with open(src, 'w') as f:
            for path in sorted(glob.glob(os.path.join(ROOT, 'tests', 'corpus', '*.py'))):
                text = open(path).read()
                if 'import os' not in text: # direct mode may lack the board's modules
                    f.write(text + '\n')
        zyc = os.path.join(tmp, 'good.zyc')
        p = subprocess.run([CROSS, src, '-o', zyc, '-s', 'm.py'], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        report('compiles', p.returncode == 0, p.stdout.decode(errors='replace'))
        if p.returncode != 0:
            return
        good = open(zyc, 'rb').read()

        # The undamaged module loads and runs as its source does.
        _, want = run([ZARNIC, '-c', 'import m'], tmp, 60)
        os.remove(src)
        with open(os.path.join(tmp, 'm.zyc'), 'wb') as f:
            f.write(good)
        _, got = run([ZARNIC, '-c', 'import m'], tmp, 60)
        addr = re.compile(r'0x[0-9a-f]+')
        report('undamaged_runs_as_source',
               addr.sub('0x', got) == addr.sub('0x', want) and len(got) > 500,
               'source:\n%s\nzyc:\n%s' % (want[-1000:], got[-1000:]))

        rng = random.Random(24)
        counts = {}
        failures = []
        for i in range(N_FILES):
            data, how = damage(rng, good)
            path = os.path.join(tmp, 'm.zyc')
            with open(path, 'wb') as f:
                f.write(data)
            proc, text = run([CROSS, '--check', path], tmp, 60)
            why = crashed(proc, text) or ('' if proc is not None else 'loading hangs')
            last = text.strip().splitlines()[-1] if text.strip() else ''
            if not why and proc.returncode != 0 and not (last.startswith('ValueError:') or
                                                         last.startswith('MemoryError')):
                why = 'loading raised ' + last
            if why:
                failures.append('file %d (%s): %s\n%s' % (i, how, why, text[-1000:]))
                continue
            if proc.returncode != 0:
                outcome = 'refused'
            else:
                # Loaded: the import runs the damaged code.
                proc, text = run([ZARNIC, '-c', 'import m'], tmp, 5)
                why = crashed(proc, text)
                if why:
                    failures.append('file %d (%s): import: %s\n%s' % (i, how, why, text[-1000:]))
                    continue
                outcome = 'stopped' if proc is None else 'ran' if proc.returncode == 0 else 'raised'
            counts[outcome] = counts.get(outcome, 0) + 1
        print('outcomes of %d damaged files: %r' % (N_FILES, counts))
        report('no_crash_in_%d_damaged_files' % N_FILES, not failures,
               '\n'.join(failures[:5]) + '\noutcomes: %r' % counts)
        # Most damage is found by the loader; the rest is harmless to run.
        report('most_damage_refused', counts.get('refused', 0) > N_FILES // 2, repr(counts))


main()
sys.exit(0 if ok else 1)
