# zarnic-options: --bench bench/spi.toml
# busio.SPI against the bench's NOR flash: JEDEC id, write enable, page program (wrapping in
# its page, clearing bits only), sector erase, the busy bit, reads in both clock modes the
# chip supports; the clock's achieved frequency, and the errors of construction and use.
import board, busio, digitalio

cs = digitalio.DigitalInOut(board.P0_5)
cs.switch_to_output(True)
spi = busio.SPI(board.P2_27, MOSI=board.P2_28, MISO=board.P2_29)
try:
    spi.write(b'x')
except RuntimeError as e:
    print('no lock:', e)
print('lock', spi.try_lock(), spi.try_lock())
print('frequency', spi.frequency)


def command(out, n=0, write_value=0):
    cs.value = False
    spi.write(bytes(out))
    got = bytearray(n)
    spi.readinto(got, write_value=write_value)
    cs.value = True
    return got


def busy_polls():
    polls = 0
    while command([0x05], 1)[0] & 1:
        polls += 1
    return polls


print('jedec', command([0x9F], 3).hex())
print('status', command([0x05], 1)[0])
command([0x02, 0x00, 0x01, 0x00, 0x55])
print('program without write enable', command([0x03, 0x00, 0x01, 0x00], 1).hex())
command([0x06])
print('status after write enable', command([0x05], 1)[0])
command([0x02, 0x00, 0x01, 0xFE, 0xF0, 0x0F, 0x33])
print('busy', busy_polls() > 0, 'status', command([0x05], 1)[0])
print('page', command([0x03, 0x00, 0x01, 0xFC], 6).hex(), command([0x03, 0x00, 0x01, 0x00], 2).hex())
command([0x06])
command([0x02, 0x00, 0x01, 0xFE, 0x3C])
busy_polls()
print('bits only clear', command([0x03, 0x00, 0x01, 0xFE], 1).hex())
command([0x06])
command([0x20, 0x00, 0x01, 0x23])
print('erase busy', busy_polls() > 0)
print('erased', command([0x0B, 0x00, 0x01, 0xFE, 0x00], 4).hex())

spi.configure(baudrate=4000000, polarity=1, phase=1)
print('mode 3', spi.frequency, command([0x9F], 3).hex())
out = bytearray(b'\x9f\x00\x00\x00')
got = bytearray(4)
cs.value = False
spi.write_readinto(out, got)
cs.value = True
print('write_readinto', got.hex())
cs.value = False
spi.write_readinto(b'\x9f\x00\x00\x00\x00', got, out_end=3, in_start=1)
cs.value = True
print('slices', got.hex())
for rate in (7000000, 100000, 300000, 20000000):
    spi.configure(baudrate=rate)
    print('asked', rate, 'got', spi.frequency)
for kw in ({'polarity': 2}, {'phase': -1}, {'bits': 7}, {'bits': 16}, {'baudrate': 0},
           {'baudrate': 50000000}):
    try:
        spi.configure(**kw)
    except ValueError as e:
        print('configure', kw, e)
try:
    spi.write_readinto(b'ab', bytearray(3))
except ValueError as e:
    print('write_readinto:', e)
spi.write(b'')
spi.readinto(bytearray(0))
print('zero bytes ok')
spi.unlock()
try:
    spi.configure()
except RuntimeError as e:
    print('unlocked:', e)

spi.deinit()
spi.deinit()
print('try_lock after deinit', spi.try_lock())
try:
    spi.configure()
except ValueError as e:
    print('deinit:', e)
for args in ((board.P2_27,), (board.P2_27, board.P2_28), (board.P2_27, None, board.P2_29),
             (board.P0_1, board.P0_2, board.P0_3)):
    try:
        busio.SPI(*args)
    except (ValueError, NotImplementedError) as e:
        print('construct', type(e).__name__, e)
# The pins are matched as a set: the chip's roles stay with their pins (the clock is P2_27).
with busio.SPI(board.P2_29, board.P2_28, board.P2_27) as spi:
    spi.try_lock()
    print('pins in another order', command([0x9F], 3).hex())
try:
    cs2 = busio.SPI(board.P2_27, board.P2_28, board.P0_5)
except ValueError as e:
    print('cs pin:', e)
