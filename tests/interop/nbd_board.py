#!/usr/bin/env python3
"""The running board's drive over NBD (`zarnic --nbd SOCKET`) with real clients: nbdinfo,
nbdcopy, nbdsh, qemu-img and qemu-nbd read the 257-block view (block 0 the made-up partition table, then
the drive file) and write it; the host-side lock against Python code (writes refused while
Python has the drive writable, Python's writes and remount refused while a client holds it);
bad and broken requests, several clients at once; zarnic-drive --board ls/get/put/rm and sync;
the socket file (mode 0600, a stale socket replaced, anything else refused, removed at power
off). After every scenario fsck.fat -n finds the drive file clean. Boots $ZARNIC_BUILD/zarnic
with its console on pipes (the REPL). One PASS/FAIL line per case; the whole file is skipped
(one PASS line) when the NBD tools are missing.
"""
import os
import select
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
DRIVE = os.path.join(BUILD, 'zarnic-drive')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')
VIEW_SIZE = 257 * 512

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS nbd_board.%s' % name)
    else:
        ok = False
        print('FAIL nbd_board.%s: %s' % (name, str(detail)[-1500:]))
    sys.stdout.flush()


def tool(*cmd, timeout=60, input=None):
    p = subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV,
                       timeout=timeout, input=input)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def fsck_clean(img):
    rc, out, err = tool('fsck.fat', '-n', img)
    remarks = [l for l in (out + err).splitlines()
               if l.strip() and not l.startswith('fsck.fat ') and ' files, ' not in l]
    return rc == 0 and not remarks, out + err


def mbr():
    """Block 0 as the board makes it up."""
    b = bytearray(512)
    b[446:462] = bytes([0, 0xFF, 0xFF, 0xFF, 6, 0xFF, 0xFF, 0xFF]) + struct.pack('<II', 1, 256)
    b[510:512] = b'\x55\xaa'
    return bytes(b)


