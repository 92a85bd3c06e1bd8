# zarnic-options: --wire P0_4=P0_5 --wire P0_6=P0_7 --wire P4_0=P0_8
# Levels through jumper wires: an output drives the input at the other end, pulls decide an
# undriven line, an open-drain output reads the real line level, and port 4's pads (in the
# always-on block) work like the others.
import board
from digitalio import DigitalInOut, DriveMode, Pull

out = DigitalInOut(board.P0_4)
inp = DigitalInOut(board.P0_5)
out.switch_to_output(True)
print('driven', inp.value, out.value)
out.value = False
print('driven', inp.value, out.value)

# An undriven line follows the pull of the input on it.
out.switch_to_input()
inp.pull = Pull.UP
print('pull up', inp.value, out.value)
inp.pull = Pull.DOWN
print('pull down', inp.value, out.value)
# Unwired inputs read their own pull.
lone = DigitalInOut(board.P1_0)
lone.switch_to_input(Pull.UP)
print('lone', lone.value, end=' ')
lone.pull = Pull.DOWN
print(lone.value)
lone.deinit()

# Open-drain: high releases the line, so it reads what the other end does; the latch of a
# push-pull output reads what was written even when another driver holds the line low.
a = DigitalInOut(board.P0_6)
b = DigitalInOut(board.P0_7)
a.switch_to_output(True, DriveMode.OPEN_DRAIN)
b.pull = Pull.UP
print('od released', a.value, b.value, a.direction)
a.value = False
print('od low', a.value, b.value)
a.value = True
b.switch_to_output(False)
print('held low', a.value, b.value, a.direction, a.drive_mode)
# Changing the mode keeps the value read: the line's low level.
a.drive_mode = DriveMode.PUSH_PULL
print('to push-pull', a.value, a.direction, a.drive_mode)
b.switch_to_input(Pull.DOWN)
a.value = True
print('a drives b', b.value)
a.deinit()
print('after deinit', b.value)

# Port 4: output and input through gpio4_ctrl, wired to an ordinary pad.
p4 = DigitalInOut(board.P4_0)
p0 = DigitalInOut(board.P0_8)
print('p4 fresh', p4.direction, p4.pull)
p4.switch_to_output(True)
print('p4 out', p4.value, p0.value)
p4.value = False
print('p4 out', p4.value, p0.value)
p4.switch_to_input(Pull.UP)
print('p4 pull', p4.pull, p4.value, p0.value)
p4.pull = Pull.DOWN
print('p4 pull', p4.pull, p4.value, p0.value)
p0.switch_to_output(True)
p4.pull = None
print('p4 in', p4.pull, p4.value)
p0.value = False
print('p4 in', p4.value)
p4.switch_to_output(True, DriveMode.OPEN_DRAIN)
print('p4 od', p4.direction, p4.value)
p0.switch_to_input(Pull.UP)
print('p4 od', p4.value)
p4.value = False
print('p4 od low', p4.value, p0.value)
# P4_1 has its own bits.
q = DigitalInOut(board.P4_1)
q.switch_to_input(Pull.UP)
print('p4_1', q.value, q.pull, p4.value)
q.switch_to_output(False)
print('p4_1', q.value, q.direction)
