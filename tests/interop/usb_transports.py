#!/usr/bin/env python3
"""The simulated board's USB transports against real peers, with the small test device behind
them ($ZARNIC_BUILD/tests/usb-testdev, an echoing CDC-ACM port): the USB/IP protocol spoken
by hand (device list, import, submit, unlink, a second importer, malformed input), garbage on
the USB redirection socket, then one Linux guest under QEMU whose stock drivers enumerate the
device over USB/IP and over usb-redir in both directions of connection, and move data
through cdc-acm. One PASS/FAIL line per case; a failing guest case prints the guest's log.
"""
import glob
import os
import shutil
import socket
import struct
import subprocess
import sys
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'usb'))
import guest  # noqa: E402

TESTDEV = os.path.join(BUILD, 'tests', 'usb-testdev')
ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS usb_transports.%s' % name)
    else:
        ok = False
        print('FAIL usb_transports.%s: %s' % (name, detail))
    sys.stdout.flush()


def start_testdev(*args):
    p = subprocess.Popen([TESTDEV] + list(args), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    line = p.stdout.readline()
    if line.strip() != b'ready':
        raise RuntimeError('usb-testdev did not start: %r' % line)
    return p


def recv_exact(s, n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError('closed after %d of %d bytes' % (len(data), n))
        data += chunk
    return data


def closed_by_peer(s):
    s.settimeout(5)
    try:
        return s.recv(1) == b''
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def connect(port):
    s = socket.create_connection(('127.0.0.1', port), timeout=5)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def op(code, extra=b''):
    return struct.pack('>HHI', 0x0111, code, 0) + extra


def import_dev(port):
    s = connect(port)
    s.sendall(op(0x8003, b'1-1'.ljust(32, b'\0')))
    version, code, status = struct.unpack('>HHI', recv_exact(s, 8))
    return s, code, status


def submit(s, seq, direction, ep, length, setup=b'\0' * 8, data=b''):
    s.sendall(struct.pack('>IIIIIIIIII', 1, seq, 0x10001, direction, ep, 0, length, 0,
                          0xFFFFFFFF, 0) + setup + data)


def read_ret(s):
    h = recv_exact(s, 48)
    command, seq = struct.unpack('>II', h[:8])
    status, actual = struct.unpack('>iI', h[20:28])
    return command, seq, status, actual


def usbip_protocol():
    port = guest.free_port()
    dev = start_testdev('--usbip', str(port), '--serial', 'ZT-PROTO')
    try:
        # Device list: one device, 1-1, with its identity and two interfaces.
        s = connect(port)
        s.sendall(op(0x8005))
        version, code, status, n = struct.unpack('>HHII', recv_exact(s, 12))
        rec = recv_exact(s, 312)
        ifaces = recv_exact(s, 4 * rec[311])
        vid, pid = struct.unpack('>HH', rec[300:304])
        report('devlist', (code, status, n) == (5, 0, 1) and rec[256:259] == b'1-1' and
               (vid, pid) == (0x1209, 0x0001) and ifaces == b'\x02\x02\x00\x00\x0a\x00\x00\x00',
               '%r %r' % ((code, status, n, hex(vid), hex(pid)), ifaces))
        s.close()

        # An unknown operation closes the connection.
        s = connect(port)
        s.sendall(op(0x8123))
        report('unknown_op_closes', closed_by_peer(s))
        s.close()

        # Import, then control and bulk traffic.
        s, code, status = import_dev(port)
        rec = recv_exact(s, 312)
        report('import', (code, status) == (3, 0) and rec[256:259] == b'1-1')
        submit(s, 1, 1, 0, 18, bytes([0x80, 6, 0, 1, 0, 0, 18, 0]))
        cmd, seq, st, actual = read_ret(s)
        desc = recv_exact(s, actual)
        report('get_descriptor', (cmd, seq, st, actual) == (3, 1, 0, 18) and desc[:2] == b'\x12\x01',
               '%r' % ((cmd, seq, st, actual),))
        submit(s, 2, 1, 0, 64, bytes([0x80, 6, 0, 0x22, 0, 0, 64, 0]))
        report('unknown_descriptor_stalls', read_ret(s)[2] == -32)
        submit(s, 3, 0, 0, 0, bytes([0, 9, 1, 0, 0, 0, 0, 0]))
        report('set_configuration', read_ret(s)[2] == 0)
        # A bulk IN waits for data; unlinking it answers RET_UNLINK -ECONNRESET alone.
        submit(s, 4, 1, 2, 512)
        s.sendall(struct.pack('>IIIII', 2, 5, 0x10001, 0, 0) + struct.pack('>I', 4) + b'\0' * 24)
        cmd, seq, st, _ = read_ret(s)
        report('unlink_pending', (cmd, seq, st) == (4, 5, -104), '%r' % ((cmd, seq, st),))
        # Unlinking what has completed answers status 0.
        s.sendall(struct.pack('>IIIII', 2, 6, 0x10001, 0, 0) + struct.pack('>I', 1) + b'\0' * 24)
        cmd, seq, st, _ = read_ret(s)
        report('unlink_completed', (cmd, seq, st) == (4, 6, 0), '%r' % ((cmd, seq, st),))
        # Data out, the echo back in, a short transfer.
        submit(s, 7, 0, 2, 5, data=b'hello')
        r_out = read_ret(s)
        submit(s, 8, 1, 2, 512)
        cmd, seq, st, actual = read_ret(s)
        back = recv_exact(s, actual)
        report('bulk_echo', r_out[2:] == (0, 5) and (seq, st, back) == (8, 0, b'hello'),
               '%r %r' % (r_out, back))
        # A second importer is turned away while the first holds the device.
        s2, code, status = import_dev(port)
        report('second_importer_refused', code == 3 and status != 0 and closed_by_peer(s2),
               'status %d' % status)
        s2.close()
        # A transfer longer than any the device takes is malformed: the connection ends.
        submit(s, 9, 0, 2, 0x7FFFFFFF)
        report('overlong_closes', closed_by_peer(s))
        s.close()
        # The device is free again and the server still answers.
        time.sleep(0.2)
        s, code, status = import_dev(port)
        report('reimport_after_drop', (code, status) == (3, 0))
        # Garbage in place of a command.
        recv_exact(s, 312)
        s.sendall(b'\xde\xad\xbe\xef' * 12)
        report('garbage_command_closes', closed_by_peer(s))
        s.close()
        report('server_alive', dev.poll() is None)
    finally:
        dev.kill()
        dev.wait()


def usbredir_garbage():
    port = guest.free_port()
    dev = start_testdev('--usbredir', 'listen:%d' % port)
    try:
        s = connect(port)
        s.sendall(os.urandom(4096) + struct.pack('<IIQ', 100, 0x7FFFFFF0, 1))
        time.sleep(0.5)
        s.close()
        s = connect(port)
        s.sendall(b'\x00' * 3)
        s.close()
        time.sleep(0.3)
        report('usbredir_garbage_survived', dev.poll() is None)
    finally:
        dev.kill()
        dev.wait()


GUEST_SCRIPT = guest.PRELUDE + r'''
modprobe xhci-pci; modprobe cdc-acm; modprobe vhci-hcd
net_up

# identity NAME SERIAL: the descriptors as the host's USB core read them
identity() {
    d=$(devpath "$2") || { fail "$1" "no device with serial $2"; return 1; }
    i0=$d/$(basename $d):1.0; i1=$d/$(basename $d):1.1
    got="$(cat $d/idVendor):$(cat $d/idProduct) $(cat $d/manufacturer)/$(cat $d/product)"
    got="$got cfgs=$(cat $d/bNumConfigurations) ifs=$(cat $d/bNumInterfaces | tr -d ' ')"
    got="$got $(cat $i0/bInterfaceClass)/$(cat $i0/bInterfaceSubClass) $(cat $i1/bInterfaceClass)"
    got="$got $(cat $i0/ep_83/type) $(cat $i1/ep_02/type) $(cat $i1/ep_82/wMaxPacketSize)"
    want="1209:0001 Zarnic tests/USB transport test device cfgs=1 ifs=2 02/02 0a Interrupt Bulk 0200"
    if [ "$got" = "$want" ]; then pass "$1"; else fail "$1" "got '$got'"; fi
}

# echo_data NAME SERIAL: bytes written to the port come back unchanged
echo_data() {
    d=$(devpath "$2") || { fail "$1" "no device"; return 1; }
    tty=$(ls $d/$(basename $d):1.0/tty 2>/dev/null | head -1)
    [ -n "$tty" ] || { fail "$1" "no tty"; return 1; }
    stty -F /dev/$tty raw -echo 115200 || { fail "$1" "stty"; return 1; }
    dd if=/dev/urandom of=/tmp/blob bs=1000 count=3 2>/dev/null
    rm -f /tmp/back
    cat /dev/$tty > /tmp/back & pid=$!
    sleep 0.3
    cat /tmp/blob > /dev/$tty
    wait_for 10 test "$(wc -c < /tmp/back)" -ge 3000
    kill $pid; wait $pid 2>/dev/null
    if cmp -s /tmp/blob /tmp/back; then pass "$1"; else fail "$1" "got $(wc -c < /tmp/back) bytes"; fi
}

# usb-redir, the board listening and the board connecting
for s in ZT-RL ZT-RC; do
    if wait_for 30 devpath $s >/dev/null; then pass "redir_enumerated_$s"; else fail "redir_enumerated_$s" "not seen"; fi
    identity "redir_identity_$s" $s
    echo_data "redir_echo_$s" $s
done
d=$(devpath ZT-RL)
echo 0 > $d/authorized; sleep 0.5; echo 1 > $d/authorized
wait_for 10 test -e $d/$(basename $d):1.0/tty
echo_data redir_echo_after_reconfigure ZT-RL

# USB/IP
check usbip_list sh -c "usbip --tcp-port $IP_PORT list -r 10.0.2.2 2>/dev/null | grep -q '1-1: .*(1209:0001)'"
check usbip_attach usbip --tcp-port $IP_PORT attach -r 10.0.2.2 -b 1-1
if wait_for 20 devpath ZT-IP >/dev/null; then pass usbip_enumerated; else fail usbip_enumerated "not seen"; fi
identity usbip_identity ZT-IP
echo_data usbip_echo ZT-IP
if usbip --tcp-port $IP_PORT attach -r 10.0.2.2 -b 1-1 2>/dev/null; then fail usbip_second_attach_refused "attached twice"; else pass usbip_second_attach_refused; fi
port=$(usbip port 2>/dev/null | awk '/^Port [0-9]+: <Port in Use>/ {sub(":", "", $2); print $2; exit}')
usbip detach -p "$port" >/dev/null 2>&1
if wait_for 10 sh -c '! devpath ZT-IP >/dev/null'; then pass usbip_detach; else fail usbip_detach "still there"; fi
usbip --tcp-port $IP_PORT attach -r 10.0.2.2 -b 1-1 >/dev/null 2>&1
if wait_for 20 devpath ZT-IP >/dev/null; then echo_data usbip_echo_after_reattach ZT-IP; else fail usbip_echo_after_reattach "not seen"; fi
'''


def guest_scenarios():
    why = guest.prerequisites()
    if why:
        print('usb_transports: skipping the guest: %s' % why)
        return
    try:
        gdir = guest.build(BUILD)
    except subprocess.CalledProcessError as e:
        report('guest_build', False, e.stdout.decode('utf-8', 'replace')[-2000:])
        return
    ip_port, rl_port, rc_port = guest.free_port(), guest.free_port(), guest.free_port()
    devs = [start_testdev('--usbip', str(ip_port), '--serial', 'ZT-IP'),
            start_testdev('--usbredir', 'listen:%d' % rl_port, '--serial', 'ZT-RL'),
            start_testdev('--usbredir', '127.0.0.1:%d' % rc_port, '--serial', 'ZT-RC')]
    try:
        script = '#!/bin/sh\nIP_PORT=%d\n' % ip_port + GUEST_SCRIPT
        results, log = guest.run(gdir, script,
                                 redirs=[guest.Redir(rl_port), guest.Redir(rc_port, listen=True)],
                                 network=True)
    finally:
        for d in devs:
            d.kill()
            d.wait()
    failed = False
    for name, good, detail in results:
        report('guest.' + name, good, detail)
        failed = failed or not good
    if not results:
        report('guest', False, 'no results')
        failed = True
    if failed:
        print('---- guest console log ----')
        print(log)


def this_machine_vhci():
    """This machine's own USB/IP client, where its kernel has vhci-hcd: attach, see the device,
    detach. Skipped (with a note) elsewhere."""
    vhci = '/sys/devices/platform/vhci_hcd.0'
    if os.geteuid() == 0 and not os.path.exists(vhci) and shutil.which('modprobe'):
        subprocess.run(['modprobe', 'vhci-hcd'], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    if not os.path.exists(vhci) or shutil.which('usbip') is None or os.geteuid() != 0:
        print('usb_transports: this machine has no usable vhci-hcd; skipping its own usbip')
        return
    port = guest.free_port()
    dev = start_testdev('--usbip', str(port), '--serial', 'ZT-HOSTVHCI')
    try:
        p = subprocess.run(['usbip', '--tcp-port', str(port), 'attach', '-r', '127.0.0.1',
                            '-b', '1-1'], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        found = None
        for _ in range(100):
            for d in glob.glob('/sys/bus/usb/devices/*/serial'):
                with open(d) as f:
                    if f.read().strip() == 'ZT-HOSTVHCI':
                        found = os.path.dirname(d)
            if found:
                break
            time.sleep(0.1)
        report('host_vhci_attach', p.returncode == 0 and found is not None,
               p.stdout.decode(errors='replace'))
        out = subprocess.run(['usbip', 'port'], stdout=subprocess.PIPE).stdout.decode()
        for line in out.splitlines():
            if line.startswith('Port ') and 'In Use' in line:
                subprocess.run(['usbip', 'detach', '-p', line.split()[1].rstrip(':')],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        dev.kill()
        dev.wait()


def main():
    if not os.path.exists(TESTDEV):
        print('usb_transports: %s is not built' % TESTDEV)
        return 1
    usbip_protocol()
    usbredir_garbage()
    guest_scenarios()
    this_machine_vhci()
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