class Board:
    """The board with its console on pipes and its drive on an NBD socket."""

    def __init__(self, tmp, name='drive.img', extra=()):
        self.img = os.path.join(tmp, name)
        self.sock = os.path.join(tmp, 'board.sock')
        self.uri = 'nbd+unix:///?socket=' + self.sock
        self.proc = subprocess.Popen([ZARNIC, '--flash', self.img, '--nbd', self.sock] +
                                     list(extra), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = b''
        self.mark = 0
        self.n = 0
        self.ready = self.enter_repl()

    def enter_repl(self):
        """Waits for the board to boot and enters the REPL (a key at the waiting prompt)."""
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline:
            if self.out.find(b'>>> ', self.mark) >= 0:
                return self.expect(b'>>> ', 1) is not None
            if self.out.find(b'Press any key to enter the REPL', self.mark) >= 0:
                self.expect(b'Press any key to enter the REPL', 1)
                self.proc.stdin.write(b'\r')
                self.proc.stdin.flush()
                return self.expect(b'>>> ', 10) is not None
            if not self.pump(0.5) and self.proc.poll() is not None:
                return False
        return False

    def pump(self, timeout):
        r, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not r:
            return False
        chunk = os.read(self.proc.stdout.fileno(), 4096)
        self.out += chunk
        return bool(chunk)

    def expect(self, token, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            at = self.out.find(token, self.mark)
            if at >= 0:
                seen = self.out[self.mark:at + len(token)]
                self.mark = at + len(token)
                return seen
            left = deadline - time.monotonic()
            if left <= 0 or (not self.pump(min(left, 0.5)) and self.proc.poll() is not None):
                return None

    def run(self, code, timeout=30):
        """Types one line at the REPL; returns what it printed before the end marker."""
        self.n += 1
        self.proc.stdin.write(('%s; print("EN" + "D%d")\r' % (code, self.n)).encode())
        self.proc.stdin.flush()
        seen = self.expect(b'END%d' % self.n, timeout)
        if seen is None:
            return None
        text = seen.decode('utf-8', 'replace').replace('\r', '')
        # Drop the echoed line.
        return text.split('\n', 1)[1] if '\n' in text else text

    def alive(self):
        return self.run('print(6*7)') not in (None, '') and self.proc.poll() is None

    def off(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode


def view_of(img):
    with open(img, 'rb') as f:
        return mbr() + f.read()


# ---- a small raw client for what real clients never send ----

class Raw:
    def __init__(self, path):
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.settimeout(20)
        self.s.connect(path)

    def recv(self, n):
        data = b''
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise EOFError('closed')
            data += chunk
        return data

    def hello(self, cflags=3):
        greet = self.recv(18)
        assert greet[:16] == b'NBDMAGICIHAVEOPT', greet
        self.s.sendall(struct.pack('>I', cflags))
        return struct.unpack('>H', greet[16:])[0]

    def option(self, opt, data=b''):
        self.s.sendall(b'IHAVEOPT' + struct.pack('>II', opt, len(data)) + data)

    def option_reply(self):
        magic, opt, typ, ln = struct.unpack('>QIII', self.recv(20))
        assert magic == 0x3e889045565a9, hex(magic)
        return opt, typ, self.recv(ln)

    def go(self):
        self.option(7, struct.pack('>IH', 0, 0))
        flags = None
        while True:
            _, typ, data = self.option_reply()
            if typ == 3 and struct.unpack('>H', data[:2])[0] == 0:
                size, flags = struct.unpack('>QH', data[2:12])
            elif typ == 1:
                return size, flags
            else:
                raise AssertionError('GO refused: %x %r' % (typ, data))

    def request(self, typ, offset, length, payload=b'', flags=0, handle=7):
        self.s.sendall(struct.pack('>IHHQQI', 0x25609513, flags, typ, handle, offset, length) +
                       payload)

    def reply(self, length=0):
        magic, error, handle = struct.unpack('>IIQ', self.recv(16))
        assert magic == 0x67446698, hex(magic)
        data = self.recv(length) if error == 0 and length else b''
        return error, handle, data

    def close(self):
        self.s.close()


# nbdsh runs on the system's Python, where Debian puts the nbd module.
NBDSH = ['env', 'PATH=/usr/bin:' + os.environ.get('PATH', ''), 'nbdsh']


def main():
    for t in ('nbdinfo', 'nbdcopy', 'nbdsh', 'qemu-img', 'qemu-nbd', 'fsck.fat', 'mcopy'):
        if shutil.which(t) is None:
            print('PASS nbd_board.skipped (%s is not installed)' % t)
            return 0
    tmp = tempfile.mkdtemp(prefix='zarnic-nbd-')
    try:
        scenarios(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if ok else 1


def scenarios(tmp):
    b = Board(tmp)
    report('boots_with_socket', b.ready, b.out[-300:])
    if not b.ready:
        b.off()
        return
    st = os.lstat(b.sock)
    report('socket_mode_0600', stat.S_ISSOCK(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600,
           oct(st.st_mode))

    # Real clients read the view a USB host sees.
    rc, out, err = tool('nbdinfo', '--json', b.uri)
    report('nbdinfo_size', rc == 0 and '"export-size": %d' % VIEW_SIZE in out and
           '"is_read_only": false' in out and '"can_flush": true' in out, out + err)
    rc, out, err = tool('nbdinfo', '--list', b.uri)
    report('nbdinfo_list', rc == 0 and 'export=""' in out, out + err)
    rc, out, err = tool('qemu-nbd', '--list', '-k', b.sock)
    report('qemu_nbd_list', rc == 0 and 'exports available: 1' in out and
           'size:  %d' % VIEW_SIZE in out and 'multi' in out, out + err)
    got = os.path.join(tmp, 'got.img')
    rc, out, err = tool('nbdcopy', b.uri, got)
    want = view_of(b.img)
    with open(got, 'rb') as f:
        have = f.read() if rc == 0 else b''
    report('nbdcopy_reads_view', rc == 0 and have == want,
           err or 'differs at %s' % next((i for i in range(min(len(have), len(want)))
                                          if have[i] != want[i]), len(have)))
    rc, out, err = tool('qemu-img', 'compare', '-f', 'raw', '-F', 'raw', got, b.uri)
    report('qemu_img_compare', rc == 0, out + err)
    rc, out, err = tool('qemu-img', 'info', '--output=json', b.uri)
    report('qemu_img_info', rc == 0 and '"virtual-size": %d' % VIEW_SIZE in out, out + err)
    # Reads that start and end inside blocks, and one past the end.
    rc, out, err = tool(*NBDSH, '-u', b.uri, '-c', '''
import sys
d = h.pread(700, 300)
e = h.pread(1, %d)
try:
    h.pread(2, %d)
    print("past-end read accepted")
except nbd.Error as ex:
    print("past-end:", ex.errno)
sys.stdout.write(d.hex() + " " + e.hex() + "\\n")
''' % (VIEW_SIZE - 1, VIEW_SIZE - 1))
    lines = out.split('\n')
    report('nbdsh_unaligned_and_past_end',
           rc == 0 and lines[0] == 'past-end: EINVAL' and
           lines[1] == want[300:1000].hex() + ' ' + want[-1:].hex(), out + err)

    # A changed copy written back with nbdcopy reaches the drive file.
    mod = os.path.join(tmp, 'mod.img')
    shutil.copy(got, mod)
    src = os.path.join(tmp, 'code.py')
    with open(src, 'w') as f:
        f.write('print("written by nbdcopy")\n')
    rc1, _, e1 = tool('mcopy', '-o', '-i', mod + '@@512', src, '::code.py')
    rc, out, err = tool('nbdcopy', mod, b.uri)
    rc2, out2, _ = tool('mtype', '-i', b.img, '::code.py')
    clean, fout = fsck_clean(b.img)
    report('nbdcopy_writes_view', rc1 == 0 and rc == 0 and out2 == 'print("written by nbdcopy")\n'
           and clean, e1 + err + out2 + fout)
    report('python_sees_host_write',
           'written by nbdcopy' in (b.run('print(open("/code.py").read())') or ''), b.out[-300:])

    # zarnic-drive on the running board.
    put = os.path.join(tmp, 'hello.txt')
    with open(put, 'w') as f:
        f.write('hello from the host\n')
    rc, out, err = tool(DRIVE, '--board', b.sock, 'put', put, '/lib/hello.txt')
    rc2, out2, err2 = tool(DRIVE, '--board', b.sock, 'ls', '/lib')
    rc3, out3, err3 = tool(DRIVE, '--board', b.sock, 'cat', '/lib/hello.txt')
    report('zarnic_drive_board_put_ls_cat', rc == 0 and rc2 == 0 and 'hello.txt' in out2 and
           out3 == 'hello from the host\n', err + err2 + err3 + out2)
    gotf = os.path.join(tmp, 'back.txt')
    rc, _, err = tool(DRIVE, '--board', b.sock, 'get', '/lib/hello.txt', gotf)
    rc2, _, err2 = tool(DRIVE, '--board', b.sock, 'rm', '/lib/hello.txt')
    rc3, out3, _ = tool(DRIVE, '--board', b.sock, 'ls', '/lib')
    with open(gotf) as f:
        back = f.read() if rc == 0 else ''
    clean, fout = fsck_clean(b.img)
    report('zarnic_drive_board_get_rm', rc == 0 and back == 'hello from the host\n' and
           rc2 == 0 and 'hello.txt' not in out3 and clean, err + err2 + fout)
    rc, out, err = tool(DRIVE, '--board', b.sock, 'mkfs')
    report('zarnic_drive_board_refuses_mkfs', rc == 2 and 'running board' in err, err)

    # A client holds the drive: Python may neither write nor take it over.
    h = Raw(b.sock)
    h.hello()
    h.go()
    out = b.run('''exec("import storage\\ntry:\\n storage.remount('/', readonly=False)\\n'''
                '''except RuntimeError as e:\\n print('RT', e)")''')
    report('remount_refused_while_host_holds', out is not None and 'RT ' in out and
           'USB host' in out, out)
    out = b.run('''exec("try:\\n open('/x.txt', 'w')\\nexcept OSError as e:\\n print('OS', e.errno)")''')
    report('python_write_refused_while_host_holds', out is not None and 'OS 30' in out, out)
    h.close()
    time.sleep(0.3)

    # Python has the drive writable: the host sees a read-only drive and its writes fail.
    out = b.run('import storage; storage.remount("/", readonly=False); f = open("/py.txt", "w"); '
                'f.write("from python"); f.close()')
    report('python_remounts_writable', out is not None and 'Error' not in out, out)
    rc, out, err = tool('nbdinfo', '--json', b.uri)
    report('read_only_while_python_holds', rc == 0 and '"is_read_only": true' in out, out + err)
    raw = Raw(b.sock)
    raw.hello()
    size, flags = raw.go()
    raw.request(1, 512 * 10, 512, b'\xAA' * 512)
    err, _, _ = raw.reply()
    raw.close()
    report('raw_write_refused_eperm', err == 1 and flags & 2, (err, flags))
    rc, out, err = tool(DRIVE, '--board', b.sock, 'put', put, '/lib/hello.txt')
    report('zarnic_drive_put_refused', rc == 1 and 'read-only' in err, err)
    rc, out, _ = tool('mtype', '-i', b.img, '::py.txt')
    out2 = b.run('import storage; storage.remount("/", readonly=True)')
    rc2, out3, err3 = tool('nbdinfo', '--json', b.uri)
    report('host_writable_again_after_remount', out == 'from python' and out2 is not None and
           'Error' not in out2 and '"is_read_only": false' in out3, out + str(out2) + out3 + err3)

    # Requests no real client sends.
    problems = []
    try:
        r = Raw(b.sock)
        r.hello()
        r.option(0x12345, b'xyz')
        _, typ, _ = r.option_reply()
        if typ != 0x80000001:
            problems.append('unknown option: %x' % typ)
        r.option(7, struct.pack('>I', 5) + b'other' + struct.pack('>H', 0))
        _, typ, _ = r.option_reply()
        if typ != 0x80000006:
            problems.append('unknown export: %x' % typ)
        r.option(7, b'\x00\x00')
        _, typ, _ = r.option_reply()
        if typ != 0x80000003:
            problems.append('short GO: %x' % typ)
        r.option(3, b'x')
        _, typ, _ = r.option_reply()
        if typ != 0x80000003:
            problems.append('LIST with data: %x' % typ)
        size, _ = r.go()
        cases = [  # (what, type, offset, length, payload, flags, expected error)
            ('read past end', 0, size - 512, 1024, b'', 0, 22),
            ('read at end', 0, size, 1, b'', 0, 22),
            ('read of zero bytes', 0, 0, 0, b'', 0, 22),
            ('read too large', 0, 0, 1 << 24, b'', 0, 22),
            ('write past end', 1, size - 100, 200, b'\0' * 200, 0, 28),
            ('write too large', 1, 0, (1 << 20) + 1, b'\0' * ((1 << 20) + 1), 0, 22),
            ('unknown command', 99, 0, 0, b'', 0, 22),
            ('trim', 4, 0, 512, b'', 0, 22),
            ('write zeroes', 6, 0, 512, b'', 0, 22),
            ('unknown flag', 0, 0, 512, b'', 0x40, 22),
            ('flush', 3, 0, 0, b'', 0, 0),
        ]
        for what, typ, off, ln, payload, fl, want in cases:
            r.request(typ, off, ln, payload, fl, handle=len(what))
            e, hd, _ = r.reply(ln if want == 0 and typ == 0 else 0)
            if e != want or hd != len(what):
                problems.append('%s: error %d handle %d' % (what, e, hd))
        r.request(0, 1, 511)
        e, _, data = r.reply(511)
        if e != 0 or data != view_of(b.img)[1:512]:
            problems.append('unaligned read after errors')
        r.close()
    except (AssertionError, EOFError, OSError) as ex:
        problems.append(repr(ex))
    report('bad_requests_get_error_replies', not problems, problems)

    # Clients that go away in the middle, and a handshake broken off.
    for what, data in [('half a request', struct.pack('>IHH', 0x25609513, 0, 1)),
                       ('write without its payload',
                        struct.pack('>IHHQQI', 0x25609513, 0, 1, 1, 5120, 4096) + b'\1' * 100),
                       ('bad request magic', b'\0' * 28)]:
        r = Raw(b.sock)
        r.hello()
        r.go()
        r.s.sendall(data)
        r.close()
    r = Raw(b.sock)
    r.recv(18)
    r.s.sendall(struct.pack('>I', 0xFF00))  # client flags this server does not know
    try:
        closed = r.s.recv(1) == b''
    except OSError:
        closed = True
    r.close()
    r = Raw(b.sock)
    r.close()  # before the greeting is read
    time.sleep(0.3)
    report('disconnects_mid_request', closed and b.alive() and
           os.path.getsize(b.img) == 131072, b.out[-300:])

    # Several clients at once, one of them stalled mid-request the whole time.
    stalled = Raw(b.sock)
    stalled.hello()
    stalled.go()
    stalled.request(1, 4096, 4096, b'\0' * 10)  # never finished
    results = []

    def reader(k):
        dest = os.path.join(tmp, 'par%d.img' % k)
        rc, _, err = tool('nbdcopy', '--connections=2', b.uri, dest)
        with open(dest, 'rb') as f:
            results.append(rc == 0 and f.read() == view_of(b.img))

    threads = [threading.Thread(target=reader, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    running = b.alive()
    for t in threads:
        t.join(60)
    stalled.close()
    report('several_clients_and_a_stalled_one', running and results == [True] * 4 and b.alive(),
           results)
    clean, fout = fsck_clean(b.img)
    report('fsck_clean_after_protocol_cases', clean, fout)

    # sync: what differs is copied, then every saved file; deletions only with --delete.
    src = os.path.join(tmp, 'project')
    os.makedirs(os.path.join(src, 'lib', 'pkg'))
    with open(os.path.join(src, 'code.py'), 'w') as f:
        f.write('print("synced 1")\n')
    with open(os.path.join(src, 'lib', 'pkg', 'mod.py'), 'w') as f:
        f.write('X = 1\n')
    with open(os.path.join(src, '.code.py.swp'), 'w') as f:
        f.write('swap')
    sync = subprocess.Popen([DRIVE, '--board', b.sock, 'sync', src, '--delete'],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def drive_cat(path):
        rc, out, _ = tool(DRIVE, '--board', b.sock, 'cat', path)
        return out if rc == 0 else None

    def wait_for(cond, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if cond():
                return True
            time.sleep(0.2)
        return False

    first = wait_for(lambda: drive_cat('/code.py') == 'print("synced 1")\n' and
                     drive_cat('/lib/pkg/mod.py') == 'X = 1\n')
    report('sync_first_pass', first and drive_cat('/.code.py.swp') is None)
    # An editor's save: write a temporary file, rename it over the old one.
    tmpf = os.path.join(src, '.code.py.tmp123')
    with open(tmpf, 'w') as f:
        f.write('print("synced 2")\n')
    os.rename(tmpf, os.path.join(src, 'code.py'))
    os.makedirs(os.path.join(src, 'newdir'))
    time.sleep(0.3)
    with open(os.path.join(src, 'newdir', 'n.py'), 'w') as f:
        f.write('N = 2\n')
    saved = wait_for(lambda: drive_cat('/code.py') == 'print("synced 2")\n' and
                     drive_cat('/newdir/n.py') == 'N = 2\n')
    report('sync_copies_saved_files', saved)
    os.remove(os.path.join(src, 'lib', 'pkg', 'mod.py'))
    deleted = wait_for(lambda: drive_cat('/lib/pkg/mod.py') is None)
    report('sync_delete', deleted)
    sync.terminate()
    try:
        sync.wait(10)
    except subprocess.TimeoutExpired:
        sync.kill()
    clean, fout = fsck_clean(b.img)
    report('fsck_clean_after_sync', clean, fout)

    b.off()
    report('power_off_removes_socket', not os.path.exists(b.sock))

    # The socket path: a stale socket is replaced, anything else is left alone.
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(b.sock)
    s.close()  # a socket file nobody listens on
    b2 = Board(tmp)
    rc, out, err = tool('nbdinfo', '--size', b2.uri)
    report('stale_socket_replaced', b2.ready and out.strip() == str(VIEW_SIZE), out + err)
    p = subprocess.run([ZARNIC, '--flash', os.path.join(tmp, 'other.img'), '--nbd', b2.sock],
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=20)
    report('live_socket_refused', p.returncode == 2 and b'another program' in p.stderr, p.stderr)
    b2.off()
    with open(b2.sock, 'w') as f:
        f.write('keep me')
    p = subprocess.run([ZARNIC, '--flash', b.img, '--nbd', b2.sock], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
    with open(b2.sock) as f:
        kept = f.read() == 'keep me'
    report('non_socket_path_refused', p.returncode == 2 and kept and b'not a socket' in p.stderr,
           p.stderr)
    p = subprocess.run([ZARNIC, '--nbd', b2.sock, '-c', 'pass'], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=20)
    report('nbd_needs_board_mode', p.returncode == 2 and b'--nbd' in p.stderr, p.stderr)
    clean, fout = fsck_clean(b.img)
    report('fsck_clean_at_end', clean, fout)


if __name__ == '__main__':
    sys.exit(main())
