#!/usr/bin/env python3
"""The board's start-up and run loop through a pseudo-terminal, as a person at a terminal sees
it: the first boot on a blank drive file (the default files, code.py's output, boot_out.txt),
the prompt after the program (a key enters the REPL and is not passed on; Ctrl-D runs the
program again), run reasons, supervisor.reload and set_next_code_file, boot.py's captured
output (rewritten only when it changed), a program that raises (traceback, LED blinks in the
pin trace, the traceback kept for the next run), safe mode by a double reset and by request
(its explanation, safemode.py), and the heap and Python-stack sizes from settings.toml. After
every scenario fsck.fat -n finds the drive clean. One PASS/FAIL line per case.
"""
import hashlib
import os
import re
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, 'helpers'))
sys.path.insert(0, HERE)
import boardpty  # noqa: E402
from boardpty import Board, PRESS_ANY_KEY, PROMPT, SOFT_REBOOT  # noqa: E402
import pins_vcd  # noqa: E402  (its VCD reader)

report = boardpty.Reporter('run_loop')

VERSION_LINE = re.compile(rb'^Zarnic \S+ on \S+; APARD32690 with max32690$')
UID_LINE = re.compile(rb'^UID:[0-9A-F]{24}$')
RR = 'supervisor.RunReason.'


def drive_clean(name, img):
    clean, text = boardpty.fsck_clean(img)
    report(name + '.fsck_clean', clean, text)


def check_first_boot(tmp):
    img = os.path.join(tmp, 'blank.img')  # no file yet: made and formatted on first use
    b = Board(img)
    try:
        seen = b.waiting(20)
        report('first_boot.hello_world', seen is not None
               and b'code.py output:\r\nHello World!\r\n' in seen, repr(seen))
        # A key at the prompt enters the REPL; the key itself goes nowhere.
        b.type(b'x')
        banner = b.expect(PROMPT)
        got = b.repl('print(7)')
        report('first_boot.key_enters_repl', banner is not None and b'with max32690' in banner
               and got == '7', repr((banner, got)))
    finally:
        b.close()
    _, listing = boardpty.drive_tool(img, 'ls', '/')
    names = sorted(line.split()[-1] for line in listing.decode().splitlines() if line.strip())
    report('first_boot.default_files', names == sorted([
        '.Trash-1000', '.Trashes', '.fseventsd/', '.metadata_never_index', 'boot_out.txt',
        'code.py', 'lib/', 'settings.toml']), repr(names))
    report('first_boot.code_py', boardpty.get(img, '/code.py') == b'print("Hello World!")\n')
    text = boardpty.get(img, '/boot_out.txt') or b''
    lines = text.split(b'\r\n')
    report('first_boot.boot_out_lines', len(lines) == 4 and VERSION_LINE.match(lines[0])
           and lines[1] == b'Board ID:apard32690' and UID_LINE.match(lines[2])
           and lines[3] == b'', repr(text))
    drive_clean('first_boot', img)


def check_run_reasons(tmp):
    img = os.path.join(tmp, 'reasons.img')
    boardpty.make_drive(img, {'/code.py': 'import supervisor\n'
                                          'print("RR", supervisor.runtime.run_reason)\n'})
    b = Board(img)
    try:
        seen = b.waiting()
        report('run_reason.startup', seen is not None and ('RR ' + RR + 'STARTUP').encode() in seen,
               repr(seen))
        # Ctrl-D at the prompt runs the program again.
        b.type(b'\x04')
        seen = b.waiting()
        report('run_reason.ctrl_d_at_prompt', seen is not None and seen.startswith(SOFT_REBOOT)
               and ('RR ' + RR + 'REPL_RELOAD').encode() in seen, repr(seen))
        # Ctrl-D in the REPL: soft reboot, the program again.
        b.type(b'\r')
        b.expect(PROMPT)
        b.type(b'\x04')
        seen = b.waiting()
        report('run_reason.ctrl_d_in_repl', seen is not None and SOFT_REBOOT in seen
               and ('RR ' + RR + 'REPL_RELOAD').encode() in seen, repr(seen))
        # supervisor.reload() typed at the REPL ends the console like Ctrl-D: a run after the
        # console is a REPL reload (a program's own reload is SUPERVISOR_RELOAD, below).
        b.type(b'\r')
        b.expect(PROMPT)
        b.type(b'import supervisor; supervisor.reload()\r')
        seen = b.waiting()
        report('run_reason.reload_typed_at_repl', seen is not None and SOFT_REBOOT in seen
               and ('RR ' + RR + 'REPL_RELOAD').encode() in seen, repr(seen))
        b.type(b'\r')
        b.expect(PROMPT)
        got = b.repl('import supervisor; supervisor.set_next_code_file("missing.py")')
        report('next_code.missing_file_refused', got is not None and 'ValueError' in got,
               repr(got))
    finally:
        b.close()
    drive_clean('run_reason', img)


