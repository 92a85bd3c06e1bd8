#!/usr/bin/env python3
"""The console streams on a terminal: sys.stdout sends a lone "\\n" as "\\r\\n", and a carriage
return typed at the console reaches sys.stdin as "\\n". Runs $ZARNIC_BUILD/zarnic -c on a
pseudo-terminal in raw mode (so the terminal itself translates nothing) and checks the exact
bytes. One PASS/FAIL line per case.
"""
import os
import pty
import select
import sys
import time
import tty

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')


def run_on_pty(code, typed=b''):
    pid, fd = pty.fork()
    if pid == 0:
        tty.setraw(0)
        os.execv(ZARNIC, [ZARNIC, '-c', code])
    tty.setraw(fd)
    out = b''
    sent = False
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if not sent and b'READY' in out:
            os.write(fd, typed)
            sent = True
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                chunk = os.read(fd, 1024)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        else:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    os.close(fd)
    return out


def check(name, got, want):
    if want in got:
        print('PASS stream_console_tty.%s' % name)
        return True
    print('FAIL stream_console_tty.%s: wanted %r in %r' % (name, want, got))
    return False


def main():
    ok = True
    out = run_on_pty("import sys; sys.stdout.write('a\\nb'); sys.stdout.write('|END')")
    ok &= check('write_cooks_lf', out, b'a\r\nb|END')
    out = run_on_pty("import sys; print('READY'); s = sys.stdin.read(3); print(repr(s))",
                     b'x\ry')
    ok &= check('read_cr_as_lf', out, b"'x\\ny'")
    out = run_on_pty("import sys; print('READY'); print(repr(sys.stdin.readline()))", b'line\r')
    ok &= check('readline_ends_at_cr', out, b"'line\\n'")
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
