#!/usr/bin/env python3
"""The pin trace and the button: `zarnic --vcd FILE` records a program blinking LED0 (edges,
their order and spacing on the board's clock), sigrok-cli reads the same edges from the file
where it is installed, the booting board's status LED blinks in the trace before and after a
reset, and `--press S2@MS:LEN` holds the button for a program that polls it.
Runs $ZARNIC_BUILD/zarnic on fixtures written to a temporary folder. One PASS/FAIL line per
case.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

PINS = (['P0_%d' % i for i in range(32)] + ['P1_%d' % i for i in range(32)] +
        ['P2_%d' % i for i in range(32)] + ['P3_%d' % i for i in range(10)] + ['P4_0', 'P4_1'])

BLINKS = 5
HALF_PERIOD_US = 20000
BLINK = '''
import board, digitalio, microcontroller
led = digitalio.DigitalInOut(board.LED0)
led.switch_to_output(False)
for i in range(%d):
    led.value = True
    microcontroller.delay_us(%d)
    led.value = False
    microcontroller.delay_us(%d)
print('blinked')
''' % (BLINKS, HALF_PERIOD_US, HALF_PERIOD_US)

# Polls the button (pulled up, low while pressed) every millisecond and reports the number of
# polls until it went low and until it came up again.
POLL_S2 = '''
import board, digitalio, microcontroller
b = digitalio.DigitalInOut(board.S2)
b.switch_to_input(pull=digitalio.Pull.UP)
print('idle', b.value)
n = 0
while b.value and n < 20000:
    microcontroller.delay_us(1000)
    n += 1
down = n
while not b.value and n < 20000:
    microcontroller.delay_us(1000)
    n += 1
print('down', down, 'up', n)
'''

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS pins_vcd.%s' % name)
    else:
        ok = False
        print('FAIL pins_vcd.%s: %s' % (name, detail))


def run(args, cwd):
    try:
        proc = subprocess.run([ZARNIC] + args, cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        return -1, '', '<timeout>'
    return proc.returncode, proc.stdout.decode(errors='replace'), proc.stderr.decode(
        errors='replace')


def parse_vcd(path):
    """Returns (timescale, {name: id}, initial {name: level}, [(t, name, level)], end time),
    times in whole microseconds (the trace counts nanoseconds)."""
    words = open(path).read().split()
    ids = {}
    timescale = None
    k = 0
    while k < len(words):
        w = words[k]
        if w == '$var':
            # $var wire 1 ID NAME $end
            assert words[k + 1] == 'wire' and words[k + 2] == '1', words[k:k + 6]
            ids[words[k + 3]] = words[k + 4]
            k += 6
        elif w == '$timescale':
            end = words.index('$end', k)
            timescale = ''.join(words[k + 1:end])
            k = end + 1
        elif w == '$enddefinitions':
            k += 2
            break
        elif w.startswith('$'):
            k = words.index('$end', k) + 1
        else:
            raise AssertionError('unexpected %r in the header' % w)
    t = None
    initial = {}
    changes = []
    in_dump = False
    last_t = -1
    for w in words[k:]:
        if w.startswith('#'):
            t = int(w[1:]) // 1000
            assert t >= last_t, 'time goes back: #%d after #%d' % (t, last_t)
            last_t = t
        elif w == '$dumpvars':
            in_dump = True
        elif w == '$end':
            in_dump = False
        elif w[0] in '01':
            name = ids[w[1:]]
            if in_dump:
                assert t == 0
                initial[name] = int(w[0])
            else:
                changes.append((t, name, int(w[0])))
        else:
            raise AssertionError('unexpected %r' % w)
    return timescale, ids, initial, changes, last_t


def edges_of(changes, name):
    return [(t, v) for t, n, v in changes if n == name]


def check_blink_edges(edges):
    """The LED's edges: alternately rising and falling, each half period at least the delay."""
    if len(edges) != 2 * BLINKS:
        return 'wanted %d edges, got %r' % (2 * BLINKS, edges)
    for k, (t, v) in enumerate(edges):
        if v != (1 if k % 2 == 0 else 0):
            return 'edge %d is %d: %r' % (k, v, edges)
    for (t0, _), (t1, _) in zip(edges, edges[1:]):
        # delay_us waits at least its time; the upper bound only catches a broken clock.
        if not HALF_PERIOD_US <= t1 - t0 < 100 * HALF_PERIOD_US:
            return 'edges %d us apart: %r' % (t1 - t0, edges)
    return None


