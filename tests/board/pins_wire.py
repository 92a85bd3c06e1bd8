#!/usr/bin/env python3
"""Jumper wires seen from Python: `zarnic --wire PIN=PIN` lets an output drive an input, an
undriven input reads its pull (or keeps its last level without one), a wire to S2 carries the
button, port 4's pads wire like the others, and two outputs that disagree are reported as a
short circuit in which low wins. Runs $ZARNIC_BUILD/zarnic in direct mode. One PASS/FAIL line
per case.
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

# Each case prints one line of 0/1 readings; `want` is that line.
PROGRAM = '''
import board, digitalio, microcontroller
D = digitalio.DigitalInOut
P = digitalio.Pull
def show(*pins):
    print(''.join('1' if p.value else '0' for p in pins))
case = CASE
if case == 'drive':
    o, i = D(board.P0_4), D(board.P0_5)
    o.switch_to_output(True); show(i)
    o.value = False; show(i)
    o.value = True; show(i)
elif case == 'pulls':
    o, i = D(board.P0_4), D(board.P0_5)
    i.switch_to_input(pull=P.DOWN); show(i, o)
    i.pull = P.UP; show(i, o)
    i.pull = None; show(i, o)  # floating: keeps the last level
    o.switch_to_output(False); o.switch_to_input(); show(i)
elif case == 'chain':
    a, c = D(board.LED1), D(board.P1_3)
    a.switch_to_output(True); show(c)
    a.value = False; show(c)
elif case == 'port4':
    a, b = D(board.P4_0), D(board.P0_8)
    a.switch_to_output(True); show(b)
    a.value = False; show(b)
    a.switch_to_input(pull=P.UP); show(b, a)
    a.pull = P.DOWN; show(b, a)
elif case == 'button':
    b, w = D(board.S2), D(board.P0_7)
    w.switch_to_input(pull=P.UP); show(w, b)
    while w.value:
        microcontroller.delay_us(1000)
    show(w, b)
elif case == 'short':
    a, b = D(board.P0_4), D(board.P0_5)
    a.switch_to_output(True); b.switch_to_output(False)
    show(D(board.P0_6))
    b.value = True
    show(D(board.P0_7))
'''

CASES = [
    # name, options, readings wanted, stderr wanted
    ('drive', ['--wire', 'P0_4=P0_5'], '1\n0\n1\n', ''),
    ('pulls', ['--wire', 'P0_4=P0_5'], '00\n11\n11\n0\n', ''),
    ('chain', ['--wire', 'LED1=P0_30', '--wire', 'P1_3=P0_30'], '1\n0\n', ''),
    ('port4', ['--wire', 'P4_0=P0_8'], '1\n0\n11\n00\n', ''),
    ('button', ['--wire', 'S2=P0_7', '--press', 'S2@200:50'], '11\n00\n', ''),
    ('short', ['--wire', 'P0_4=P0_5', '--wire', 'P0_5=P0_6', '--wire', 'P0_6=P0_7'], '0\n1\n',
     'zarnic: short circuit on the wire P0_4=P0_5 (P0_4 drives high, P0_5 drives low; low '
     'wins)\n'),
]


def main():
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'wires.py')
        for name, options, want, want_err in CASES:
            with open(path, 'w') as f:
                f.write(PROGRAM.replace('CASE', repr(name)))
            try:
                proc = subprocess.run([ZARNIC] + options + [path], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                      timeout=60)
                got, err = proc.stdout.decode(), proc.stderr.decode()
                rc = proc.returncode
            except subprocess.TimeoutExpired:
                got, err, rc = '', '<timeout>', -1
            if rc == 0 and got == want and err == want_err:
                print('PASS pins_wire.%s' % name)
            else:
                ok = False
                print('FAIL pins_wire.%s: status %d, wanted %r, got %r, stderr %r' %
                      (name, rc, want, got, err))
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
