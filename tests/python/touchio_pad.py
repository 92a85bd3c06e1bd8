# zarnic-options: --bench bench/touch.toml
# touchio.TouchIn against the bench's pads: the reading the pad gives, the threshold taken from
# the first reading, a touch between 800 and 1100 ms after power-up; a pad with a pull-up;
# pins without the external resistor; the life cycle.
import board, touchio, digitalio, supervisor



def since_power_up():
    # ticks_ms starts 65536 ms before its 29-bit wrap.
    return (supervisor.ticks_ms() + 65536) % (1 << 29)


t = touchio.TouchIn(board.P0_9)
print('threshold', t.threshold, 'raw', t.raw_value, 'touched', t.value)
while since_power_up() < 950:
    pass
print('at 950 ms: raw', t.raw_value, 'touched', t.value)
while since_power_up() < 1200:
    pass
print('at 1200 ms: raw', t.raw_value, 'touched', t.value)
t.threshold = 0
print('threshold 0: touched', t.value)
for v in (65536, -1):
    try:
        t.threshold = v
    except ValueError as e:
        print('threshold:', e)
t.threshold = 65535
print(t.threshold)

up = touchio.TouchIn(board.P1_20, pull=digitalio.Pull.UP)
print('pull-up pad: threshold', up.threshold, 'raw', up.raw_value)
up.deinit()
# The same pad charged the other way never discharges through its pull-up.
try:
    touchio.TouchIn(board.P1_20)
except ValueError as e:
    print('P1_20 without pull:', e)

# A bare pin never discharges; the pin is free again after the error.
for pull in (None, digitalio.Pull.DOWN, digitalio.Pull.UP):
    try:
        touchio.TouchIn(board.P0_10, pull=pull)
    except ValueError as e:
        print('bare pin:', e)
print('free again', digitalio.DigitalInOut(board.P0_10).direction)
try:
    touchio.TouchIn(board.P0_11, pull=1)
except TypeError as e:
    print('pull:', e)

with t:
    pass
for name in ('value', 'raw_value', 'threshold'):
    try:
        getattr(t, name)
    except ValueError as e:
        print(name, 'after deinit:', e)
t.deinit()
print('pad pin free', digitalio.DigitalInOut(board.P0_9).direction)
