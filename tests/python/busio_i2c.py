# zarnic-options: --bench bench/i2c.toml
# busio.I2C against the bench's EEPROMs and sensor: scan and probe, the lock, page writes that
# wrap within a page and reads that run across pages, the write cycle's missing acknowledge,
# the sensor's registers, buffer slicing, and the errors of construction and use.
import board, busio

i2c = busio.I2C(board.P2_7, board.P2_8)
try:
    i2c.scan()
except RuntimeError as e:
    print('no lock:', e)
print('lock', i2c.try_lock(), i2c.try_lock())
print('scan', [hex(a) for a in i2c.scan()])
print('probe', i2c.probe(0x50), i2c.probe(0x51), i2c.probe(0x40))


def wait_ready(addr):
    polls = 0
    while not i2c.probe(addr):
        polls += 1
    return polls


def read(addr, pointer, n):
    buf = bytearray(n)
    i2c.writeto_then_readfrom(addr, bytes([pointer]), buf)
    return buf


# A page write of 8 bytes from address 0x0C: the page is 0x08-0x0F, so the last 4 bytes wrap to
# 0x08-0x0B. While the chip writes it acknowledges nothing.
i2c.writeto(0x50, bytes([0x0C]) + b'ABCDEFGH')
try:
    i2c.writeto(0x50, bytes([0x00]))
    print('acknowledged while writing')
except OSError as e:
    print('while writing: OSError', e.args[0])
print('ready after polls', wait_ready(0x50) > 0)
print('page', read(0x50, 0x08, 8))
# A sequential read runs on into the next page and wraps at the end of the chip.
print('across pages', read(0x50, 0x0E, 4))
print('wraps', read(0x50, 0xFF, 2))
# A write of only the address sets the pointer for the next read; readfrom_into goes on from it.
i2c.writeto(0x50, bytes([0x09]))
buf = bytearray(b'....')
i2c.readfrom_into(0x50, buf, start=1, end=3)
print('pointer', buf)

# Slices count elements of the buffer's type: start=-2 is the last two, end past the length is
# the length, end before start is an empty write (just the address).
buf = bytearray(b'....')
i2c.writeto(0x50, b'\x08')
i2c.readfrom_into(0x50, buf, start=-2)
print('start=-2', buf)
i2c.writeto(0x50, b'\x20ab', end=100)
wait_ready(0x50)
print('end=100', read(0x50, 0x20, 2))
i2c.writeto(0x50, b'\x30', start=1, end=0)
print('empty write ok')
try:
    i2c.readfrom_into(0x50, bytearray(4), start=2, end=1)
except ValueError as e:
    print('empty read:', e)
try:
    i2c.writeto_then_readfrom(0x50, b'\x00', bytearray(0))
except ValueError as e:
    print('empty in_buffer:', e)
import array
words = array.array('H', [0x4241, 0x4443, 0x4645])
i2c.writeto(0x50, b'\x40')
i2c.readfrom_into(0x50, words, start=1)
print('items', [hex(w) for w in words])

# The sensor: chip id, then the reading as big-endian hundredths.
print('chip id', hex(read(0x40, 0x0F, 1)[0]))
r = read(0x40, 0x00, 4)
print('temperature', int.from_bytes(r[0:2], 'big') / 100, 'humidity', int.from_bytes(r[2:4], 'big') / 100)
i2c.writeto(0x40, b'\x05\x81')
print('config', hex(read(0x40, 0x05, 1)[0]))

for addr in (0x33, 0x60):
    try:
        i2c.readfrom_into(addr, bytearray(1))
    except OSError as e:
        print('absent', hex(addr), 'OSError', e.args[0])
i2c.unlock()
try:
    i2c.writeto(0x50, b'\x00')
except RuntimeError as e:
    print('unlocked:', e)

# Pins, controllers and the life cycle.
for args in ((board.P2_7, board.P2_8), (board.P0_1, board.P0_2), (board.P2_8, board.P2_9)):
    try:
        busio.I2C(*args)
    except ValueError as e:
        print('construct:', e)
with busio.I2C(board.P1_7, board.P1_8) as other:
    other.try_lock()
    # Two address bytes: page writes of 32 bytes.
    other.writeto(0x51, b'\x0f\xfe' + bytes(range(4)))
    while not other.probe(0x51):
        pass
    buf = bytearray(6)
    other.writeto_then_readfrom(0x51, b'\x0f\xe0', buf)
    print('two-byte address', list(buf))
    other.writeto_then_readfrom(0x51, b'\x0f\xfc', buf)
    print('two-byte address', list(buf))
print('after with:', end=' ')
try:
    other.scan()
except ValueError as e:
    print(e)
# The alternate pair of I2C0 leads to a controller already in use.
try:
    busio.I2C(board.P0_30, board.P0_31)
except ValueError as e:
    print('controller:', e)
i2c.deinit()
i2c.deinit()
try:
    i2c.try_lock()
except ValueError as e:
    print('deinit:', e)
again = busio.I2C(board.P2_7, board.P2_8, frequency=400000)
again.try_lock()
print('again', [hex(a) for a in again.scan()])
again.deinit()
alt = busio.I2C(board.P0_30, board.P0_31)
alt.try_lock()
print('alternate pins, nothing on them', alt.scan())
