#!/usr/bin/env python3
"""The board's serial console on a pseudo-terminal: `zarnic --console pty --pty-link LINK`
prints the terminal's path on standard error and links LINK to it; a real client (pyserial's
serial.Serial, picocom or tio under tmux) then talks to the board as it would to the board's
USB port: the console, Ctrl-C, Ctrl-D, the escape prefix, reconnecting, and the power-off by
Ctrl-] q or a signal that removes the link. Runs $ZARNIC_BUILD/zarnic. One PASS/FAIL line per
case.
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time

try:
    import serial
except ImportError:
    # pyserial comes from the system's packages (python3-serial).
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    print('FAIL console_pty.pyserial_missing: install python3-serial')
    sys.exit(1)

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

ok = True
PRESS_ANY_KEY = b'Press any key to enter the REPL. Use CTRL-D to reload.'


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS console_pty.%s' % name)
    else:
        ok = False
        print('FAIL console_pty.%s: %s' % (name, detail))
    sys.stdout.flush()


class PtyBoard:
    """zarnic with its console on a pseudo-terminal linked from tmp/ttyZ."""

    def __init__(self, tmp):
        self.link = os.path.join(tmp, 'ttyZ')
        self.proc = subprocess.Popen([ZARNIC, '--console', 'pty', '--pty-link', self.link],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.announce = self.proc.stderr.readline()
        self.path = self.announce.decode(errors='replace').rsplit(' ', 1)[-1].strip()
        self.port = None
        self.out = b''

    def connect(self):
        self.port = serial.Serial(self.link, 115200, timeout=0.1)
        self.out = b''

    def disconnect(self):
        self.port.close()
        self.port = None

    def expect(self, token, timeout=10):
        """Reads until token arrives; returns what came up to and including it, or None."""
        deadline = time.monotonic() + timeout
        while token not in self.out:
            if time.monotonic() > deadline:
                return None
            self.out += self.port.read(4096)
        at = self.out.index(token) + len(token)
        seen, self.out = self.out[:at], self.out[at:]
        return seen

    def send(self, data):
        self.port.write(data)
        try:
            self.port.flush()
        except termios.error:
            # The board may power off (Ctrl-] q) and close the terminal before the drain
            # returns; what was sent has reached it.
            pass

    def wait(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def stop(self):
        if self.port is not None:
            self.port.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def check_session(tmp):
    b = PtyBoard(tmp)
    try:
        mode = stat.S_IMODE(os.stat(b.path).st_mode) if b.path.startswith('/dev/') else None
        report('path_on_stderr_and_link',
               b.announce.startswith(b'zarnic: ') and os.path.realpath(b.link) == b.path,
               'stderr %r link %r' % (b.announce, os.path.realpath(b.link)))
        report('terminal_is_private', mode == 0o600 and os.stat(b.path).st_uid == os.getuid(),
               'mode %r' % mode)
        b.connect()
        b.send(b'\r')  # out of the prompt after code.py, into the REPL
        banner = b.expect(b'>>> ')
        b.send(b'print(6*7)\r')
        seen = b.expect(b'>>> ')
        report('pyserial_runs_a_line', banner is not None and seen == b'print(6*7)\r\n42\r\n>>> ',
               repr((banner, seen)))

        b.send(b'while True: pass\r\r')
        b.expect(b'... ')
        time.sleep(0.3)
        b.send(b'\x03')
        seen = b.expect(b'>>> ')
        report('ctrl_c_stops_a_loop', seen is not None and b'KeyboardInterrupt' in seen,
               repr(seen))

        b.send(b'x = 5\r')
        b.expect(b'>>> ')
        b.send(b'\x04')
        seen = b.expect(PRESS_ANY_KEY)  # code.py has run again
        b.send(b'\r')
        seen = seen and seen + b.expect(b'>>> ')
        b.send(b'print("x" in globals())\r')
        seen2 = b.expect(b'>>> ')
        report('ctrl_d_soft_reboots', seen is not None and b'soft reboot\r\n' in seen
               and seen2 is not None and b'False\r\n' in seen2, repr((seen, seen2)))

        # Output while no client holds the terminal is dropped, never waited for: the board
        # goes on, and a new client finds it at the prompt.
        b.send(b'for i in range(3000): print(i)\r\r')
        b.disconnect()
        time.sleep(0.5)
        b.connect()
        b.send(b'print("back")\r')
        seen = b.expect(b'back\r\n>>> ')
        report('reconnect_after_dropped_output', seen is not None and b.proc.poll() is None,
               repr(b.out[-200:]))

        b.send(b'\x1dq')
        rc = b.wait()
        report('escape_q_powers_off', rc == 0 and not os.path.lexists(b.link)
               and b.proc.stdout.read() == b'', 'status %r link %r' % (rc, os.path.lexists(b.link)))
    finally:
        b.stop()


def check_reset_and_signals(tmp):
    b = PtyBoard(tmp)
    try:
        b.connect()
        b.send(b'\r')
        b.expect(b'>>> ')
        b.send(b'y = 1\r')
        b.expect(b'>>> ')
        # Ctrl-] r presses reset: the board starts again on the same terminal and link, and
        # the client that kept it open sees it boot.
        b.send(b'\x1dr')
        seen = b.expect(PRESS_ANY_KEY, 15)
        b.send(b'\r')
        seen = seen and seen + b.expect(b'>>> ', 15)
        b.send(b'print("y" in globals())\r')
        seen2 = b.expect(b'>>> ')
        report('escape_r_resets_on_same_terminal',
               seen is not None and b'Zarnic' in seen and seen2 is not None
               and b'False\r\n' in seen2 and os.path.realpath(b.link) == b.path
               and b.proc.poll() is None, repr((seen, seen2)))
        b.proc.send_signal(signal.SIGTERM)
        rc = b.wait()
        report('sigterm_powers_off', rc == 0 and not os.path.lexists(b.link)
               and b.proc.stderr.read() == b'', 'status %r' % rc)
    finally:
        b.stop()
    b = PtyBoard(tmp)
    try:
        time.sleep(0.3)
        b.proc.send_signal(signal.SIGINT)
        rc = b.wait()
        report('sigint_powers_off', rc == 0 and not os.path.lexists(b.link), 'status %r' % rc)
    finally:
        b.stop()


def check_link_rules(tmp):
    # An old link is replaced; a file that is not a link is left alone and the board refuses.
    link = os.path.join(tmp, 'ttyZ')
    os.symlink('/nonexistent', link)
    b = PtyBoard(tmp)
    try:
        report('old_link_replaced', os.path.realpath(link) == b.path, os.path.realpath(link))
    finally:
        b.stop()
        if os.path.lexists(link):
            os.unlink(link)
    with open(link, 'w') as f:
        f.write('keep')
    proc = subprocess.run([ZARNIC, '--console', 'pty', '--pty-link', link],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=10)
    report('file_not_replaced', proc.returncode != 0 and open(link).read() == 'keep'
           and proc.stderr.count(b'\n') == 1, repr(proc.stderr))
    os.unlink(link)


def check_terminal_program(tmp):
    """One exchange through picocom (or tio) running in a tmux session."""
    tmux = shutil.which('tmux')
    if shutil.which('picocom'):
        client, quit_keys = ['picocom', '-q'], ['C-a', 'C-x']
    elif shutil.which('tio'):
        client, quit_keys = ['tio', '--mute'], ['C-t', 'q']
    else:
        client = None
    if tmux is None or client is None:
        report('terminal_program', False, 'tmux and picocom or tio are needed')
        return
    b = PtyBoard(tmp)
    session = 'zarnic-console-%d' % os.getpid()
    env = dict(os.environ, TMUX='')
    try:
        subprocess.run([tmux, 'new-session', '-d', '-s', session, '-x', '100', '-y', '20',
                        ' '.join(client + [b.link])], env=env, check=True)

        def screen():
            return subprocess.run([tmux, 'capture-pane', '-p', '-t', session], env=env,
                                  stdout=subprocess.PIPE).stdout.decode(errors='replace')

        def wait_for(text, timeout=10):
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if text in screen():
                    return True
                time.sleep(0.1)
            return False

        # The prompt after code.py went out before the client opened the terminal: a key
        # enters the REPL.
        time.sleep(0.5)
        subprocess.run([tmux, 'send-keys', '-t', session, 'Enter'], env=env)
        prompt = wait_for('>>>') # the pane drops trailing spaces
        subprocess.run([tmux, 'send-keys', '-t', session, 'print(6*7)', 'Enter'], env=env)
        answered = wait_for('\n42\n')
        report('terminal_program', prompt and answered, screen())
        subprocess.run([tmux, 'send-keys', '-t', session] + quit_keys, env=env)
    finally:
        subprocess.run([tmux, 'kill-session', '-t', session], env=env,
                       stderr=subprocess.DEVNULL)
        b.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        check_session(tmp)
        check_reset_and_signals(tmp)
        check_link_rules(tmp)
        check_terminal_program(tmp)
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
