#!/usr/bin/env python3
"""A board UART joined to a pseudo-terminal (bench file: [[uart]] pty = "LINK"): a pyserial
program on this computer exchanges lines with the board's program at the board's baud rate;
at a rate the two ends do not share the bytes are lost and zarnic says so; the terminal is
this user's alone, and its link goes when the board powers off. Runs $ZARNIC_BUILD/zarnic in a
temporary folder. One PASS/FAIL line per case.
"""
import os
import select
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

BENCH = '''
[[uart]]
tx = "P2_14"
rx = "P2_16"
pty = "ttyBOARD"
'''

PROGRAM = '''
import board, busio
u = busio.UART(board.P2_14, board.P2_16, baudrate=115200, timeout=20)
line = u.readline()
u.write(b'ready\\n')
u.write(b'got: ' + line)
u.baudrate = 9600
u.write(b'lost\\n')
line = u.readline()
u.write(b'at 9600: ' + line)
print('board done')
'''

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS uart_pty.%s' % name)
    else:
        ok = False
        print('FAIL uart_pty.%s: %s' % (name, detail))


def read_line(port, deadline):
    data = b''
    while not data.endswith(b'\n') and time.monotonic() < deadline:
        try:
            data += port.read(1)
        except sys.modules["serial"].SerialException:
            # Linux hands pseudo-terminal input to the reader from a work queue: on a busy
            # machine select() can report it before read() sees it. Nothing is lost; look again.
            time.sleep(0.01)
    return data


def wait_for(stream, text, deadline):
    """Collects what `stream` (a pipe) writes until `text` appears; returns all of it."""
    seen = b''
    while text not in seen and time.monotonic() < deadline:
        r, _, _ = select.select([stream], [], [], 0.1)
        if r:
            chunk = os.read(stream.fileno(), 1024)
            if not chunk:
                break
            seen += chunk
    return seen


def main():
    try:
        import serial
    except ImportError:
        # pyserial comes from the system's packages (python3-serial).
        if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
            os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
        report('pyserial_installed', False, 'tools/setup.sh installs python3-serial')
        return
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, 'bench.toml'), 'w') as f:
            f.write(BENCH)
        with open(os.path.join(tmp, 'echo.py'), 'w') as f:
            f.write(PROGRAM)
        link = os.path.join(tmp, 'ttyBOARD')
        proc = subprocess.Popen([ZARNIC, '--bench', 'bench.toml', 'echo.py'], cwd=tmp,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        try:
            err = wait_for(proc.stderr, b'\n', deadline)
            target = os.path.realpath(link)
            report('pty_announced', target.startswith('/dev/pts/') and
                   target.encode() in err, repr(err))
            mode = os.stat(target).st_mode & 0o777
            report('pty_private', mode == 0o600, oct(mode))

            # The pseudo-terminal starts at 9600 baud: the board says nothing before this end
            # has set 115200 and sent its line (which waits in the pseudo-terminal until the
            # board's UART is on), or its first frames would be lost at the other rate.
            port = serial.Serial(link, 115200, timeout=1)
            port.write(b'hello board\n')
            first = read_line(port, deadline)
            echo = read_line(port, deadline)
            report('line_exchanged', first == b'ready\n' and echo == b'got: hello board\n',
                   repr((first, echo)))

            # The board now sends at 9600 baud while this end listens at 115200.
            err += wait_for(proc.stderr, b'frames are lost', deadline)
            report('mismatch_reported', b'uses 115200 8N1' in err and b'9600 8N1' in err,
                   repr(err))
            time.sleep(0.2)  # "lost\n" is done going nowhere
            port.baudrate = 9600
            port.write(b'sync\n')
            back = read_line(port, deadline)
            report('lost_at_other_rate_then_agreed', back == b'at 9600: sync\n', repr(back))
            port.close()
            out, rest = proc.communicate(timeout=30)
            report('board_program_ends', proc.returncode == 0 and out == b'board done\n',
                   'status %r, out %r, err %r' % (proc.returncode, out, rest))
            report('link_removed', not os.path.lexists(link), os.listdir(tmp))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


if __name__ == '__main__':
    main()
    sys.exit(0 if ok else 1)
