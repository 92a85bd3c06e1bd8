#!/usr/bin/env python3
"""The simulated board on a real USB host. First, every transport at once on one board: the
console on pipes, the drive over NBD, a USB/IP server and a USB redirection listener, all
answering while the others are busy. Then, when the board exports a USB device, one Linux
guest under QEMU plugs in several boards (one per boot.py choice of functions, each on its own
usb-redir socket, told apart by the product name boot.py sets) and its stock drivers check:
the descriptors in sysfs (serial number included) for every combination; the drive (vfat:
read code.py, write a new one, see its output on /dev/ttyACM0 after the auto-reload, fsck.vfat
-n, unmount, eject); the REPL and the raw REPL on /dev/ttyACM0; keyboard and mouse reports on
/dev/hidraw and an LED report back; the MIDI port in /proc/asound and a note from the board;
the data channel. One PASS/FAIL line per case; a failing guest case prints the guest's log.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'usb'))
import guest  # noqa: E402

ZARNIC = os.path.join(BUILD, 'zarnic')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')
ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS usb_board.%s' % name)
    else:
        ok = False
        print('FAIL usb_board.%s: %s' % (name, detail))
    sys.stdout.flush()


class Board:
    """zarnic in board mode with its console on pipes."""

    def __init__(self, img, *extra):
        self.proc = subprocess.Popen([ZARNIC, '--flash', img] + list(extra),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=ENV)
        self.out = b''

    def expect(self, token, timeout=20):
        import select
        end = time.monotonic() + timeout
        while token not in self.out:
            left = end - time.monotonic()
            if left <= 0:
                return False
            r, _, _ = select.select([self.proc.stdout], [], [], left)
            if r:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    return False
                self.out += chunk
        return True

    def to_repl(self, timeout=30):
        """Waits for the prompt; a board that ran code.py first waits for a key."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.out.rstrip().endswith(b'>>>'):
                return True
            if b'Press any key' in self.out[-200:]:
                self.send('\r')
                return self.expect(b'>>> ', timeout)
            if not self.pump(0.5) and self.proc.poll() is not None:
                return False
        return False

    def pump(self, timeout):
        import select
        r, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not r:
            return False
        chunk = os.read(self.proc.stdout.fileno(), 4096)
        self.out += chunk
        return bool(chunk)

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def usbip_devices(port):
    """The number of devices the USB/IP server at port lists."""
    with socket.create_connection(('127.0.0.1', port), timeout=5) as s:
        s.sendall(struct.pack('>HHI', 0x0111, 0x8005, 0))
        data = b''
        while len(data) < 12:
            chunk = s.recv(12 - len(data))
            if not chunk:
                break
            data += chunk
    version, code, status, n = struct.unpack('>HHII', data)
    return n if (code, status) == (5, 0) else -1


def new_drive(tmp, name, files):
    """A formatted drive file (the board's first boot makes it) holding files."""
    img = os.path.join(tmp, name + '.img')
    subprocess.run([ZARNIC, '--flash', img], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=ENV, timeout=60)
    for fname, text in files.items():
        src = os.path.join(tmp, name + '.' + fname)
        with open(src, 'w') as f:
            f.write(text)
        subprocess.run(['mcopy', '-o', '-i', img, src, '::' + fname], check=True, env=ENV)
    return img


