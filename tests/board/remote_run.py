#!/usr/bin/env python3
"""zarnic-remote against the simulated board's pseudo-terminal, through the console protocol
only: a file that prints, one that raises (status 1, traceback on standard error), one larger
than 10 KiB, output that arrives over several seconds (streamed, not held back), a board busy
with a running program, the plain raw REPL when raw paste is refused (a stand-in board that
refuses it) or not wanted, the board left at the friendly prompt, and the one-line errors for
a missing or busy device. Runs $ZARNIC_BUILD/zarnic and $ZARNIC_BUILD/zarnic-remote. One
PASS/FAIL line per case.
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
REMOTE = os.path.join(BUILD, 'zarnic-remote')

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS remote_run.%s' % name)
    else:
        ok = False
        print('FAIL remote_run.%s: %s' % (name, detail))
    sys.stdout.flush()


def remote(link, *args, stdin=None, timeout=60):
    proc = subprocess.run([sys.executable, REMOTE, '-d', link] + list(args), input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def console_exchange(link, typed, token, timeout=10):
    """Types at the board's console as a terminal would; what came back up to token."""
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
    try:
        os.write(fd, typed)
        seen = b''
        deadline = time.monotonic() + timeout
        while token not in seen and time.monotonic() < deadline:
            r, _, _ = select.select([fd], [], [], 0.2)
            if r:
                seen += os.read(fd, 4096)
        return seen
    finally:
        os.close(fd)


