# zarnic-options: --bench bench/uart.toml --wire P2_14=P1_10 --wire P1_9=P2_16
# busio.UART: UART0 loops back to itself (bench file); UART1 and UART2 are wired to each other.
# Stream reads and writes, the receive buffer, time-outs, baud rates, parity and framing, and
# the argument checks.
import board, busio

u = busio.UART(board.P2_11, board.P2_12, baudrate=115200, timeout=0.5)
print(u.baudrate, u.timeout, u.in_waiting)
print('wrote', u.write(b'hello world\n'))
print('waiting', u.in_waiting)
print(u.read(5), u.readline())
buf = bytearray(4)
u.write(b'abcdefgh')
print('readinto', u.readinto(buf), buf, u.read(4))
u.write(b'xyz')
u.reset_input_buffer()
print('after reset', u.in_waiting)
u.timeout = 0
try:
    u.read(1)
except RuntimeError as e:
    print('read:', e)
print('read 0', u.read(0))
u.timeout = 0.5
print('timeout 0.5 is', u.timeout)
for t in (101, -1):
    try:
        u.timeout = t
    except ValueError as e:
        print('timeout:', e)
u.baudrate = 9600
u.write(b'slow')
print(u.baudrate, u.read(4))
try:
    u.baudrate = 12345
except ValueError as e:
    print('baudrate:', e)
u.deinit()
u.deinit()
try:
    u.read(1)
except ValueError as e:
    print('deinit:', e)

# A receive buffer of 8 bytes keeps the first 8 of a longer burst.
with busio.UART(board.P2_11, board.P2_12, receiver_buffer_size=8, timeout=0) as small:
    small.write(b'0123456789')
    print('buffered', small.in_waiting, small.read(8))

# Two UARTs wired to each other: the same settings talk, different ones do not.
a = busio.UART(board.P2_14, board.P2_16, parity=busio.UART.Parity.EVEN, stop=2)
b = busio.UART(board.P1_9, board.P1_10, parity=busio.UART.Parity.EVEN, stop=2, timeout=1)
a.write(b'ping')
print('even parity', b.read(4))
b.write(b'pong')
print('back', a.read(4))
b.deinit()
b = busio.UART(board.P1_9, board.P1_10, parity=busio.UART.Parity.ODD, timeout=1)
a.write(b'?')
try:
    b.read(1)
except RuntimeError as e:
    print('odd parity receiver:', e)
b.deinit()
b = busio.UART(board.P1_9, board.P1_10, parity=busio.UART.Parity.EVEN, baudrate=19200)
a.write(b'?')
try:
    b.read(1)
except RuntimeError as e:
    print('other baud rate:', e)
print(busio.UART.Parity.ODD, busio.UART.Parity.EVEN)
a.deinit()
b.deinit()

P = board
for kw in (dict(), dict(tx=P.P2_11), dict(tx=P.P2_11, rx=P.P2_11),
           dict(tx=P.P2_11, rx=P.P2_12, rts=P.P2_12), dict(tx=P.P2_11, rx=P.P2_12, rts=P.P0_1),
           dict(tx=P.P2_11, rx=P.P2_12, bits=7), dict(tx=P.P2_11, rx=P.P2_12, bits=10),
           dict(tx=P.P2_11, rx=P.P2_12, stop=3), dict(tx=P.P2_11, rx=P.P2_12, timeout=101),
           dict(tx=P.P2_11, rx=P.P2_12, receiver_buffer_size=100),
           dict(tx=P.P2_11, rx=P.P2_12, receiver_buffer_size=0),
           dict(tx=P.P2_11, rx=P.P2_12, parity=1),
           dict(tx=P.P2_11, rx=P.P2_12, rs485_dir=P.P0_1),
           dict(tx=P.P0_1, rx=P.P0_2)):
    try:
        busio.UART(**kw)
        print('constructed', kw)
    except (ValueError, NotImplementedError) as e:
        print(type(e).__name__, e)
# The constructor keeps a fractional timeout; the property keeps whole seconds.
u = busio.UART(P.P2_11, P.P2_12, timeout=0.25)
print('constructor timeout', u.timeout)
u.deinit()
print('pins free again', busio.UART(P.P2_11, P.P2_12).baudrate)