def check_next_code(tmp):
    img = os.path.join(tmp, 'next.img')
    boardpty.make_drive(img, {
        '/code.py': 'import supervisor\n'
                    'print("CODE", supervisor.runtime.run_reason)\n'
                    'if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n'
                    '    supervisor.set_next_code_file("other.py")\n'
                    '    supervisor.reload()\n',
        '/other.py': 'import supervisor\nprint("OTHER", supervisor.runtime.run_reason)\n',
        '/lib/w.py': 'import os\nprint("WDIR", os.getcwd())\n',
    })
    b = Board(img)
    try:
        # The new configuration runs at the reload the program asked for...
        seen = b.waiting()
        report('next_code.runs_after_reload', seen is not None
               and ('CODE ' + RR + 'STARTUP').encode() in seen
               and ('OTHER ' + RR + 'SUPERVISOR_RELOAD').encode() in seen
               and seen.count(PRESS_ANY_KEY) == 1, repr(seen))
        # ...but not at the next one: it was not sticky.
        b.type(b'\x04')
        seen = b.waiting()
        report('next_code.not_sticky', seen is not None and b'CODE ' in seen
               and b'OTHER' not in seen, repr(seen))
        # Sticky on success, with a working directory: runs at every reload after a normal end.
        b.type(b'\r')
        b.expect(PROMPT)
        got = b.repl('import supervisor; supervisor.set_next_code_file("/lib/w.py", '
                     'working_directory="/lib", sticky_on_success=True)')
        b.type(b'\x04')
        first = b.waiting()
        b.type(b'\x04')
        second = b.waiting()
        report('next_code.sticky_with_working_directory',
               first is not None and second is not None
               and b'/lib/w.py output:\r\nWDIR /lib\r\n' in first and b'WDIR /lib' in second
               and b'CODE' not in first + second, repr((got, first, second)))
        # None with no options clears it.
        b.type(b'\r')
        b.expect(PROMPT)
        b.type(b'import supervisor; supervisor.set_next_code_file(None)\r')
        b.expect(PROMPT)
        b.type(b'\x04')
        seen = b.waiting()
        report('next_code.cleared', seen is not None and b'CODE ' in seen and b'WDIR' not in seen,
               repr(seen))
    finally:
        b.close()
    drive_clean('next_code', img)


def check_program_names(tmp):
    cases = [
        # name, files on the drive (a name ending in / is a directory), what runs
        ('code_txt_first', {'/code.txt': 'print("RAN code.txt")\n',
                            '/code.py': 'print("RAN code.py")\n'}, 'code.txt'),
        ('main_py_without_code', {'/main.py': 'print("RAN main.py")\n',
                                  '/main.txt': 'print("RAN main.txt")\n'}, 'main.py'),
        ('directory_skipped', {'/code.py/': None, '/main.txt': 'print("RAN main.txt")\n'},
         'main.txt'),
        ('doubled_extension', {'/code.py.txt': 'print("RAN code.py.txt")\n'}, 'code.py.txt'),
    ]
    for name, files, runs in cases:
        img = os.path.join(tmp, 'names-%s.img' % name)
        boardpty.make_drive(img, {p: c for p, c in files.items() if c is not None})
        for p in files:
            if files[p] is None:
                boardpty.drive_tool(img, 'mkdir', p.rstrip('/'))
        seen = boot_once(img) or b''
        ran = re.findall(rb'RAN (\S+)', seen)
        notice = b'two extensions' in seen
        report('program_name.' + name, ran == [runs.encode()]
               and (runs + ' output:').encode() in seen
               and notice == (name == 'doubled_extension'), repr(seen))
        drive_clean('program_name.' + name, img)