def sigrok_edges(path, channel):
    """Edges of one channel as sigrok-cli reads the file: [(sample index = us, level)]."""
    proc = subprocess.run(['sigrok-cli', '-I', 'vcd:downsample=1000', '-i', path, '-C', channel,
                           '-O', 'csv'],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    text = proc.stdout.decode(errors='replace')
    if proc.returncode != 0 or proc.stderr.strip():
        raise AssertionError('sigrok-cli: status %d: %s' % (proc.returncode,
                                                           proc.stderr.decode(errors='replace')))
    header = [l for l in text.splitlines() if l.startswith(';') or l.startswith('META')]
    rows = [l for l in text.splitlines() if l in ('0', '1')]
    edges = []
    last = None
    for i, l in enumerate(rows):
        v = int(l)
        if last is not None and v != last:
            edges.append((i, v))
        last = v
    return header, rows, edges


def test_blink(tmp):
    with open(os.path.join(tmp, 'blink.py'), 'w') as f:
        f.write(BLINK)
    vcd = os.path.join(tmp, 'blink.vcd')
    rc, out, err = run(['--vcd', vcd, 'blink.py'], tmp)
    if rc != 0 or out != 'blinked\n':
        report('blink_runs', False, 'status %d, out %r, err %r' % (rc, out, err))
        return
    try:
        timescale, ids, initial, changes, end = parse_vcd(vcd)
    except (AssertionError, KeyError, ValueError, IndexError) as e:
        report('blink_vcd_format', False, repr(e))
        return
    names = list(ids.values())
    report('blink_vcd_format', timescale == '1ns' and names == PINS and
           sorted(initial) == sorted(PINS) and all(v == 0 for v in initial.values()),
           'timescale %r, names %r, initial %r' % (timescale, names, initial))
    led = edges_of(changes, 'P2_1')
    problem = check_blink_edges(led)
    report('blink_edges', problem is None, problem)
    others = [c for c in changes if c[1] != 'P2_1']
    report('blink_no_other_pin_moves', not others, repr(others[:10]))
    report('blink_trace_ends_after_last_edge', led and end >= led[-1][0], 'end #%d' % end)

    if shutil.which('sigrok-cli') is None:
        print('(pins_vcd: sigrok-cli is not installed; the trace is not read with it)')
        return
    try:
        header, rows, edges = sigrok_edges(vcd, 'P2_1')
    except (AssertionError, subprocess.TimeoutExpired) as e:
        report('sigrok_reads_trace', False, repr(e))
        return
    report('sigrok_reads_trace',
           any('Channels (1/108)' in l for l in header) and 'META samplerate: 1000000' in header,
           repr(header))
    # sigrok-cli's samples are microseconds from #0: the same edges at the same times.
    report('sigrok_sees_blink_edges', edges == led and len(rows) >= end,
           'sigrok %r, trace %r, %d samples for #%d' % (edges, led, len(rows), end))


def test_press(tmp):
    with open(os.path.join(tmp, 'poll.py'), 'w') as f:
        f.write(POLL_S2)
    vcd = os.path.join(tmp, 'press.vcd')
    rc, out, err = run(['--vcd', vcd, '--press', 'S2@300:200', 'poll.py'], tmp)
    words = out.split()
    # idle True / down N up M: the button went down after some polls and came up about 200
    # polls later (each poll is at least 1 ms; generous bounds for a loaded machine).
    good = (rc == 0 and len(words) == 6 and words[:2] == ['idle', 'True'] and
            words[2] == 'down' and words[4] == 'up')
    if good:
        down, up = int(words[3]), int(words[5])
        good = 0 < down < 20000 and 50 <= up - down <= 220
    report('press_seen_by_program', good, 'status %d, out %r, err %r' % (rc, out, err))
    try:
        _, _, initial, changes, _ = parse_vcd(vcd)
    except (AssertionError, KeyError, ValueError, IndexError) as e:
        report('press_trace', False, repr(e))
        return
    s2 = edges_of(changes, 'P1_27')
    # The pull-up raises S2 once the program sets it; the press takes it low at 300 ms for
    # 200 ms on the board's clock (the interrupt thread may be a little late, never early).
    good = (len(s2) == 3 and [v for _, v in s2] == [1, 0, 1] and s2[0][0] < 300000 and
            300000 <= s2[1][0] < 400000 and 200000 <= s2[2][0] - s2[1][0] < 300000)
    report('press_trace', good, repr(s2))


def on_pulses(edges):
    """[(rise, fall)] of a pin's edges."""
    pulses = []
    rise = None
    for t, v in edges:
        if v == 1:
            rise = t
        elif rise is not None:
            pulses.append((rise, t))
            rise = None
    return pulses


def test_board_reset(tmp):
    # Board mode: the status LED blinks through the start-up window; a reset restarts the
    # board, which goes on writing the same trace on the same time line and blinks again.
    vcd = os.path.join(tmp, 'board.vcd')
    proc = subprocess.Popen([ZARNIC, '--flash', os.path.join(tmp, 'drive.img'), '--vcd', vcd],
                            cwd=tmp, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    try:
        time.sleep(1.5)
        # A key into the REPL (the board waits after code.py), then the reset.
        proc.stdin.write(b'\rimport microcontroller\nmicrocontroller.reset()\n')
        proc.stdin.flush()
        time.sleep(2.5)
        out = proc.communicate(timeout=60)[0]  # the end of input powers the board off
    except (subprocess.TimeoutExpired, ValueError, OSError) as e:
        proc.kill()
        proc.wait()
        report('board_reset_trace', False, repr(e))
        return
    try:
        text = open(vcd).read()
        _, _, _, changes, end = parse_vcd(vcd)
    except (OSError, AssertionError, KeyError, ValueError, IndexError) as e:
        report('board_reset_trace', False, repr(e))
        return
    pulses = on_pulses(edges_of(changes, 'P2_1'))
    # The window's blinks are about 125 ms on (the LED may also flash briefly as it is set
    # up, and stays on afterwards at the prompt).
    blinks = [(rise, fall) for rise, fall in pulses if 60000 <= fall - rise < 400000]
    first = [p for p in blinks if p[0] < 1400000]
    second = [p for p in blinks if p[0] > 1500000]
    good = (text.count('$enddefinitions') == 1 and len(first) >= 3 and len(second) >= 3 and
            end > second[-1][1])
    report('board_reset_trace', good,
           'pulses %r, end %d, %d headers, output %r' %
           (pulses, end, text.count('$enddefinitions'), out[-300:]))


def test_console_errors(tmp):
    # Bad specs: one line on stderr, status 2, nothing run.
    cases = [
        (['--press', 'LED0@5:5'], 'LED0 is not a button'),
        (['--press', 'S2@5'], 'expected PIN@MS:DURATION_MS'),
        (['--wire', 'P0_4=P0_4'], 'cannot be wired to itself'),
        (['--wire', 'P0_4=P7_1'], "unknown pin 'P7_1'"),
        (['--vcd', os.path.join(tmp, 'no', 'such', 'dir.vcd')], "can't create"),
    ]
    for args, want in cases:
        rc, out, err = run(args + ['-c', 'print(1)'], tmp)
        report('bad_option %s' % ' '.join(args[:1] + [os.path.basename(args[1])]),
               rc == 2 and out == '' and want in err and err.count('\n') == 1,
               'status %d, out %r, err %r' % (rc, out, err))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        test_blink(tmp)
        test_press(tmp)
        test_board_reset(tmp)
        test_console_errors(tmp)
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
