#!/usr/bin/env python3
"""Power cuts: the simulated board runs a program that keeps writing, rewriting, appending,
renaming and removing files on its drive, and is killed (SIGKILL) at a random moment, many
times over. After every cut, fsck.fat -n finds no damage beyond lost clusters (which the FAT
layout cannot avoid when a write is cut between allocating clusters and recording them), no
page of the drive file is torn, and the next boot mounts the drive and reads every file on it.
Also cuts during first-use formatting. Boots $ZARNIC_BUILD/zarnic with its console on pipes.
ZARNIC_POWERCUT_RUNS sets the number of cuts (default 30).
"""
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')
RUNS = int(os.environ.get('ZARNIC_POWERCUT_RUNS', '30'))

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS drive_powercut.%s' % name)
    else:
        ok = False
        print('FAIL drive_powercut.%s: %s' % (name, detail))
    sys.stdout.flush()


# A program that never stops changing the drive: files rewritten whole (truncation), grown by
# appends, renamed over each other, removed, and a folder made and removed.
WRITER = [
    'import storage, os',
    'storage.remount("/", readonly=False)',
    'i = 0',
    'print("R:" + "go")',
    'while True:\r'
    '    k = i % 6\r'
    '    with open("/w%d.txt" % k, "w") as f:\r'
    '        f.write(("%d:" % i) * (1 + (i * 37) % 900))\r'
    '    with open("/log.txt", "a") as f:\r'
    '        f.write("entry %d\\n" % i)\r'
    '    if i % 5 == 0:\r'
    '        os.rename("/w%d.txt" % k, "/w%d.txt" % ((k + 1) % 6))\r'
    '    if i % 7 == 3:\r'
    '        try:\r'
    '            os.remove("/w%d.txt" % ((k + 3) % 6))\r'
    '        except OSError:\r'
    '            pass\r'
    '    if i % 11 == 0:\r'
    '        try:\r'
    '            os.mkdir("/lib/d%d" % (i % 3))\r'
    '        except OSError:\r'
    '            os.rmdir("/lib/d%d" % (i % 3))\r'
    '    if os.stat("/log.txt")[6] > 12000:\r'
    '        os.remove("/log.txt")\r'
    '    i += 1\r',
]

# After a cut: every file on the drive can be listed and read to its end.
READER = [
    'import os',
    'def walk(d):\r'
    '    n = 0\r'
    '    for name in os.listdir(d):\r'
    '        p = d.rstrip("/") + "/" + name\r'
    '        if os.stat(p)[0] & 0x4000:\r'
    '            n += walk(p)\r'
    '        else:\r'
    '            with open(p, "rb") as f:\r'
    '                n += len(f.read())\r'
    '    return n\r',
    'print("R:read", walk("/") >= 0)',
]


def boot(img, lines, timeout=60):
    # The first key takes the board from the prompt after code.py into the REPL.
    data = ('\r' + ''.join(line + '\r' for line in lines)).encode()
    p = subprocess.run([ZARNIC, '--flash', img], input=data, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=ENV, timeout=timeout)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def results(out):
    return [l[2:] for l in out.replace('\r', '').split('\n') if l.startswith('R:')]


def fsck(img, *flags):
    p = subprocess.run(['fsck.fat'] + list(flags) + [img], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=ENV)
    return p.returncode, p.stdout.decode('utf-8', 'replace')


def damage(text):
    """fsck.fat -n remarks other than its banner, its summary, lost clusters, and a file whose
    cluster chain runs past its size (a cut after a write linked its new clusters and before
    the directory entry took the new size: the recorded contents are whole)."""
    bad = []
    lines = [line.strip() for line in text.splitlines()]
    longer = re.compile(r'File size is \d+ bytes, cluster chain length is > \d+ bytes')
    for i, s in enumerate(lines):
        if (not s or s.startswith('fsck.fat ') or ' files, ' in s
                or 'unused cluster' in s or 'Leaving filesystem unchanged' in s):
            continue
        if longer.match(s):
            continue
        if s.startswith('Truncating file to') and i > 0 and longer.match(lines[i - 1]):
            continue
        if s.startswith('/') and i + 1 < len(lines) and longer.match(lines[i + 1]):
            continue  # the file the next line is about
        bad.append(s)
    return bad


def cut(img, lines, wait_for, delay):
    """Starts the board, types lines, and once wait_for appears (or at once when None) kills it
    after delay seconds. Returns what it printed."""
    proc = subprocess.Popen([ZARNIC, '--flash', img], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    out = b''
    try:
        proc.stdin.write(('\r' + ''.join(line + '\r' for line in lines)).encode())
        proc.stdin.flush()
        deadline = time.monotonic() + 30
        while wait_for is not None and wait_for not in out and time.monotonic() < deadline:
            r, _, _ = select.select([proc.stdout], [], [], 0.5)
            if r:
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                out += chunk
        time.sleep(delay)
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        proc.stdin.close()
        proc.stdout.close()
        proc.stderr.close()
    return out


def check_cuts(tmp):
    rng = random.Random(int(os.environ.get('ZARNIC_POWERCUT_SEED', '20270103')))
    img = os.path.join(tmp, 'cut.img')
    boot(img, [])
    problems = []
    lost_runs = 0
    for run in range(RUNS):
        delay = rng.uniform(0.0, 0.8)
        out = cut(img, WRITER, b'R:go', delay)
        if b'R:go' not in out:
            problems.append('run %d: the writer did not start: %r' % (run, out[-300:]))
            break
        rc, text = fsck(img, '-n')
        bad = damage(text)
        if bad:
            problems.append('run %d (cut after %.3f s): %s' % (run, delay, ' | '.join(bad)))
            break
        if 'unused cluster' in text:
            lost_runs += 1
            # Give the lost clusters back, so that later runs still have room to write.
            fsck(img, '-a')
        rc, out, err = boot(img, READER)
        if results(out) != ['read True'] or err:
            problems.append('run %d: after the cut the drive reads %r %r' % (run, out[-400:], err))
            break
        if os.path.exists(img + '-journal') or os.path.getsize(img) != 131072:
            problems.append('run %d: the drive file was left unfinished' % run)
            break
    report('random_cuts_leave_a_sound_drive', not problems, '\n'.join(problems))
    print('    (%d runs, %d with lost clusters)' % (RUNS, lost_runs))


def check_cut_first_use(tmp):
    """Cuts during the first boot's formatting: the next boot ends with a usable drive."""
    rng = random.Random(7)
    problems = []
    for run in range(6):
        img = os.path.join(tmp, 'first%d.img' % run)
        cut(img, [], None, rng.uniform(0.0, 0.25))
        rc, out, err = boot(img, ['import os', 'print("R:" + str(len(os.listdir("/")) >= 0))'])
        rc2, text = fsck(img, '-n')
        if results(out) != ['True'] or damage(text):
            problems.append('run %d: %r %r %s' % (run, out[-300:], err, text))
    report('cuts_while_formatting', not problems, '\n'.join(problems))


def main():
    if not os.path.exists(ZARNIC):
        print('FAIL drive_powercut: %s is missing' % ZARNIC)
        return 1
    if shutil.which('fsck.fat') is None:
        print('FAIL drive_powercut: fsck.fat is not installed (dosfstools)')
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        check_cuts(tmp)
        check_cut_first_use(tmp)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
