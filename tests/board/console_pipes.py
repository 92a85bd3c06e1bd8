#!/usr/bin/env python3
"""The board's serial console on standard input and output: `zarnic` with no program boots the
simulated board and runs its console over pipes (bytes pass unchanged, the escape prefix
Ctrl-] works, the end of input powers the board off once its output is written) or over a
terminal (raw mode while the board runs, the terminal's settings restored on every way out,
Ctrl-C a byte for the board rather than a signal). Runs $ZARNIC_BUILD/zarnic. One PASS/FAIL
line per case.
"""
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), 'helpers'))
import boardpty  # noqa: E402

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS console_pipes.%s' % name)
    else:
        ok = False
        print('FAIL console_pipes.%s: %s' % (name, detail))
    sys.stdout.flush()


class Board:
    """zarnic in board mode; out_fd is read for its output, in_fd takes what is typed."""

    def __init__(self, out_fd, in_fd, proc):
        self.out_fd, self.in_fd, self.proc = out_fd, in_fd, proc
        self.out = b''
        self.mark = 0

    @classmethod
    def on_pipes(cls):
        proc = subprocess.Popen([ZARNIC], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        board = cls(proc.stdout.fileno(), proc.stdin.fileno(), proc)
        board.send(b'\r')  # the key that enters the REPL once code.py has run
        return board

    def pump(self, timeout):
        r, _, _ = select.select([self.out_fd], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.out_fd, 4096)
        except OSError:
            chunk = b''
        self.out += chunk
        return bool(chunk)

    def expect(self, token, timeout=10):
        """Waits for token in the output since the last expect; moves the mark past it."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.out.find(token, self.mark)
            if at >= 0:
                seen = self.out[self.mark:at + len(token)]
                self.mark = at + len(token)
                return seen
            left = deadline - time.monotonic()
            if left <= 0 or (not self.pump(min(left, 0.5)) and self.proc.poll() is not None):
                return None

    def send(self, data):
        os.write(self.in_fd, data)

    def finish(self, timeout=10):
        """Reads the rest of the output until the board exits; returns its status."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.pump(0.2) and self.proc.poll() is not None:
                break
        try:
            return self.proc.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def rest(self):
        return self.out[self.mark:]


def run_piped(data, timeout=20):
    # Sent once the board waits after code.py, behind the key that enters the REPL.
    return boardpty.run_piped([ZARNIC], data, timeout=timeout)


def check_one_shot():
    """Whole sessions written at once: the board runs them and powers off at the end."""
    rc, out, err = run_piped(b'print(1+1)\r')
    report('eof_powers_off_after_output', rc == 0 and b'>>> print(1+1)\r\n2\r\n>>> ' in out
           and err == b'', 'status %r out %r err %r' % (rc, out, err))
    # CR LF and LF count as one Enter each; a compound statement takes continuation lines up
    # to an empty one; an error prints a traceback and the console goes on.
    rc, out, _ = run_piped(b'a = 6\r\nfor i in range(3):\n    print(i * a)\n\n'
                           b'1/0\rprint("after")\r')
    report('line_endings_and_blocks',
           rc == 0 and out.count(b'>>> ') == 5 and b'0\r\n6\r\n12\r\n' in out
           and b'ZeroDivisionError' in out and b'after\r\n' in out, repr(out))
    # Backspace and DEL erase what the board echoed.
    rc, out, _ = run_piped(b'print(12\x08\x083)\rprint(4\x7f5)\r')
    report('backspace_erases', rc == 0 and b'\r\n3\r\n' in out and b'\r\n5\r\n' in out,
           repr(out))
    # Output written just before the end of input is not lost: the board powers off only
    # when it waits for input that can no longer come.
    rc, out, _ = run_piped(b'any(i < 0 for i in range(300000)) or print("late")\r')
    report('eof_waits_for_running_code', rc == 0 and b'late\r\n' in out, repr(out))
    # Ctrl-D on an empty line ends the session: a new interpreter without the old names.
    # (After the soft reboot code.py runs again; a key at its prompt enters the new REPL.)
    rc, out, _ = run_piped(b'x = 1\r\x04\rprint("x" in globals())\r')
    report('ctrl_d_soft_reboot', rc == 0 and b'soft reboot\r\n' in out
           and out.endswith(b'False\r\n>>> '), repr(out[-120:]))
    # Console output is cooked on pipes as on the board's port: a lone LF goes out as CR LF.
    rc, out, _ = run_piped(b'import sys; sys.stdout.write("a\\nb|")\r')
    report('cooked_output', rc == 0 and b'a\r\nb|' in out, repr(out))


def check_interactive():
    """A board driven step by step over pipes: Ctrl-C, the escape prefix."""
    b = Board.on_pipes()
    good = b.expect(b'>>> ') is not None
    b.send(b'while True: pass\r\r')
    good = good and b.expect(b'... ') is not None
    time.sleep(0.3)
    b.send(b'\x03')
    seen = b.expect(b'>>> ')
    report('ctrl_c_interrupts', good and seen is not None and b'KeyboardInterrupt' in seen,
           repr(seen))
    # Ctrl-C at the prompt cancels the line being typed: a new line and a new prompt.
    b.send(b'print("no")\x03')
    seen = b.expect(b'>>> ')
    b.send(b'print("yes")\r')
    seen2 = b.expect(b'>>> ')
    report('ctrl_c_at_prompt', seen == b'print("no")\r\n>>> '
           and seen2 is not None and b'yes' in seen2 and b'no\r\n' not in seen + seen2,
           repr((seen, seen2)))
    # Ctrl-] twice is one Ctrl-] for the board; Ctrl-] h lists the keys without touching
    # the board's input.
    b.send(b'import sys; print(ord(sys.stdin.read(1)))\r')
    time.sleep(0.2)
    b.send(b'\x1d\x1d')
    seen = b.expect(b'>>> ')
    report('escape_twice_sends_ctrl_bracket', seen is not None and b'\r\n29\r\n' in seen,
           repr(seen))
    b.send(b'\x1dh')
    seen = b.expect(b'[zarnic]', 5) and b.expect(b'\r\n', 5)
    b.send(b'print(3*3)\r')
    seen2 = b.expect(b'>>> ')
    report('escape_h_lists_keys', seen is not None
           and all(key in seen for key in (b'q ', b'r ', b'b ', b'h '))
           and seen2 is not None and b'9\r\n' in seen2, repr((seen, seen2)))
    # Ctrl-] b presses the button S2 (low while pressed) for a program that waits for it.
    b.send(b'import board, digitalio, microcontroller\r'
           b's = digitalio.DigitalInOut(board.S2); s.switch_to_input(pull=digitalio.Pull.UP)\r'
           b'n = 0\rwhile s.value and n < 5000:\r    microcontroller.delay_us(1000)\r'
           b'    n += 1\r\r')
    b.expect(b'... \r\n')
    time.sleep(0.2)
    b.send(b'\x1db')
    b.send(b'print("pressed", n < 5000)\r')
    seen = b.expect(b'\r\npressed ') and b.expect(b'>>> ')
    report('escape_b_presses_s2', seen is not None and seen.startswith(b'True'), repr(seen))
    # Ctrl-] q powers off at once: input after it is never run.
    b.send(b'\x1dqprint("never")\r')
    rc = b.finish()
    report('escape_q_powers_off', rc == 0 and b'never\r\n' not in b.rest(),
           'status %r rest %r' % (rc, b.rest()))


def termios_of(fd):
    attrs = termios.tcgetattr(fd)
    return attrs[:6]  # the flags and speeds; the control characters do not change


def on_terminal():
    """zarnic with its standard input and output on a new terminal (a pseudo-terminal in its
    usual cooked state). Returns (board, the terminal's side for us, its settings before)."""
    master, slave = pty.openpty()
    before = termios_of(slave)
    proc = subprocess.Popen([ZARNIC], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    board = Board(master, master, proc)
    board.slave = slave
    board.send(b'\r')  # the key that enters the REPL once code.py has run
    return board, before


def check_terminal():
    b, before = on_terminal()
    good = b.expect(b'>>> ') is not None
    now = termios.tcgetattr(b.slave)
    raw = (not now[3] & (termios.ECHO | termios.ICANON | termios.ISIG)
           and not now[1] & termios.OPOST and not now[0] & termios.ICRNL)
    report('terminal_raw_while_running', good and raw, 'prompt %r flags %r' % (good, now[:4]))
    # In raw mode Ctrl-C is a byte for the board (a KeyboardInterrupt), not a signal.
    b.send(b'while True: pass\r\r')
    b.expect(b'... ')
    time.sleep(0.3)
    b.send(b'\x03')
    seen = b.expect(b'>>> ')
    report('terminal_ctrl_c_is_a_byte', seen is not None and b'KeyboardInterrupt' in seen
           and b.proc.poll() is None, repr(seen))
    # Ctrl-] r resets: the restarted board takes the terminal over in raw mode again.
    b.send(b'\x1dr')
    seen = b.expect(boardpty.PRESS_ANY_KEY, 15)
    b.send(b'\r')
    seen = seen and b.expect(b'>>> ', 15)
    report('terminal_raw_after_reset', seen is not None and b'Zarnic' in seen
           and not termios.tcgetattr(b.slave)[3] & termios.ECHO, repr(seen))
    b.send(b'\x1dq')
    rc = b.finish()
    report('terminal_restored_after_escape_q', rc == 0 and termios_of(b.slave) == before,
           'status %r' % rc)
    os.close(b.slave)
    os.close(b.out_fd)

    # SIGTERM powers off; a crash signal kills the board, and both restore the terminal.
    for sig, name, want in ((signal.SIGTERM, 'sigterm', 0), (signal.SIGHUP, 'sighup', 0),
                            (signal.SIGSEGV, 'crash_signal', -signal.SIGSEGV)):
        b, before = on_terminal()
        b.expect(b'>>> ')
        b.proc.send_signal(sig)
        rc = b.finish()
        report('terminal_restored_after_' + name, rc == want and termios_of(b.slave) == before,
               'status %r' % rc)
        os.close(b.slave)
        os.close(b.out_fd)


def check_help():
    out = subprocess.run([ZARNIC, '--help'], stdout=subprocess.PIPE).stdout
    report('help_names_escape_keys', b'Ctrl-]' in out and b'powers it off' in out, repr(out))


def main():
    check_one_shot()
    check_interactive()
    check_terminal()
    check_help()
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
