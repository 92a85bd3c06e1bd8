#!/usr/bin/env python3
"""The interactive console of the simulated board, driven byte by byte through a
pseudo-terminal (`zarnic` in board mode with its console on the terminal): the friendly REPL
(banner, prompts, values and `_`, automatic indentation and continuation lines, the line
editor's keys, history, Tab completion, paste mode, Ctrl-B, Ctrl-C, Ctrl-D), input() and
sys.stdin, the raw REPL and raw paste with their exact reply bytes and flow control, and bad
input (random bytes, cut-off escape sequences, over-long lines) after which the console still
answers. Runs $ZARNIC_BUILD/zarnic. One PASS/FAIL line per case.
"""
import os
import pty
import random
import re
import select
import subprocess
import sys
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

BANNER = re.compile(rb'\r\nZarnic \S+ on \S+; APARD32690 with max32690\r\n>>> ')
RAW_BANNER = b'raw REPL; CTRL-B to exit\r\n'
SOFT_REBOOT = b'\r\nsoft reboot\r\n'
# After a soft reboot code.py runs again, then the board waits for a key.
PRESS_ANY_KEY = b'Press any key to enter the REPL. Use CTRL-D to reload.'
# The status bar (the terminal's title) is written at console changes; the cases compare the
# console's own bytes.
TITLE = re.compile(rb'\x1b\]0;.*?\x1b\\', re.S)

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS repl_console.%s' % name)
    else:
        ok = False
        print('FAIL repl_console.%s: %s' % (name, detail))
    sys.stdout.flush()


