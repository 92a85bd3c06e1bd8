# zarnic-options: --bench bench/spi.toml
# bitbangio.SPI: the flash of busio's test, clocked in software in modes 0 and 3; the lines
# a transfer needs, the lock and the life cycle.
import board, bitbangio, digitalio

cs = digitalio.DigitalInOut(board.P0_5)
cs.switch_to_output(True)
spi = bitbangio.SPI(board.P2_27, MOSI=board.P2_28, MISO=board.P2_29)
print('lock', spi.try_lock(), spi.try_lock())


def command(out, n=0):
    cs.value = False
    spi.write(bytes(out))
    got = bytearray(n)
    spi.readinto(got)
    cs.value = True
    return got


print('jedec', command([0x9F], 3).hex())
command([0x06])
command([0x02, 0x00, 0x00, 0x10] + list(b'soft'))
while command([0x05], 1)[0] & 1:
    pass
print('read', command([0x03, 0x00, 0x00, 0x10], 4))
spi.configure(baudrate=300000, polarity=1, phase=1)
got = bytearray(8)
cs.value = False
spi.write_readinto(b'\x03\x00\x00\x10\x00\x00\x00\x00', got)
cs.value = True
print('mode 3', got[4:])
spi.configure(polarity=0, phase=0)
print('mode 0 again', command([0x9F], 3).hex())
for kw in ({'baudrate': 0}, {'polarity': 3}, {'bits': 10}):
    try:
        spi.configure(**kw)
    except ValueError as e:
        print('configure', kw, e)
spi.unlock()
try:
    spi.write(b'x')
except RuntimeError as e:
    print('unlocked:', e)
spi.deinit()
spi.deinit()
try:
    spi.try_lock()
except ValueError as e:
    print('deinit:', e)
d = digitalio.DigitalInOut(board.P2_27)
print('pins free', d.direction)
d.deinit()

# Lines may be missing until a transfer needs them; zero bytes need none.
write_only = bitbangio.SPI(board.P2_28, MOSI=board.P1_0)
read_only = bitbangio.SPI(board.P2_29, MISO=board.P1_1)
write_only.try_lock()
read_only.try_lock()
write_only.readinto(bytearray(0))
read_only.write(b'')
for op in (lambda: write_only.readinto(bytearray(1)), lambda: read_only.write(b'x'),
           lambda: read_only.write_readinto(b'x', bytearray(1))):
    try:
        op()
    except ValueError as e:
        print('missing line:', e)
write_only.write(b'\xa5')
read_only.readinto(bytearray(1))
print('transfers with their own line ok')
write_only.deinit()
read_only.deinit()
with bitbangio.SPI(board.P2_27, board.P2_28, board.P2_29) as spi:
    spi.try_lock()
    print('with', command([0x9F], 3).hex())
print('after with: lock', end=' ')
try:
    spi.try_lock()
except ValueError as e:
    print(e)
