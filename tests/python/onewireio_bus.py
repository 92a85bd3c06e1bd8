# zarnic-options: --bench bench/onewire.toml
# onewireio.OneWire against the bench's two DS18B20-style thermometers: presence, the ROM
# search that tells them apart, READ ROM and MATCH ROM, a temperature conversion and the
# scratchpad with its CRC, a resolution change; a bus with no device; the life cycle.
import board, onewireio, digitalio

ow = onewireio.OneWire(board.P0_6)


def write_byte(b):
    for i in range(8):
        ow.write_bit((b >> i) & 1)


def read_byte():
    v = 0
    for i in range(8):
        if ow.read_bit():
            v |= 1 << i
    return v


def crc8(data):
    crc = 0
    for b in data:
        for i in range(8):
            mix = (crc ^ b) & 1
            crc >>= 1
            if mix:
                crc ^= 0x8C
            b >>= 1
    return crc


def search():
    roms, last = [], -1
    rom = [0] * 64
    while True:
        if ow.reset():
            return roms
        write_byte(0xF0)
        fork = -1
        for i in range(64):
            b, c = ow.read_bit(), ow.read_bit()
            if b and c:
                return roms
            if b != c:
                d = b
            else:
                d = rom[i] if i < last else i == last
                if not d:
                    fork = i
            rom[i] = int(d)
            ow.write_bit(d)
        roms.append(bytes(sum(rom[8 * j + k] << k for k in range(8)) for j in range(8)))
        last = fork
        if last < 0:
            return roms


def select(rom):
    ow.reset()
    write_byte(0x55)
    for b in rom:
        write_byte(b)


def scratchpad(rom):
    select(rom)
    write_byte(0xBE)
    return bytes(read_byte() for _ in range(9))


def celsius(sp):
    t = sp[0] | sp[1] << 8
    return (t - 0x10000 if t & 0x8000 else t) / 16


print('presence', not ow.reset())
roms = search()
for rom in roms:
    print('rom', rom.hex(), 'crc ok', crc8(rom[:7]) == rom[7])
sp = scratchpad(roms[0])
print('power-up scratchpad', sp.hex(), 'crc ok', crc8(sp[:8]) == sp[8], celsius(sp))
for rom in roms:
    select(rom)
    write_byte(0x44)
    polls = 0
    while not ow.read_bit():
        polls += 1
    sp = scratchpad(rom)
    print('converted', celsius(sp), 'after polls', polls > 0, 'crc ok', crc8(sp[:8]) == sp[8])
# 9-bit resolution: halves of a degree, the lower bits read 0.
select(roms[1])
write_byte(0x4E)
for b in (0x50, 0x10, 0x1F):
    write_byte(b)
select(roms[1])
write_byte(0x44)
while not ow.read_bit():
    pass
sp = scratchpad(roms[1])
print('9 bits', celsius(sp), 'limits', sp[2], sp[3], 'config', hex(sp[4]))
# Only one device answers READ ROM correctly when alone; with both, the bits are ANDed.
ow.reset()
write_byte(0x33)
print('read rom, both answering', bytes(read_byte() for _ in range(8)).hex())
ow.reset()
write_byte(0xCC)
write_byte(0xB4)
print('externally powered', ow.read_bit())

# A bus with its pull-up resistor and nothing on it: no presence pulse.
empty = onewireio.OneWire(board.P0_7)
print('empty bus reset', empty.reset(), 'reads', empty.read_bit())
empty.deinit()
empty.deinit()
try:
    empty.reset()
except ValueError as e:
    print('deinit:', e)
try:
    onewireio.OneWire(board.P0_6)
except ValueError as e:
    print('in use:', e)
with ow:
    pass
print('pin free after with:', digitalio.DigitalInOut(board.P0_6).direction)
