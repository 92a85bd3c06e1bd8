"""A Linux guest under QEMU as a real USB host for the tests.

The guest (Debian's kernel with a busybox initramfs, built once by mkguest.sh into the build
folder) boots with software emulation, runs one shell script as /test.sh and powers off; all
it prints arrives on its serial console. A script reports with lines `T_PASS name` and
`T_FAIL name: detail`; run() turns them into results and keeps the whole console log for the
report of a failure.

Devices reach the guest two ways: QEMU's usb-redir on an xHCI controller (the board's
--usbredir, either side listening), and USB/IP over QEMU's user network, where the guest's
`usbip attach -r 10.0.2.2` reaches 127.0.0.1 on this machine.
"""
import gzip
import io
import os
import shutil
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def prerequisites():
    """None when guests can run here, else the reason they cannot."""
    path = os.environ.get('PATH', '') + ':/usr/sbin:/sbin'
    for tool in ('qemu-system-x86_64', 'cpio', 'depmod', 'modprobe', 'dpkg-deb', 'apt-get'):
        if shutil.which(tool, path=path) is None:
            return '%s is missing (tools/setup.sh installs it)' % tool
    for path in ('/bin/busybox', '/usr/sbin/usbip', '/sbin/fsck.fat', '/usr/bin/sg_start'):
        if not os.path.exists(path):
            return '%s is missing (tools/setup.sh installs it)' % path
    return None


def build(build_dir):
    """Builds the guest once into BUILD/usb-guest; returns its folder."""
    out = os.path.join(build_dir, 'usb-guest')
    if not os.path.exists(os.path.join(out, 'done')):
        subprocess.run(['sh', os.path.join(HERE, 'mkguest.sh'), out], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return out


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port, timeout=20):
    """Waits until something listens on 127.0.0.1:port."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def _cpio_newc(name, data, mode=0o100755):
    def field(v):
        return b'%08X' % v
    def entry(n, d, m):
        n = n.encode() + b'\0'
        hdr = b'070701' + b''.join(field(v) for v in (
            0, m, 0, 0, 1, 0, len(d), 0, 0, 0, 0, len(n), 0))
        out = hdr + n
        out += b'\0' * (-len(out) % 4)
        out += d
        out += b'\0' * (-len(out) % 4)
        return out
    return entry(name, data, mode) + entry('TRAILER!!!', b'', 0)


class Redir:
    """A usb-redir device on the guest's xHCI controller. listen=True: QEMU listens on port
    (the board connects to it); else QEMU connects to the board listening on port."""

    def __init__(self, port, listen=False):
        self.port = port
        self.listen = listen


def run(guest_dir, script, redirs=(), network=False, timeout=600):
    """Boots the guest with script as /test.sh. Returns (results, log): results is a list of
    (name, passed, detail) from the script's T_PASS/T_FAIL lines, log the console output."""
    work = tempfile.mkdtemp(prefix='zarnic-guest-')
    try:
        initrd = os.path.join(work, 'initrd.gz')
        with open(os.path.join(guest_dir, 'initrd.cpio.gz'), 'rb') as f:
            base = f.read()
        with open(initrd, 'wb') as f:
            f.write(base)
            f.write(gzip.compress(_cpio_newc('test.sh', script.encode()), 1))
        cmd = ['qemu-system-x86_64', '-accel', 'tcg', '-nodefaults', '-vga', 'none',
               '-display', 'none', '-serial', 'stdio', '-m', '512', '-smp', '2',
               '-no-reboot', '-kernel', os.path.join(guest_dir, 'vmlinuz'), '-initrd', initrd,
               '-append', 'console=ttyS0 quiet panic=-1']
        if redirs:
            cmd += ['-device', 'qemu-xhci,id=xhci']
        for k, r in enumerate(redirs):
            if r.listen:
                chardev = 'socket,id=ur%d,host=127.0.0.1,port=%d,server=on,wait=off' % (k, r.port)
            else:
                chardev = 'socket,id=ur%d,host=127.0.0.1,port=%d,reconnect=1' % (k, r.port)
            cmd += ['-chardev', chardev, '-device', 'usb-redir,chardev=ur%d,bus=xhci.0' % k]
        if network:
            cmd += ['-netdev', 'user,id=n0', '-device', 'e1000,netdev=n0,romfile=']
        try:
            p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=timeout)
            log = p.stdout.decode('utf-8', 'replace')
        except subprocess.TimeoutExpired as e:
            log = (e.stdout or b'').decode('utf-8', 'replace') + '\n<guest timed out>'
        results = []
        for line in log.splitlines():
            line = line.strip('\r')
            if line.startswith('T_PASS '):
                results.append((line[7:].strip(), True, ''))
            elif line.startswith('T_FAIL '):
                name, _, detail = line[7:].partition(':')
                results.append((name.strip(), False, detail.strip()))
        if 'T_DONE' not in log:
            results.append(('guest_finished', False, 'the guest did not finish its script'))
        return results, log
    finally:
        shutil.rmtree(work, ignore_errors=True)


# Shell helpers every guest script starts with.
PRELUDE = r'''
pass() { echo "T_PASS $1"; }
fail() { echo "T_FAIL $1: $2"; }
check() { name=$1; shift; if "$@"; then pass "$name"; else fail "$name" "$*"; fi; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }
# wait_for SECONDS COMMAND...: polls until the command succeeds (guest time)
wait_for() {
    _wait=$(( $1 * 10 )); shift
    while [ $_wait -gt 0 ]; do "$@" 2>/dev/null && return 0; sleep 0.1; _wait=$((_wait - 1)); done
    return 1
}
# devpath SERIAL: the sysfs folder of the USB device with that serial number
devpath() {
    for d in /sys/bus/usb/devices/*; do
        [ -f "$d/serial" ] && [ "$(cat "$d/serial")" = "$1" ] && { echo "$d"; return 0; }
    done
    return 1
}
net_up() {
    modprobe e1000
    ip link set lo up; ip link set eth0 up; ip addr add 10.0.2.15/24 dev eth0
}
'''
