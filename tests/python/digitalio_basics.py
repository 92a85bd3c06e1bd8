# digitalio.DigitalInOut without wires: construction and claims, every member's rules and
# errors, direction/drive mode/pull switching, the latch read-back and the constants.
import board
import digitalio
from digitalio import DigitalInOut, Direction, DriveMode, Pull


def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print('%s: %s' % (type(e).__name__, e))


print(list(digitalio.__dict__))
print(Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN)
print(Pull.UP, repr(Pull.DOWN), list(Pull.__dict__), Pull.UP is Pull.UP, Pull.UP == Pull.DOWN)
print(list(DigitalInOut.__dict__))

# Construction: exactly one free pin, positionally.
show(lambda: DigitalInOut())
show(lambda: DigitalInOut(pin=board.P0_4))
show(lambda: DigitalInOut(board.P0_4, board.P0_5))
show(lambda: DigitalInOut(4))
show(lambda: DigitalInOut(None))

# A fresh object is an input without pull.
d = DigitalInOut(board.P0_4)
print(d.direction, d.pull, d.value)
show(lambda: DigitalInOut(board.P0_4))
show(lambda: DigitalInOut(board.P0_5).deinit())
show(lambda: setattr(d, 'value', True))
show(lambda: d.drive_mode)
show(lambda: setattr(d, 'drive_mode', DriveMode.PUSH_PULL))

# Pulls on an input; wrong pull types are TypeErrors naming the argument.
d.pull = Pull.UP
print(d.pull)
d.pull = Pull.DOWN
print(d.pull)
d.pull = None
print(d.pull)
d.switch_to_input(pull=Pull.UP)
print(d.pull, d.direction)
for bad in (1, 'UP', DriveMode.PUSH_PULL, Direction.INPUT):
    show(lambda: d.switch_to_input(bad))
show(lambda: setattr(d, 'pull', True))
show(lambda: d.switch_to_input(Pull.UP, Pull.DOWN))
show(lambda: d.switch_to_input(up=1))

# Outputs: the latch reads back what was written; pull does not apply.
d.switch_to_output()
print(d.direction, d.value, d.drive_mode)
d.switch_to_output(True)
print(d.value)
d.value = 0
print(d.value)
d.value = [1]
print(d.value)
d.switch_to_output(value=False, drive_mode=DriveMode.PUSH_PULL)
print(d.value, d.drive_mode)
show(lambda: d.pull)
show(lambda: setattr(d, 'pull', Pull.UP))
for bad in (None, 1, Pull.UP, Direction.OUTPUT):
    show(lambda: d.switch_to_output(True, bad))
    show(lambda: setattr(d, 'drive_mode', bad))
show(lambda: d.switch_to_output(True, DriveMode.PUSH_PULL, 3))

# Changing the drive mode keeps the value; open-drain reports OUTPUT.
d.value = True
d.drive_mode = DriveMode.OPEN_DRAIN
print(d.direction, d.drive_mode, d.value)
d.value = False
print(d.value, d.direction, d.drive_mode)
d.drive_mode = DriveMode.PUSH_PULL
print(d.value, d.direction, d.drive_mode)

# Direction writes: INPUT is switch_to_input(None), OUTPUT is switch_to_output(False).
d.switch_to_input(Pull.DOWN)
d.direction = Direction.OUTPUT
print(d.direction, d.value, d.drive_mode)
d.direction = Direction.INPUT
print(d.direction, d.pull)
for bad in (None, 0, 'INPUT', DriveMode.OPEN_DRAIN):
    show(lambda: setattr(d, 'direction', bad))
# An explicit switch to input leaves open-drain behind.
d.switch_to_output(False, DriveMode.OPEN_DRAIN)
d.switch_to_input()
print(d.direction, d.pull)
d.switch_to_output(True, DriveMode.OPEN_DRAIN)
d.direction = Direction.INPUT
print(d.direction)

# After deinit every member raises ValueError; deinit itself may be repeated.
print(d.deinit(), d.deinit())
show(lambda: d.value)
show(lambda: setattr(d, 'value', 1))
show(lambda: d.direction)
show(lambda: setattr(d, 'direction', Direction.INPUT))
show(lambda: d.drive_mode)
show(lambda: d.pull)
show(lambda: setattr(d, 'pull', 'bad'))
show(lambda: d.switch_to_output())
show(lambda: d.switch_to_input(42))

# The pin is free again, also when the object is left through `with` or an exception.
with DigitalInOut(board.P0_4) as e:
    print(type(e).__name__, board.P0_4)
    show(lambda: DigitalInOut(board.P0_4))
show(lambda: e.value)
try:
    with DigitalInOut(board.P0_4) as e:
        raise OSError('inside')
except OSError as x:
    print('left with', x)
d = DigitalInOut(board.P0_4)
print(d.direction, d.pull)
d.deinit()