def transports_together(tmp):
    img = new_drive(tmp, 'together', {})
    sock = os.path.join(tmp, 'nbd.sock')
    ip_port, redir_port = guest.free_port(), guest.free_port()
    b = Board(img, '--nbd', sock, '--usbip', str(ip_port), '--usbredir', 'listen:%d' % redir_port)
    try:
        report('board_boots', b.to_repl(), b.out[-500:])
        n = usbip_devices(ip_port)
        report('usbip_answers', n >= 0, 'devlist reply %d' % n)
        with socket.create_connection(('127.0.0.1', redir_port), timeout=5) as s:
            s.sendall(os.urandom(256))
            time.sleep(0.3)
        if shutil.which('nbdinfo'):
            p = subprocess.run(['nbdinfo', '--size', 'nbd+unix:///?socket=' + sock],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
            report('nbd_alongside', p.returncode == 0, p.stdout.decode(errors='replace'))
        b.send('print(6 * 7)\r')
        report('console_alongside', b.expect(b'42\r\n'), b.out[-300:])
        report('usbip_still_answers', usbip_devices(ip_port) == n)
        return n
    finally:
        b.stop()
        report('board_ran_on', b.proc.returncode == 0, 'status %r' % b.proc.returncode)


# boot.py choices: (product name, boot.py, the interface classes the host must see).
COMBOS = [
    ('ZT defaults', '', '02/02 0a/00 08/06 03/00 01/01 01/03'),
    ('ZT two serial', 'import usb_cdc, usb_hid, usb_midi\n'
     'usb_cdc.enable(console=True, data=True)\nusb_hid.disable()\nusb_midi.disable()\n',
     '02/02 0a/00 02/02 0a/00 08/06'),
    ('ZT console only', 'import storage, usb_hid, usb_midi\n'
     'storage.disable_usb_drive()\nusb_hid.disable()\nusb_midi.disable()\n', '02/02 0a/00'),
    ('ZT no serial', 'import usb_cdc, usb_midi\nusb_cdc.disable()\nusb_midi.disable()\n',
     '08/06 03/00'),
]

DATA_ECHO = '''import usb_cdc
d = usb_cdc.data
d.timeout = 0.1
while True:
    b = d.read(64)
    if b:
        d.write(b.upper())
'''

NEW_CODE = 'print("zt-new-program", 6 * 7)\n'

GUEST_SCRIPT = guest.PRELUDE + r'''
modprobe xhci-pci; modprobe cdc-acm; modprobe usb-storage; modprobe sd_mod
modprobe vfat; modprobe nls_ascii; modprobe nls_cp437; modprobe usbhid; modprobe hid-generic
modprobe snd-usb-audio

# byproduct NAME: the sysfs folder of the device whose product string is NAME
byproduct() {
    for d in /sys/bus/usb/devices/*; do
        [ -f "$d/product" ] && [ "$(cat "$d/product")" = "$1" ] && { echo "$d"; return 0; }
    done
    return 1
}
classes() {
    out=""
    for i in $(ls -d $1/$(basename $1):1.* | sort -t. -k2 -n); do
        out="$out $(cat $i/bInterfaceClass)/$(cat $i/bInterfaceSubClass)"
    done
    echo $out
}
# tty_of DEVPATH N: the N-th ttyACM of the device (0: the console)
tty_of() {
    ls -d $1/$(basename $1):1.*/tty/ttyACM* 2>/dev/null | sort | sed -n "$(( $2 + 1 ))p" | xargs -r basename
}

# Every board: the device and configuration as the host's USB core read them.
n=0
while IFS='|' read -r product want; do
    n=$((n + 1))
    if ! wait_for 40 byproduct "$product" >/dev/null; then fail "enumerated_$n" "no '$product'"; continue; fi
    pass "enumerated_$n"
    d=$(byproduct "$product")
    got="$(cat $d/bcdDevice) $(cat $d/bDeviceClass) $(cat $d/bNumConfigurations) $(cat $d/bMaxPacketSize0)"
    check "device_descriptor_$n" test "$got" = "0100 00 1 64"
    check "serial_number_$n" sh -c "cat $d/serial | grep -qx '[0-9A-F]\{24\}'"
    got=$(classes $d)
    if [ "$got" = "$want" ]; then pass "interfaces_$n"; else fail "interfaces_$n" "got '$got' want '$want'"; fi
done <<'EOT'
@COMBOS@
EOT

d=$(byproduct "$MAIN") || { fail main_board "no '$MAIN'"; exit 0; }
tty=$(tty_of $d 0)
stty -F /dev/$tty raw -echo 115200
cat /dev/$tty > /tmp/console & cpid=$!
sleep 1

# The drive: read code.py, write files, fsck.vfat -n, read them back, eject.
blk=$(ls $d/$(basename $d):1.*/host*/target*/*/block 2>/dev/null | head -1)
if [ -n "$blk" ] && wait_for 20 test -b /dev/${blk}1; then pass drive_present; else fail drive_present "no block device"; blk=none; fi
mkdir -p /mnt/board
check drive_mounts mount -t vfat /dev/${blk}1 /mnt/board
check drive_code_py grep -q 'print' /mnt/board/code.py
dd if=/dev/urandom of=/tmp/big bs=1024 count=40 2>/dev/null
cp /tmp/big /mnt/board/big.bin
if [ "$RUNLOOP" = 1 ]; then
    printf '%s\n' 'print("zt-new-program", 6 * 7)' > /mnt/board/code.py
fi
sync
if [ "$RUNLOOP" = 1 ]; then
    if wait_for 60 grep -q 'zt-new-program 42' /tmp/console; then pass autoreload_output; else fail autoreload_output "console: $(tail -c 300 /tmp/console | tr -d '\r')"; fi
fi
umount /mnt/board
check fsck_clean fsck.vfat -n /dev/${blk}1
mount -t vfat -o ro /dev/${blk}1 /mnt/board
check drive_reads_back cmp /tmp/big /mnt/board/big.bin
umount /mnt/board
# Ejecting is a START STOP UNIT with the eject bit (the board refuses PREVENT/ALLOW MEDIUM
# REMOVAL, so the usual eject tools give up before they get there).
check drive_ejects sg_start --eject /dev/$blk
check drive_gone_after_eject sh -c "! dd if=/dev/$blk of=/dev/null bs=512 count=1 2>/dev/null"

# The REPL: Ctrl-C, a line, then the raw REPL.
printf '\003' > /dev/$tty; sleep 1; printf '\r' > /dev/$tty
if wait_for 20 grep -q '>>> ' /tmp/console; then pass repl_prompt; else fail repl_prompt "$(tail -c 300 /tmp/console)"; fi
printf 'print(1234 * 2)\r' > /dev/$tty
if wait_for 20 grep -q '2468' /tmp/console; then pass repl_line; else fail repl_line "$(tail -c 300 /tmp/console)"; fi
printf '\001' > /dev/$tty
if wait_for 20 grep -q 'raw REPL; CTRL-B to exit' /tmp/console; then pass raw_repl_enter; else fail raw_repl_enter "$(tail -c 300 /tmp/console)"; fi
# raw_run MARK CODE: runs CODE through the raw REPL and waits for MARK in the output
raw_run() { printf '%s\004' "$2" > /dev/$tty; wait_for 20 grep -q "$1" /tmp/console; }
if raw_run OK555 'print(5 * 111)'; then pass raw_repl_runs; else fail raw_repl_runs "$(tail -c 300 /tmp/console)"; fi

# HID: a keyboard and a mouse report the board sends arrive on hidraw; an LED report goes back.
hid=$(ls $d/$(basename $d):1.*/*/hidraw 2>/dev/null | head -1)
if [ -n "$hid" ]; then
    pass hidraw_present
    dd if=/dev/$hid of=/tmp/hid_kbd bs=64 count=1 2>/dev/null & hpid=$!
    sleep 0.5
    raw_run zt-kbd-sent 'import usb_hid
k = usb_hid.devices[0]
k.send_report(bytes([0, 0, 4, 0, 0, 0, 0, 0]))
print("zt-kbd-sent")'
    wait_for 10 test -s /tmp/hid_kbd
    check hid_keyboard_report sh -c "od -An -tx1 /tmp/hid_kbd | tr -d '\n' | grep -q '01 00 00 04 00 00 00 00 00'"
    kill $hpid 2>/dev/null
    dd if=/dev/$hid of=/tmp/hid_mouse bs=64 count=1 2>/dev/null & hpid=$!
    sleep 0.5
    raw_run zt-mouse-sent 'm = usb_hid.devices[1]
m.send_report(bytes([1, 5, 0, 0]))
print("zt-mouse-sent")'
    wait_for 10 test -s /tmp/hid_mouse
    check hid_mouse_report sh -c "od -An -tx1 /tmp/hid_mouse | tr -d '\n' | grep -q '02 01 05 00 00'"
    kill $hpid 2>/dev/null
    printf '\001\002' > /dev/$hid
    sleep 0.5
    raw_run zt-led 'print("zt-led", k.get_last_received_report())'
    check hid_led_report grep -q "zt-led b'\\\\x02'" /tmp/console
else
    fail hidraw_present "no hidraw"
fi

# MIDI: the port is listed and a note the board sends arrives.
check midi_listed wait_for 20 grep -q "$MAIN" /proc/asound/cards
midi=$(ls /dev/snd/midiC*D0 2>/dev/null | head -1)
if [ -n "$midi" ]; then
    dd if=$midi of=/tmp/midi bs=3 count=1 2>/dev/null & mpid=$!
    sleep 0.5
    raw_run zt-note-sent 'import usb_midi
usb_midi.ports[1].write(bytes([0x90, 60, 100]))
print("zt-note-sent")'
    wait_for 10 test -s /tmp/midi
    check midi_note sh -c "od -An -tx1 /tmp/midi | grep -q '90 3c 64'"
    kill $mpid 2>/dev/null
else
    fail midi_note "no MIDI device"
fi
printf '\002' > /dev/$tty
kill $cpid

# The data channel of the two-serial board echoes upper-cased.
if [ "$RUNLOOP" = 1 ]; then
    d=$(byproduct "ZT two serial")
    dtty=$(tty_of $d 1)
    stty -F /dev/$dtty raw -echo 115200
    cat /dev/$dtty > /tmp/data & dpid=$!
    sleep 0.5
    printf 'ping-data' > /dev/$dtty
    if wait_for 20 grep -q 'PING-DATA' /tmp/data; then pass data_channel; else fail data_channel "got '$(cat /tmp/data)'"; fi
    kill $dpid
fi
'''

DEFAULT_PRODUCT = 'APARD32690'
DEFAULT_INTERFACES = COMBOS[0][2]


def run_loop_present(tmp):
    # Whether this build runs boot.py and code.py: the combinations and the auto-reload need it.
    img = new_drive(tmp, 'probe', {'code.py': 'print("zt-code-ran")\n'})
    b = Board(img)
    try:
        return b.expect(b'zt-code-ran', 10)
    finally:
        b.stop()


def guest_scenarios(tmp):
    why = guest.prerequisites()
    if why:
        print('usb_board: skipping the guest: %s' % why)
        return
    try:
        gdir = guest.build(BUILD)
    except subprocess.CalledProcessError as e:
        report('guest_build', False, e.stdout.decode('utf-8', 'replace')[-2000:])
        return
    runloop = run_loop_present(tmp)
    if runloop:
        combos = COMBOS
        main_product = COMBOS[0][0]
    else:
        print('usb_board: this build runs no boot.py or code.py yet: one board with the '
              'default functions, no auto-reload')
        combos = [(DEFAULT_PRODUCT, None, DEFAULT_INTERFACES)]
        main_product = DEFAULT_PRODUCT
    boards, redirs = [], []
    try:
        for k, (product, boot, _) in enumerate(combos):
            files = {}
            if boot is not None:
                files['boot.py'] = ('import supervisor\nsupervisor.set_usb_identification('
                                    'product=%r)\n' % product + boot)
            if boot is not None and 'data=True' in boot:
                files['code.py'] = DATA_ECHO
            img = new_drive(tmp, 'combo%d' % k, files)
            port = guest.free_port()
            boards.append(Board(img, '--usbredir', 'listen:%d' % port))
            redirs.append(guest.Redir(port))
        for b in boards:
            b.expect(b'\n', 10)
        table = '\n'.join('%s|%s' % (product, want) for product, _, want in combos)
        script = ('#!/bin/sh\nRUNLOOP=%d\nMAIN=%r\n' % (runloop, main_product) +
                  GUEST_SCRIPT.replace('@COMBOS@', table))
        results, log = guest.run(gdir, script, redirs=redirs, timeout=400)
    finally:
        for b in boards:
            b.stop()
    failed = False
    for name, good, detail in results:
        report('guest.' + name, good, detail)
        failed = failed or not good
    if failed:
        print('---- guest console log ----')
        print(log)
        for k, b in enumerate(boards):
            print('---- board %d console ----' % k)
            print(b.out.decode('utf-8', 'replace')[-2000:])


def main():
    if not os.path.exists(ZARNIC):
        print('usb_board: %s is not built' % ZARNIC)
        return 1
    tmp = tempfile.mkdtemp(prefix='zarnic-usb-')
    try:
        n = transports_together(tmp)
        if n == 1:
            guest_scenarios(tmp)
        else:
            print('usb_board: the board exports no USB device in this build; the guest '
                  'scenarios wait for it')
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