class Board:
    """zarnic in board mode with its console on a new pseudo-terminal."""

    def __init__(self):
        self.fd, slave = pty.openpty()
        self.proc = subprocess.Popen([ZARNIC], stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(slave)
        self.out = b''  # received and not yet taken by expect()
        os.write(self.fd, b'\r')  # the key that enters the REPL once code.py has run
        self.started = self.expect(b'>>> ', 20)

    def pump(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b''
        if not chunk:
            time.sleep(timeout)
            return False
        self.out += chunk
        return True

    def expect(self, token, timeout=10):
        """What arrives up to and including token (titles removed), or None."""
        deadline = time.monotonic() + timeout
        while True:
            plain = TITLE.sub(b'', self.out)
            if token in plain and not plain.endswith(b'\x1b'):
                at = plain.index(token) + len(token)
                self.out = plain[at:]
                return plain[:at]
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.pump(min(left, 0.2))

    def settle(self, quiet=0.3, limit=10):
        """Everything that arrives until the board has been quiet for `quiet` seconds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.pump(quiet):
            pass
        seen, self.out = TITLE.sub(b'', self.out), b''
        return seen

    def type(self, data):
        """Sends data one byte at a time, as a person (or a terminal) would."""
        for i in range(len(data)):
            os.write(self.fd, data[i:i + 1])

    def send(self, data):
        # In pieces, reading the echo between them: a long text written in one go would fill
        # the terminal's buffers both ways (the board blocks echoing, we block writing).
        for i in range(0, len(data), 256):
            if i > 0:
                while self.pump(0):
                    pass
            os.write(self.fd, data[i:i + 256])

    def exchange(self, data, token=b'>>> ', timeout=10):
        self.type(data)
        return self.expect(token, timeout)

    def close(self):
        try:
            os.write(self.fd, b'\x1dq')
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        os.close(self.fd)


def check_table(b, group, cases):
    """cases: (name, bytes typed, exact reply up to the next prompt)."""
    for name, typed, want in cases:
        got = b.exchange(typed, want[-4:] if want.endswith((b'>>> ', b'... ')) else want)
        report('%s.%s' % (group, name), got == want, 'typed %r: want %r got %r'
               % (typed, want, got))


def check_friendly(b):
    report('banner_and_prompt', b.started is not None and BANNER.search(b.started) is not None,
           repr(b.started))
    check_table(b, 'values', [
        ('expression', b'6 * 7\r', b'6 * 7\r\n42\r\n>>> '),
        ('underscore', b'_ + 1\r', b'_ + 1\r\n43\r\n>>> '),
        ('none_prints_nothing', b'None\r', b'None\r\n>>> '),
        ('empty_line', b'\r', b'\r\n>>> '),
        ('cr_lf_is_one_enter', b'7\r\n', b'7\r\n7\r\n>>> '),
        ('lf_alone', b'8\n', b'8\r\n8\r\n>>> '),
        ('error_then_prompt', b'1/0\r', b'1/0\r\nTraceback (most recent call last):\r\n'
         b'  File "<stdin>", line 1, in <module>\r\nZeroDivisionError: division by zero\r\n>>> '),
    ])
    # The CR LF case must not have left a second, empty Enter behind.
    report('values.cr_lf_no_extra_prompt', b.settle() == b'', 'extra output')

    check_table(b, 'indent', [
        # After a colon the next line starts one level in; Backspace takes a level back.
        ('def_line', b'def twice(x):\r', b'def twice(x):\r\n...     '),
        ('body_keeps_level', b'return 2 * x\r', b'return 2 * x\r\n...     '),
        ('backspace_level_then_enter', b'\x7f\r', b'\x08\x08\x08\x08\x1b[K\r\n>>> '),
        ('call', b'twice(21)\r', b'twice(21)\r\n42\r\n>>> '),
        # Without Backspace: Enter on the indented empty line indents again; a second empty
        # line (two lines of only spaces) gets no indentation and the next Enter runs it.
        ('nested', b'for i in range(2):\r', b'for i in range(2):\r\n...     '),
        ('nested_if', b'if i:\r', b'if i:\r\n...         '),
        ('nested_body', b'print(i * 10)\r', b'print(i * 10)\r\n...         '),
        ('blank_1', b'\r', b'\r\n...         '),
        ('blank_2', b'\r', b'\r\n... '),
        ('runs', b'\r', b'\r\n10\r\n>>> '),
        # Text that brings its own indentation replaces the automatic one.
        ('typed_indent', b'if 1:\r', b'if 1:\r\n...     '),
        ('typed_indent_body', b'  y = 3\r', b'\x08\x08\x08 y = 3\r\n... '),
        ('typed_indent_end', b'\r', b'\r\n>>> '),
        ('typed_indent_ran', b'y\r', b'y\r\n3\r\n>>> '),
    ])
    check_table(b, 'continuation', [
        ('open_paren', b'(1 +\r', b'(1 +\r\n... '),
        ('closed', b'2)\r', b'2)\r\n3\r\n>>> '),
        ('triple_quote', b'"""a\r', b'"""a\r\n... '),
        ('triple_quote_more', b'b\r', b'b\r\n... '),
        ('triple_quote_closed', b'c"""\r', b'c"""\r\n\'a\\nb\\nc\'\r\n>>> '),
        ('backslash', b'1 + \\\r', b'1 + \\\r\n... '),
        ('backslash_done', b'2\r', b'2\r\n3\r\n>>> '),
        ('quote_in_string', b'"it\'s (" + \'"\'\r', b'"it\'s (" + \'"\'\r\n\'it\\\'s ("\'\r\n>>> '),
        ('ctrl_c_drops_block', b'if 1:\rprint("no")\r\x03', b'if 1:\r\n...     print("no")\r\n'
         b'...     \r\n>>> '),
        # Ctrl-D on an empty continuation line runs what there is.
        ('ctrl_d_runs_block', b'if 1:\rprint(5)\r\x7f\x04', b'if 1:\r\n...     print(5)\r\n'
         b'...     \x08\x08\x08\x08\x1b[K5\r\n>>> '),
        ('ctrl_d_runs_incomplete', b'(1,\r\x04', b'(1,\r\n... Traceback (most recent call '
         b'last):\r\n  File "<stdin>", line 2\r\nSyntaxError: invalid syntax\r\n>>> '),
    ])

    check_table(b, 'editing', [
        # Left, then insertion in the middle: the rest of the line is redrawn.
        ('insert_middle', b'123\x1b[DX', b'123\x08X3\x08'),
        ('backspace_middle', b'\x7f', b'\x08\x1b[K3\x08'),
        ('cancel', b'\x03', b'\r\n>>> '),
    ])
    cases = [
        # (name, keys, value printed): each edits towards a line whose value shows the result.
        ('home_right_insert', b'pint(7)\x1b[H\x1b[Cr\r', b'7'),
        ('ctrl_a_ctrl_e', b'2 * 5\x01-\x05 + 1\r', b'-9'),
        ('end_keys', b'1 + 1\x1b[H\x1b[F0\r', b'11'),
        ('end_tilde_and_o', b'3\x1b[1~1\x1bOF2\x1bOH9\x1b[4~0\r', b'91320'),
        ('delete_key', b'12345\x1b[D\x1b[D\x1b[3~\r', b'1235'),
        ('backspace_utf8', b"len('\xc3\xa9\xc3\xa9\x7f')\r", b'1'),
        ('left_over_utf8', b"'\xc3\xa9\xe2\x82\xac'\x1b[D\x1b[D\x1b[Dx\r",
         "'x\u00e9\u20ac'".encode()),
        ('ctrl_b_d_ignored_in_line', b'4\x02\x04 + 4\r', b'8'),
        ('unknown_keys_swallowed', b'5\x1b[15~\x1b[1;5C\x1bx\r', b'5'),
        ('indent_backspace_four', b'    \x7f9\r', b'9'),
    ]
    for name, keys, value in cases:
        b.type(keys)
        seen = b.expect(b'>>> ')
        report('editing.' + name, seen is not None and seen.endswith(b'\r\n' + value + b'\r\n>>> '),
               repr(seen))
    # Ctrl-L clears the screen and shows the prompt and the line again.
    seen = b.exchange(b'12\x1b[D\x0c', b'\x1b[;H\x1b[2J>>> 12\x08')
    b.type(b'\r')
    b.expect(b'>>> ')
    report('editing.ctrl_l_redraws', seen is not None, repr(b.out))

    # History: the last 8 distinct lines, newest first; Up past the oldest stays there and
    # Down walks back to an empty line.
    for i in range(1, 11):
        b.exchange(b'%d\r' % (100 + i))
    b.exchange(b'110\r')  # the same as the newest: not stored twice
    seen = b.exchange(b'\x1b[A', b'110')
    report('history.up_recalls_newest', seen == b'110', repr(seen))
    b.type(b'\x1b[A' * 8)
    b.settle()
    seen = b.exchange(b'\r')
    report('history.nine_ups_reach_the_eighth',
           seen is not None and seen.endswith(b'\r\n103\r\n>>> '), repr(seen))
    b.type(b'\x1b[A\x1b[A\x1b[B\x1b[B')
    b.settle()
    seen = b.exchange(b'\x1b[B7\r')
    report('history.down_back_to_empty', seen is not None and seen.endswith(b'\r\n7\r\n>>> '),
           repr(seen))

    # Tab completion: a module attribute, a common prefix, a listing, "import ".
    b.exchange(b'import sys\r')
    check_table(b, 'completion', [
        ('attribute', b'sys.maxs\t\r', b'sys.maxsize\r\n2147483647\r\n>>> '),
        ('common_prefix', b'sys.ver\t\x03', b'sys.version\r\n>>> '),
        ('list', b'sys.std\t', b'sys.std\r\nstderr          stdin           stdout\r\n>>> sys.std'),
    ])
    b.type(b'\x03')
    b.expect(b'>>> ')
    check_table(b, 'completion', [
        ('import_word', b'impo\t', b'import '),
        ('import_module', b'su\t\x03', b'supervisor\r\n>>> '),
        ('nothing_to_add', b'zzq\t\x03', b'zzq\r\n>>> '),
        ('tab_after_space_indents', b'x = \t1\r', b'x =     1\r\n>>> '),
        ('define_name', b'my_long_name = 5\r', b'my_long_name = 5\r\n>>> '),
        ('name_in_main', b'my_lo\t\r', b'my_long_name\r\n5\r\n>>> '),
    ])

    # Paste mode keeps a block exactly as pasted: with a blank line inside the function,
    # typing it would end the definition early.
    check_table(b, 'paste', [
        ('enter', b'\x05', b'\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== '),
        ('echo', b'def g():\r    x = 1\r\r    return x + 1\r',
         b'def g():\r\n===     x = 1\r\n=== \r\n===     return x + 1\r\n=== '),
        ('finish', b'\x04', b'\r\n>>> '),
        ('ran', b'g()\r', b'g()\r\n2\r\n>>> '),
        ('cancel', b'\x05print("dropped")\r\x03', b'\r\npaste mode; Ctrl-C to cancel, Ctrl-D to '
         b'finish\r\n=== print("dropped")\r\n=== \r\n>>> '),
    ])
    seen = b.exchange(b'while True: pass\r\r', b'\r\n... \r\n')
    b.settle(0.3)
    b.send(b'\x03')
    seen = b.expect(b'>>> ')
    report('ctrl_c_interrupts_loop', seen is not None and seen.endswith(
        b'KeyboardInterrupt: \r\n>>> ') and b'Traceback' in seen, repr(seen))

    # input() and sys.stdin read through the same console.
    check_table(b, 'input', [
        ('prompt', b'n = input("? ")\r', b'n = input("? ")\r\n? '),
        ('line', b'he\x7fello\r', b'he\x08\x1b[Kello\r\n>>> '),
        ('value', b'n\r', b"n\r\n'hello'\r\n>>> "),
    ])
    b.type(b'input()\r')
    b.expect(b'input()\r\n')
    b.send(b'\x03')
    seen = b.expect(b'>>> ')
    report('input.ctrl_c_raises', seen is not None and b'KeyboardInterrupt' in seen, repr(seen))
    b.type(b'c = sys.stdin.read(3)\r')
    b.expect(b'\r\n')
    b.type(b'xy\r')
    b.expect(b'>>> ')
    seen = b.exchange(b'c\r')
    report('input.sys_stdin_unechoed', seen == b"c\r\n'xy\\n'\r\n>>> ", repr(seen))

    # Ctrl-B: the banner again, same interpreter.
    seen = b.exchange(b'\x02')
    report('ctrl_b_banner', seen is not None and BANNER.fullmatch(seen[2:]) is not None
           and seen.startswith(b'\r\n'), repr(seen))
    seen = b.exchange(b'g()\r')
    report('ctrl_b_keeps_names', seen == b'g()\r\n2\r\n>>> ', repr(seen))

    # Ctrl-D: soft reboot into a new interpreter, with no names and no history. code.py runs
    # again first; a key at its prompt enters the new REPL.
    seen = b.exchange(b'\x04', PRESS_ANY_KEY)
    seen2 = b.exchange(b'\r')
    report('ctrl_d_soft_reboot', seen is not None and seen.startswith(b'\r\n' + SOFT_REBOOT)
           and seen2 is not None and BANNER.search(seen2) is not None, repr((seen, seen2)))
    seen = b.exchange(b'\x1b[A"g" in globals()\r')
    report('soft_reboot_fresh', seen == b'"g" in globals()\r\nFalse\r\n>>> ', repr(seen))
    seen = b.exchange(b'import sys; sys.exit(3)\r', PRESS_ANY_KEY)
    b.exchange(b'\r')
    report('sys_exit_soft_reboots', seen is not None and seen.startswith(
        b'import sys; sys.exit(3)\r\n' + SOFT_REBOOT), repr(seen))
    seen = b.exchange(b'raise SystemExit("bye")\r', PRESS_ANY_KEY)
    b.exchange(b'\r')
    report('system_exit_text', seen is not None and seen.startswith(
        b'raise SystemExit("bye")\r\nbye\r\n' + SOFT_REBOOT), repr(seen))


def check_raw(b):
    seen = b.exchange(b'\x01', b'>')
    report('raw.enter', seen == b'\r\n' + RAW_BANNER + b'>', repr(seen))
    check_table(b, 'raw', [
        ('program', b'x = 6\nprint(x * 7)\x04', b'OK42\r\n\x04\x04>'),
        ('state_kept', b'print(x)\x04', b'OK6\r\n\x04\x04>'),
        ('error', b'1/0\x04', b'OK\x04Traceback (most recent call last):\r\n  File "<stdin>", '
         b'line 1, in <module>\r\nZeroDivisionError: division by zero\r\n\x04>'),
        ('syntax_error', b'x = = 1\x04', b'OK\x04Traceback (most recent call last):\r\n  File '
         b'"<stdin>", line 1\r\nSyntaxError: invalid syntax\r\n\x04>'),
        ('ctrl_c_clears', b'print(1)\x03print(2)\x04', b'OK2\r\n\x04\x04>'),
        ('ctrl_a_restarts', b'print(1)\x01', RAW_BANNER + b'>'),
        ('after_restart', b'print(3)\x04', b'OK3\r\n\x04\x04>'),
        ('raw_paste_refused', b'\x05B\x01', b'R\x00>'),
        ('after_refusal', b'print(4)\x04', b'OK4\r\n\x04\x04>'),
    ])
    b.type(b'while True: pass\x04')
    b.expect(b'OK')
    b.settle(0.3)
    b.send(b'\x03')
    seen = b.expect(b'\x04>')
    report('raw.ctrl_c_interrupts', seen is not None and seen.startswith(b'\x04Traceback')
           and b'KeyboardInterrupt' in seen, repr(seen))

    # Raw paste: the window is 128 bytes; after each window the board grants another with
    # 0x01. A program of many windows, sent never beyond what was granted.
    seen = b.exchange(b'\x05A\x01', b'R\x01\x80\x00\x01')
    report('raw_paste.handshake', seen == b'R\x01\x80\x00\x01', repr(seen))
    program = b''.join(b'v%d = %d\n' % (i, i * i) for i in range(300))
    program += b'print(v299)\n'
    program += b'print("total", len([k for k in globals() if k.startswith("v")]))\n'
    grants, stray, reply = paste_with_window(b, program, 128)
    report('raw_paste.flow_control', grants == len(program) // 128 and not stray,
           'grants %d for %d bytes, stray %r' % (grants, len(program), stray))
    report('raw_paste.output', reply == b'\x0489401\r\ntotal 300\r\n\x04\x04>', repr(reply))

    # A syntax error stops the reading early: 0x04 at once, the rest is dropped up to the
    # sender's Ctrl-D, then the error.
    b.exchange(b'\x05A\x01', b'R\x01\x80\x00\x01')
    grants, stray, reply = paste_with_window(b, b'x = = 1\n' + b'y = 2\n' * 200, 128)
    report('raw_paste.early_stop', stray == b'\x04' and reply is not None
           and reply.startswith(b'\x04Traceback') and b'SyntaxError' in reply
           and reply.endswith(b'\x04>'), 'stray %r reply %r' % (stray, reply))
    # Ctrl-C while pasting: the program is dropped with a KeyboardInterrupt.
    b.exchange(b'\x05A\x01', b'R\x01\x80\x00\x01')
    b.send(b'print("never")\n\x03')
    seen = b.expect(b'\x04>')
    report('raw_paste.ctrl_c', seen == b'\x04\x04KeyboardInterrupt: \r\n\x04>', repr(seen))

    # Ctrl-D on an empty buffer: soft reboot, and the console stays raw.
    seen = b.exchange(b'\x04', b'>')
    report('raw.soft_reboot', seen == b'OK\r\n' + SOFT_REBOOT + RAW_BANNER + b'>', repr(seen))
    seen = b.exchange(b'print("x" in globals())\x04', b'\x04>')
    report('raw.soft_reboot_fresh', seen == b'OKFalse\r\n\x04\x04>', repr(seen))
    # Ctrl-B: back to the friendly REPL.
    seen = b.exchange(b'\x02')
    report('raw.ctrl_b_friendly', seen is not None and seen.startswith(b'\r\n')
           and BANNER.search(seen) is not None, repr(seen))


def paste_with_window(b, program, window):
    """Sends program as a raw-paste sender must: at most `window` bytes beyond the last grant.
    Returns (grants seen, other bytes before the end acknowledgement, the reply after it)."""
    remain, pos, grants, stray = window, 0, 0, b''
    stopped = False
    while pos < len(program) and not stopped:
        if remain == 0:
            if not b.pump(10):
                return grants, stray + b'<no grant>', None
        for ch in b.out:
            if ch == 1:
                grants += 1
                remain += window
            else:
                stray += bytes([ch])
                stopped = stopped or ch == 4
        b.out = b''
        n = min(remain, len(program) - pos)
        if n and not stopped:
            b.send(program[pos:pos + n])
            pos += n
            remain -= n
    b.send(b'\x04')
    reply = b.expect(b'\x04>', 20)
    if reply is not None:
        grants += reply.count(b'\x01')  # grants for the last windows, before the acknowledgement
        reply = reply.replace(b'\x01', b'')
    return grants, stray, reply


def check_bad_input(b):
    """Random bytes, escape sequences cut off and over-long lines never wedge the console."""
    rng = random.Random(20270103)
    # Every byte but Ctrl-] (the simulated board's own escape prefix).
    alphabet = bytes(c for c in range(256) if c != 0x1D)
    pieces = [b'\x1b', b'\x1b[', b'\x1b[1', b'\x1b[9', b'\x1bO', b'\x1b[99999999~', b'\x1b[1;5',
              b'\xc3', b'\xe2\x82', b'\xf0\x9f\x90', b'\x80\x80', b'\t', b'\x05', b'\x01']
    recover = b'\x03\x04\x03\x02\x03'
    for round_ in range(12):
        junk = b''.join(rng.choice(pieces) if rng.random() < 0.3 else
                        bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 40)))
                        for _ in range(rng.randint(5, 30)))
        b.send(junk)
        b.settle(0.2, 20)
        b.send(recover)
        b.settle(0.3, 20)
        seen = b.exchange(b'\x03print(7 * 11)\r', b'77\r\n>>> ', 20)
        if seen is None:
            report('bad_input.random_bytes', False, 'round %d junk %r' % (round_, junk))
            return
    report('bad_input.random_bytes', b.proc.poll() is None)
    # Over-long lines: at the friendly prompt and in the raw REPL.
    b.send(b'x = "' + b'a' * 30000 + b'"\r')
    seen = b.expect(b'>>> ', 60)
    seen2 = b.exchange(b'len(x)\r', b'>>> ', 20)
    report('bad_input.long_line', seen is not None and seen2 is not None
           and seen2.endswith(b'30000\r\n>>> '), repr(seen2))
    b.exchange(b'\x01', b'>')
    b.send(b'y = 0\n' + b'y += 1\n' * 4000 + b'print(y)\x04')
    seen = b.expect(b'\x04>', 60)
    seen2 = b.exchange(b'\x02')
    report('bad_input.long_raw_program', seen == b'OK4000\r\n\x04\x04>' and seen2 is not None,
           repr(seen))
    # Cut-off escape sequences and lone UTF-8 bytes: the next byte ends them (NUL is
    # otherwise ignored), nothing stray is drawn and the line is intact.
    bad = []
    for junk in (b'\x1b', b'\x1b[', b'\x1b[2', b'\x1b[12;', b'\x1bO', b'\xc3', b'\xe2\x82',
                 b'\x9f', b'\xff'):
        seen = b.exchange(b'1' + junk + b'\x00\r')
        if seen != b'1\r\n1\r\n>>> ':
            bad.append((junk, seen))
    report('bad_input.partial_sequences', not bad, repr(bad))


def main():
    b = Board()
    try:
        if b.started is None:
            report('board_starts', False, 'no prompt')
        else:
            check_friendly(b)
            check_raw(b)
            check_bad_input(b)
    finally:
        b.close()
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
