#!/usr/bin/env python3
"""`zarnic --bench FILE` refuses a bench file with a problem before the board starts: one line
on standard error naming the file, the line and the problem, status 2, nothing run. Runs
$ZARNIC_BUILD/zarnic -c on bench files written to a temporary folder. One PASS/FAIL line per
case.
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

EEPROM = '[[i2c]]\ndevice = "eeprom"\nscl = "P2_7"\nsda = "P2_8"\n'

# (name, bench file, line the problem is on, text the message must hold)
CASES = [
    ('unknown_device', '[[i2c]]\ndevice = "rtc"\nscl = "P2_7"\nsda = "P2_8"\n', 2,
     "unknown I2C device 'rtc' (known: eeprom, sensor)"),
    ('unknown_kind', '# a comment\n[[can]]\nbus = 1\n', 2, 'unknown device kind [[can]]'),
    ('no_controller', '[[i2c]]\ndevice = "eeprom"\nscl = "P0_1"\nsda = "P0_2"\n', 3,
     'no I2C controller is routed to SCL/SDA P0_1/P0_2'),
    ('roles_swapped', '[[i2c]]\ndevice = "eeprom"\nscl = "P2_8"\nsda = "P2_7"\n', 3,
     'I2C0 has them as SCL/SDA P2_7/P2_8'),
    ('spi_no_controller', '[[spi]]\ndevice = "flash"\nsck = "P2_27"\nmosi = "P2_28"\n'
     'miso = "P2_30"\ncs = "P0_5"\n', 3, 'no SPI controller is routed to SCK/MOSI/MISO'),
    ('uart_no_controller', '[[uart]]\ntx = "P2_11"\nrx = "P2_13"\nloopback = true\n', 2,
     'no UART controller is routed to TX/RX P2_11/P2_13'),
    ('same_address', EEPROM + '\n[[i2c]]\ndevice = "sensor"\nscl = "P2_7"\nsda = "P2_8"\n'
     'address = 0x50\n', 10, 'two I2C devices at address 0x50 on P2_7/P2_8 (the other is at '
     'line 1)'),
    ('pin_used_twice', EEPROM + '[[touch]]\npin = "P2_8"\n', 6,
     'P2_8 is already used by the I2C bus P2_7/P2_8 at line 1'),
    ('unknown_key', EEPROM + 'speed = 5\n', 5, "unknown key 'speed' in [[i2c]] eeprom"),
    ('missing_key', '[[i2c]]\ndevice = "eeprom"\nscl = "P2_7"\n', 1,
     "[[i2c]] eeprom needs 'sda'"),
    ('wrong_type', EEPROM + 'address = "0x50"\n', 5,
     "'address' in [[i2c]] eeprom must be an integer, not a string"),
    ('out_of_range', EEPROM + 'address = 0x78\n', 5, "'address' in [[i2c]] eeprom must be 8 to 119"),
    ('bad_pin', '[[touch]]\npin = "P5_1"\n', 2, "unknown pin 'P5_1'"),
    ('unterminated_string', '[[touch]]\npin = "P0_1\n', 2, 'unterminated string'),
    ('not_a_value', '[[touch]]\npin = P0_1\n', 2, "'P0_1' is not a value (strings need quotes)"),
    ('plain_table', '[i2c]\n', 1, 'write [[kind]], one per device'),
    ('uart_needs_a_peer', '[[uart]]\ntx = "P2_11"\nrx = "P2_12"\n', 1,
     "needs one of 'loopback = true' or 'pty = \"PATH\"'"),
    ('same_thermometer', '[[onewire]]\ndevice = "ds18b20"\npin = "P0_6"\nserial = 7\n'
     '[[onewire]]\ndevice = "ds18b20"\npin = "P0_6"\nserial = 7\n', 8,
     'two thermometers with serial number 0x000000000007 on P0_6'),
    ('bad_curve', '[[i2c]]\ndevice = "sensor"\nscl = "P2_7"\nsda = "P2_8"\n'
     'temperature = [[100, 20.0], [50, 21.0]]\n', 5, 'need increasing times'),
]

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS bench_errors.%s' % name)
    else:
        ok = False
        print('FAIL bench_errors.%s: %s' % (name, detail))


def run(args, cwd):
    proc = subprocess.run([ZARNIC] + args, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    return proc.returncode, proc.stdout.decode(errors='replace'), proc.stderr.decode(
        errors='replace')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for name, text, line, want in CASES:
            with open(os.path.join(tmp, name + '.toml'), 'w') as f:
                f.write(text)
            rc, out, err = run(['--bench', name + '.toml', '-c', 'print("ran")'], tmp)
            prefix = 'zarnic: %s.toml:%d: ' % (name, line)
            report(name, rc == 2 and out == '' and err.startswith(prefix) and want in err and
                   err.count('\n') == 1, 'status %d, out %r, err %r' % (rc, out, err))
        rc, out, err = run(['--bench', 'missing.toml', '-c', 'print("ran")'], tmp)
        report('missing_file', rc == 2 and out == '' and err.count('\n') == 1 and
               "can't open the bench file 'missing.toml'" in err, repr(err))
        with open(os.path.join(tmp, 'good.toml'), 'w') as f:
            f.write(EEPROM + '\n# a comment line\n[[touch]] # after a header\npin = "P0_9"\n'
                    'touched = [\n  [100, 200],  # multi-line arrays\n  [300, 400],\n]\n')
        rc, out, err = run(['--bench', 'good.toml', '-c', 'print("ran")'], tmp)
        report('good_file_runs', rc == 0 and out == 'ran\n' and err == '', repr((rc, out, err)))


if __name__ == '__main__':
    main()
    sys.exit(0 if ok else 1)