def check_board(tmp):
    link = os.path.join(tmp, 'ttyZ')
    board = subprocess.Popen([ZARNIC, '--console', 'pty', '--pty-link', link],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    board.stderr.readline()
    time.sleep(1.5)  # the start-up's safe-mode window
    try:
        def write(name, text):
            path = os.path.join(tmp, name)
            with open(path, 'w') as f:
                f.write(text)
            return path

        rc, out, err = remote(link, write('hello.py', 'print("hello")\nfor i in range(3):\n'
                                                      '    print(i, end=" ")\nprint()\n'))
        report('file_prints', rc == 0 and out == b'hello\n0 1 2 \n' and err == b'',
               'status %r out %r err %r' % (rc, out, err))
        seen = console_exchange(link, b'print(5 * 5)\r', b'>>> ')
        report('leaves_friendly_prompt', seen.endswith(b'print(5 * 5)\r\n25\r\n>>> '), repr(seen))

        rc, out, err = remote(link, write('fail.py', 'print("before")\ndef f():\n    return 1 / 0\n'
                                                     'f()\n'))
        report('file_raises', rc == 1 and out == b'before\n'
               and err.startswith(b'Traceback (most recent call last):\n')
               and b'line 3, in f\n' in err
               and err.endswith(b'ZeroDivisionError: division by zero\n'),
               'status %r out %r err %r' % (rc, out, err))

        # A program of more than 10 KiB (many raw-paste windows).
        body = ''.join('n%d = %d\n' % (i, i) for i in range(1500))
        big = write('big.py', body + 'print(sum(globals()["n%d" % i] for i in range(1500)))\n')
        rc, out, err = remote(link, big)
        report('file_over_10k', os.path.getsize(big) > 10 * 1024 and rc == 0
               and out == b'%d\n' % sum(range(1500)), 'status %r out %r err %r' % (rc, out, err))
        rc, out, err = remote(link, '--no-raw-paste', big)
        report('plain_raw_repl_over_10k', rc == 0 and out == b'%d\n' % sum(range(1500)),
               'status %r out %r err %r' % (rc, out, err))

        # Output over several seconds arrives as it is printed: the first line is there while
        # the program (and so the tool) is still running.
        slow = write('slow.py', 'import supervisor\nfor i in range(3):\n    print("tick", i)\n'
                                '    t = supervisor.ticks_ms()\n'
                                '    while supervisor.ticks_ms() - t < 1200:\n        pass\n'
                                'print("done")\n')
        proc = subprocess.Popen([sys.executable, REMOTE, '-d', link, slow],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = proc.stdout.readline()
        running = proc.poll() is None
        rest = proc.stdout.read()
        proc.wait(60)
        report('streams_output', first == b'tick 0\n' and running
               and rest == b'tick 1\ntick 2\ndone\n' and proc.returncode == 0,
               'first %r running %r rest %r' % (first, running, rest))

        # A board busy with a program started at its console: interrupted, then used.
        console_exchange(link, b'while True:\r    pass\r\r\r', b'\r\n... \r\n', 5)
        rc, out, err = remote(link, '-c', 'print("took over")')
        report('interrupts_running_program', rc == 0 and out == b'took over\n',
               'status %r out %r err %r' % (rc, out, err))

        rc, out, err = remote(link, '-', stdin=b'import sys\nprint("bye")\nsys.exit(3)\n')
        report('program_on_stdin_and_system_exit', rc == 0 and out == b'bye\n' and err == b'',
               'status %r out %r err %r' % (rc, out, err))

        # Another program holding the device: a one-line error, the board untouched.
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            rc, out, err = remote(link, '-c', 'print(1)')
        finally:
            os.close(fd)
        report('busy_device', rc == 2 and err.count(b'\n') == 1 and b'busy' in err,
               'status %r err %r' % (rc, err))
    finally:
        board.terminate()
        board.wait(10)


def fake_board(master, log):
    """A board that knows the raw REPL but refuses raw paste; it answers every program with
    the same output and logs what it received."""
    buf = b''
    mode = 'friendly'
    while True:
        try:
            r, _, _ = select.select([master], [], [], 0.2)
            if not r:
                continue
            data = os.read(master, 4096)
        except OSError:
            return
        log.append(data)
        for c in data:
            ch = bytes([c])
            if c == 1:
                if mode == 'raw' and buf[:1] == b'\x05' and len(buf) == 2:
                    os.write(master, b'R\x00>')
                else:
                    os.write(master, b'\r\nraw REPL; CTRL-B to exit\r\n>')
                mode, buf = 'raw', b''
            elif c == 2 and mode == 'raw':
                os.write(master, b'\r\nFake\r\n>>> ')
                mode, buf = 'friendly', b''
            elif c == 3:
                buf = b''
                if mode == 'friendly':
                    os.write(master, b'\r\n>>> ')
            elif c == 4 and mode == 'raw':
                log.append(b'<program>' + buf)
                os.write(master, b'OKfake output\r\n\x04\x04>')
                buf = b''
            elif mode == 'raw':
                buf += ch


def check_fallback():
    master, slave = pty.openpty()
    path = os.ttyname(slave)
    log = []
    t = threading.Thread(target=fake_board, args=(master, log), daemon=True)
    t.start()
    try:
        rc, out, err = remote(path, '-c', 'print("sent")', timeout=30)
    finally:
        os.close(slave)
    programs = [entry for entry in log if entry.startswith(b'<program>')]
    report('falls_back_to_raw_repl', rc == 0 and out == b'fake output\n'
           and programs == [b'<program>print("sent")'], 'status %r out %r err %r log %r'
           % (rc, out, err, log))


def check_usage(tmp):
    proc = subprocess.run([sys.executable, REMOTE, '--help'], stdout=subprocess.PIPE)
    report('help', proc.returncode == 0 and b'raw REPL' in proc.stdout
           and b'/dev/ttyACM0' in proc.stdout, repr(proc.stdout[:200]))
    missing = os.path.join(tmp, 'no-such-device')
    rc, out, err = remote(missing, '-c', 'print(1)')
    report('missing_device', rc == 2 and err.count(b'\n') == 1 and missing.encode() in err,
           'status %r err %r' % (rc, err))
    rc, out, err = remote(missing)
    report('needs_a_program', rc == 2 and b'usage' in err, 'status %r err %r' % (rc, err))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        check_usage(tmp)
        check_board(tmp)
    check_fallback()
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
