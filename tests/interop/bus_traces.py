#!/usr/bin/env python3
"""Bus traffic in the pin trace: `zarnic --bench FILE --vcd TRACE` records an I2C write (the
chip's controller and the software bus), an SPI transfer, a UART line and a 1-Wire reset with a
ROM command; sigrok-cli's i2c, spi, uart and onewire_link (with onewire_network) decoders must
read back the bytes that were sent, and the controllers' edges must sit at the times their
clock and baud rate give. Runs $ZARNIC_BUILD/zarnic in a temporary folder. One PASS/FAIL line
per case.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

BENCH = '''
[[i2c]]
device = "eeprom"
scl = "P2_7"
sda = "P2_8"

[[spi]]
device = "flash"
sck = "P2_27"
mosi = "P2_28"
miso = "P2_29"
cs = "P0_5"

[[uart]]
tx = "P2_11"
rx = "P2_12"
loopback = true

[[onewire]]
device = "ds18b20"
pin = "P0_6"
serial = 0x123456
'''

PROGRAM = '''
import board, busio, bitbangio, digitalio, onewireio
i2c = busio.I2C(board.P2_7, board.P2_8, frequency=400000)
i2c.try_lock()
i2c.writeto(0x50, bytes([0x10, 0xDE, 0xAD]))
i2c.deinit()
while True:
    soft = bitbangio.I2C(board.P2_7, board.P2_8)
    soft.try_lock()
    if soft.probe(0x50):  # the EEPROM's write cycle is over
        break
    soft.deinit()
soft.writeto(0x50, bytes([0x20, 0x12, 0x34]))
soft.deinit()

cs = digitalio.DigitalInOut(board.P0_5)
cs.switch_to_output(True)
spi = busio.SPI(board.P2_27, board.P2_28, board.P2_29)
spi.try_lock()
spi.configure(baudrate=2000000)
got = bytearray(4)
cs.value = False
spi.write_readinto(bytes([0x9F, 0, 0, 0]), got)
cs.value = True
spi.deinit()

u = busio.UART(board.P2_11, board.P2_12, baudrate=115200)
u.write(b'hello, sigrok\\n')
line = u.readline()
u.deinit()

ow = onewireio.OneWire(board.P0_6)
presence = not ow.reset()
for i in range(8):
    ow.write_bit((0x33 >> i) & 1)
rom = 0
for i in range(64):
    rom |= ow.read_bit() << i
print(got.hex(), line, presence, hex(rom))
'''

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS bus_traces.%s' % name)
    else:
        ok = False
        print('FAIL bus_traces.%s: %s' % (name, detail))


def decode(vcd, decoders, annotations, compress):
    # Idle stretches are compressed to `compress` nanoseconds: the trace counts nanoseconds and
    # sigrok would otherwise produce a sample for each of them.
    cmd = ['sigrok-cli', '-I', 'vcd:compress=%d' % compress, '-i', vcd, '-P', decoders, '-A',
           annotations]
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if proc.returncode != 0:
        raise AssertionError('sigrok-cli: %s' % proc.stderr.decode(errors='replace'))
    return [line.split(': ', 1)[1] for line in proc.stdout.decode().splitlines() if ': ' in line]


def edges(vcd, name):
    """[(time in ns, level)] of one pin."""
    words = open(vcd).read().split()
    ids = {}
    k = 0
    while words[k] != '$enddefinitions':
        if words[k] == '$var':
            ids[words[k + 3]] = words[k + 4]
        k += 1
    pid = [i for i, n in ids.items() if n == name][0]
    t, out = 0, []
    for w in words[k:]:
        if w.startswith('#'):
            t = int(w[1:])
        elif w[0] in '01' and w[1:] == pid:
            out.append((t, int(w[0])))
    return out


def main():
    if shutil.which('sigrok-cli') is None:
        print('(bus_traces: sigrok-cli is not installed)')
        report('sigrok_cli_installed', False, 'tools/setup.sh installs it')
        return
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, 'bench.toml'), 'w') as f:
            f.write(BENCH)
        with open(os.path.join(tmp, 'traffic.py'), 'w') as f:
            f.write(PROGRAM)
        vcd = os.path.join(tmp, 'bus.vcd')
        proc = subprocess.run([ZARNIC, '--bench', 'bench.toml', '--vcd', vcd, 'traffic.py'],
                              cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=120)
        out = proc.stdout.decode(errors='replace')
        want = "ffef4014 b'hello, sigrok\\n' True 0x2600000012345628\n"
        report('program_runs', proc.returncode == 0 and out == want, repr(out))
        if proc.returncode != 0:
            return

        i2c = decode(vcd, 'i2c:scl=P2_7:sda=P2_8', 'i2c=address-write:data-write:ack:nack',
                     10000)
        writes = ' '.join(i2c)
        report('i2c_controller_write',
               'Address write: 50 ACK Data write: 10 ACK Data write: DE ACK Data write: AD ACK'
               in writes, writes)
        report('i2c_software_write',
               'Address write: 50 ACK Data write: 20 ACK Data write: 12 ACK Data write: 34 ACK'
               in writes, writes)
        # The controller at 400 kHz: 2.5 us from one rising SCL edge to the next within a byte.
        # (The first rising edge is the pull-up's at power-up.)
        scl = [t for t, v in edges(vcd, 'P2_7') if v == 1][1:]
        gaps = [b - a for a, b in zip(scl, scl[1:])]
        report('i2c_clock_period', gaps[:8] == [2500] * 8, repr(gaps[:10]))

        mosi = decode(vcd, 'spi:clk=P2_27:mosi=P2_28:miso=P2_29:cs=P0_5', 'spi=mosi-data', 10000)
        miso = decode(vcd, 'spi:clk=P2_27:mosi=P2_28:miso=P2_29:cs=P0_5', 'spi=miso-data', 10000)
        report('spi_transfer', mosi == ['9F', '00', '00', '00'] and miso == ['FF', 'EF', '40', '14'],
               'mosi %r miso %r' % (mosi, miso))
        sck = [t for t, v in edges(vcd, 'P2_27') if v == 1]
        report('spi_clock_period', [b - a for a, b in zip(sck, sck[1:])][:7] == [500] * 7,
               repr(sck[:8]))

        rx = decode(vcd, 'uart:rx=P2_11:baudrate=115200', 'uart=rx-data', 2000000)
        text = bytes(int(h, 16) for h in rx)
        report('uart_line', text == b'hello, sigrok\n', repr(rx))
        # From the first start bit on, every level of the transmit line lasts a whole number of
        # bits of 1/115200 s.
        tx = edges(vcd, 'P2_11')
        tx = tx[[v for _, v in tx].index(0, 1):]
        bit = 1e9 / 115200
        frame = [b - a for (a, _), (b, _) in zip(tx, tx[1:])]
        off = [abs(d / bit - round(d / bit)) for d in frame if d < 20 * bit]
        report('uart_bit_time', len(off) >= 20 and max(off) < 0.001, repr(frame[:8]))

        ow = decode(vcd, 'onewire_link:owr=P0_6,onewire_network',
                    'onewire_link=reset:presence,onewire_network', 2000000)
        report('onewire_reset_and_rom_command',
               'Reset' in ow and 'Presence: true' in ow and
               "ROM command: 0x33 'Read ROM'" in ow and 'ROM: 0x2600000012345628' in ow,
               repr(ow))


if __name__ == '__main__':
    main()
    sys.exit(0 if ok else 1)
