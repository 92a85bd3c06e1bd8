# zarnic-options: --bench bench/i2c.toml --wire P0_1=P0_3
# bitbangio.I2C: the same EEPROM and sensor as busio's test, driven in software through the
# pins, then what only a software bus has: ENODEV for a missing target, lines given as objects,
# clock stretching that never ends.
import board, bitbangio, digitalio

i2c = bitbangio.I2C(board.P2_7, board.P2_8)
try:
    i2c.probe(0x50)
except RuntimeError as e:
    print('no lock:', e)
print('lock', i2c.try_lock(), i2c.try_lock())
i2c.unlock()
print('lock again', i2c.try_lock())
print('scan', [hex(a) for a in i2c.scan()])


def wait_ready(addr):
    polls = 0
    while not i2c.probe(addr):
        polls += 1
    return polls


def read(addr, pointer, n):
    buf = bytearray(n)
    i2c.writeto_then_readfrom(addr, bytes([pointer]), buf)
    return buf


i2c.writeto(0x50, bytes([0x0C]) + b'ABCDEFGH')
try:
    i2c.writeto(0x50, bytes([0x00]))
except OSError as e:
    print('while writing: OSError', e.args[0])
print('ready after polls', wait_ready(0x50) > 0)
print('page', read(0x50, 0x08, 8))
print('across pages', read(0x50, 0x0E, 4))
i2c.writeto(0x50, bytes([0x09]))
buf = bytearray(b'....')
i2c.readfrom_into(0x50, buf, start=-3, end=-1)
print('pointer', buf)
print('chip id', hex(read(0x40, 0x0F, 1)[0]))
r = read(0x40, 0x00, 4)
print('temperature', int.from_bytes(r[0:2], 'big') / 100, 'humidity', int.from_bytes(r[2:4], 'big') / 100)

# An address nobody answers: ENODEV (19), whether writing (even nothing) or reading.
for op in (lambda: i2c.writeto(0x33, b''), lambda: i2c.writeto(0x33, b'x'),
           lambda: i2c.readfrom_into(0x33, bytearray(2))):
    try:
        op()
    except OSError as e:
        print('absent: OSError', e.args[0])
i2c.writeto(0x50, b'')
print('address only: acknowledged')
try:
    i2c.readfrom_into(0x50, bytearray(3), start=3)
except ValueError as e:
    print('empty read:', e)

# deinit releases the pins it made lines for.
i2c.deinit()
i2c.deinit()
try:
    i2c.scan()
except ValueError as e:
    print('deinit:', e)
d = digitalio.DigitalInOut(board.P2_7)
print('pin free again')
d.deinit()

for f in (0, -5):
    try:
        bitbangio.I2C(board.P2_7, board.P2_8, frequency=f)
    except ValueError as e:
        print('frequency:', e)


# Any object with the DigitalInOut members can be a line; the bus leaves it alone at deinit.
class Line:
    def __init__(self, pin):
        self.io = digitalio.DigitalInOut(pin)
        self.switches = 0

    def deinit(self):
        self.io.deinit()

    @property
    def deinited(self):
        return False

    def switch_to_input(self, pull=None):
        self.switches += 1
        self.io.switch_to_input(pull)

    def switch_to_output(self, value=False, drive_mode=digitalio.DriveMode.PUSH_PULL):
        self.switches += 1
        self.io.switch_to_output(value, drive_mode)

    direction = property(lambda self: self.io.direction)
    drive_mode = property(lambda self: self.io.drive_mode)
    pull = property(lambda self: self.io.pull)
    value = property(lambda self: self.io.value,
                     lambda self, v: setattr(self.io, 'value', v))


scl = Line(board.P2_7)
sda = Line(board.P2_8)
with bitbangio.I2C(scl, sda, frequency=100000) as soft:
    soft.try_lock()
    buf = bytearray(4)
    soft.writeto_then_readfrom(0x50, b'\x08', buf)
    print('through objects', buf, scl.switches > 0, sda.switches > 0)
print('objects kept', scl.io.direction, sda.io.direction)
scl.deinit()
sda.deinit()


class NoPull:
    # Everything a line needs but `pull`.
    def __init__(self):
        self.deinited = False
        self.direction = self.value = self.drive_mode = None

    def deinit(self):
        pass

    def switch_to_input(self, pull=None):
        pass

    def switch_to_output(self, value=False, drive_mode=None):
        pass


try:
    bitbangio.I2C(board.P2_7, NoPull())
except TypeError as e:
    print('protocol:', e)
print('scl released after the failure:', digitalio.DigitalInOut(board.P2_7).direction)

# P0_1 is wired to P0_3, held low: the clock never comes up.
hold = digitalio.DigitalInOut(board.P0_3)
hold.switch_to_output(False)
try:
    bitbangio.I2C(board.P0_1, board.P0_2, timeout=50)
except TimeoutError as e:
    print('stretch:', type(e).__name__, e)
print('pins free', digitalio.DigitalInOut(board.P0_1).value is False)