def digest(img):
    with open(img, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def boot_once(img):
    b = Board(img)
    try:
        return b.waiting()
    finally:
        b.close()


def check_boot_py(tmp):
    img = os.path.join(tmp, 'boot.img')
    boardpty.make_drive(img, {'/boot.py': 'print("boot says hi")\n',
                              '/code.py': 'print("code runs")\n'})
    seen = boot_once(img)
    text = boardpty.get(img, '/boot_out.txt') or b''
    report('boot_py.output_captured', seen is not None
           and b'boot.py output:\r\nboot says hi\r\n' in seen
           and text.endswith(b'boot.py output:\r\nboot says hi\r\n')
           and text.startswith(b'Zarnic ') and b'code runs' not in text, repr(text))
    # The same output again: the drive is not written at all.
    before = digest(img)
    seen = boot_once(img)
    report('boot_py.unchanged_not_rewritten', seen is not None and b'boot says hi' in seen
           and digest(img) == before, repr(seen))
    # Different output: rewritten.
    boardpty.put(img, '/boot.py', 'print("boot says bye")\n')
    boot_once(img)
    text = boardpty.get(img, '/boot_out.txt') or b''
    report('boot_py.changed_rewritten', text.endswith(b'boot says bye\r\n')
           and b'boot says hi' not in text, repr(text))
    # Too long: cut to the limit, with the notice and a newline at the end.
    boardpty.put(img, '/boot.py', 'print("x" * 700)\n')
    boot_once(img)
    text = boardpty.get(img, '/boot_out.txt') or b''
    report('boot_py.truncated_at_limit', len(text) == 512
           and text.endswith(b'x[output truncated: too long]\n'), repr(text[-60:]))
    drive_clean('boot_py', img)


def led_pulses(vcd):
    """The status LED's blinks (100 ms on) in a pin trace, as (rise, fall) in microseconds."""
    _, _, _, changes, _ = pins_vcd.parse_vcd(vcd)
    pulses = pins_vcd.on_pulses(pins_vcd.edges_of(changes, 'P2_1'))
    return [(r, f) for r, f in pulses if 60000 <= f - r < 250000]


def check_exceptions(tmp):
    cases = [
        # name, code.py, blinks after it
        ('normal_end', 'print("fine")\n', 1),
        ('keyboard_interrupt', 'raise KeyboardInterrupt\n', 1),
        ('exception', 'def f():\n    raise ValueError("boom")\nf()\n', 2),
    ]
    for name, code, blinks in cases:
        img = os.path.join(tmp, 'exc-%s.img' % name)
        vcd = os.path.join(tmp, 'exc-%s.vcd' % name)
        boardpty.make_drive(img, {'/code.py': code})
        b = Board(img, ['--vcd', vcd])
        try:
            seen = b.waiting()
            time.sleep(1.5)  # the blinks of the pattern's first period
            if name == 'exception':
                report('exception.traceback_shown', seen is not None
                       and b'Traceback (most recent call last):\r\n' in seen
                       and b'  File "code.py", line 2, in f\r\n' in seen
                       and b'ValueError: boom\r\n' in seen, repr(seen))
                b.type(b'\r')
                b.expect(PROMPT)
                got = b.repl('import supervisor; print(supervisor.get_previous_traceback())')
                report('exception.traceback_kept', got is not None
                       and got.startswith('Traceback (most recent call last):')
                       and 'File "code.py", line 3, in <module>' in got
                       and got.rstrip().endswith('ValueError: boom'), repr(got))
        finally:
            b.close()
        pulses = led_pulses(vcd)
        gaps = [r2 - r1 for (r1, _), (r2, _) in zip(pulses, pulses[1:])]
        report('led.%s_blinks_%d' % (name, blinks), len(pulses) == blinks
               and all(300000 <= g < 700000 for g in gaps), repr(pulses))
        drive_clean('exceptions.' + name, img)


def check_safe_mode(tmp):
    img = os.path.join(tmp, 'safe.img')
    boardpty.make_drive(img, {'/code.py': 'print("CODE RAN")\n',
                              '/safemode.py': 'import supervisor\n'
                                              'print("SAFEMODE RAN", supervisor.runtime.'
                                              'safe_mode_reason)\n'}, safe_mode_delay=2)
    b = Board(img)
    try:
        seen = b.waiting()
        good = seen is not None and b'CODE RAN' in seen
        # Reset, and reset again while the restarted board waits in its start-up window.
        mark = len(b.raw)
        b.type(b'\x1dr')
        deadline = time.monotonic() + 15
        while boardpty.LINE_CLEAR not in b.raw[mark:] and time.monotonic() < deadline:
            b.pump(0.1)
        time.sleep(0.3)
        b.type(b'\x1dr')
        seen = b.waiting(20)
        report('safe_mode.double_reset', good and seen is not None
               and b'The reset button was pressed during start-up.' in seen
               and b'Safe mode: the saved code is not run.' in seen
               and b'CODE RAN' not in seen and b'SAFEMODE RAN' not in seen, repr(seen))
        b.type(b'\r')
        b.expect(PROMPT)
        got = b.repl('import supervisor; print(supervisor.runtime.safe_mode_reason)')
        report('safe_mode.reason_user', got == 'supervisor.SafeModeReason.USER', repr(got))
        # Safe mode asked for by a program: safemode.py runs.
        b.type(b'import microcontroller; microcontroller.on_next_reset('
               b'microcontroller.RunMode.SAFE_MODE); microcontroller.reset()\r')
        seen = b.waiting(20)
        report('safe_mode.programmatic_runs_safemode_py', seen is not None
               and b'safemode.py output:\r\nSAFEMODE RAN supervisor.SafeModeReason.PROGRAMMATIC'
               in seen and b'CODE RAN' not in seen
               and b'A program asked for safe mode' in seen, repr(seen))
        # One reset after the window: a normal start again.
        b.type(b'\x1dr')
        seen = b.waiting(20)
        report('safe_mode.left_by_reset', seen is not None and b'CODE RAN' in seen
               and b'safe mode' not in seen, repr(seen))
    finally:
        b.close()
    drive_clean('safe_mode', img)


MEMORY_PROBE = '''
def depth(n):
    try:
        return depth(n + 1)
    except RuntimeError:
        return n
try:
    big = bytearray(80000)
    fits = True
except MemoryError:
    fits = False
big = None
print("MEM", depth(0), fits)
'''


def check_memory_settings(tmp):
    # A 128 KiB port heap: an 80000-byte object fits in a new heap area beside the default
    # 8 KiB first area, not beside a 64 KiB one; a 8 KiB Python stack holds deeper calls.
    results = {}
    for name, settings in (('default', ''), ('set', 'ZARNIC_HEAP_START_SIZE = 65536\n'
                                                     'ZARNIC_PYSTACK_SIZE = 8192\n')):
        img = os.path.join(tmp, 'mem-%s.img' % name)
        boardpty.make_drive(img, {'/code.py': MEMORY_PROBE,
                                  '/settings.toml': 'ZARNIC_SAFE_MODE_DELAY = 0\n' + settings})
        b = Board(img, ['--heap-size', '131072'])
        try:
            seen = b.waiting() or b''
        finally:
            b.close()
        m = re.search(rb'MEM (\d+) (True|False)', seen)
        results[name] = (int(m.group(1)), m.group(2) == b'True') if m else None
        drive_clean('memory.' + name, img)
    d, s = results['default'], results['set']
    report('settings.pystack_size', d is not None and s is not None and s[0] > 3 * d[0],
           repr(results))
    report('settings.heap_start_size', d is not None and s is not None and d[1] and not s[1],
           repr(results))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        check_first_boot(tmp)
        check_run_reasons(tmp)
        check_next_code(tmp)
        check_boot_py(tmp)
        check_program_names(tmp)
        check_exceptions(tmp)
        check_safe_mode(tmp)
        check_memory_settings(tmp)
    report.exit()


if __name__ == '__main__':
    main()
