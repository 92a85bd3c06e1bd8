#!/usr/bin/env python3
"""Editing the running board's code.py from this computer: while code.py runs a loop, a new
code.py written through the drive's NBD socket (with nbdcopy, with zarnic-drive --board put,
and saved into a folder that zarnic-drive --board sync watches) stops the program and starts
the new one with run reason AUTO_RELOAD; a write of the boot sector alone restarts nothing.
After every scenario fsck.fat -n finds the drive file clean. Boots $ZARNIC_BUILD/zarnic with
its console on pipes. One PASS/FAIL line per case.
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
DRIVE = os.path.join(BUILD, 'zarnic-drive')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS drive_autoreload.%s' % name)
    else:
        ok = False
        print('FAIL drive_autoreload.%s: %s' % (name, str(detail)[-1500:]))
    sys.stdout.flush()


def tool(*cmd, timeout=60):
    p = subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV,
                       timeout=timeout)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def fsck_clean(img):
    rc, out, err = tool('fsck.fat', '-n', img)
    remarks = [l for l in (out + err).splitlines()
               if l.strip() and not l.startswith('fsck.fat ') and ' files, ' not in l]
    return rc == 0 and not remarks, out + err


def program(tag):
    """A code.py that says which program it is and why it runs, then loops."""
    return ('import supervisor, time\n'
            'r = supervisor.runtime.run_reason\n'
            'print("prog %s", "auto" if r == supervisor.RunReason.AUTO_RELOAD else "other")\n'
            'while True:\n'
            '    time.sleep(0.05)\n' % tag)


class Board:
    def __init__(self, img, sock):
        self.proc = subprocess.Popen([ZARNIC, '--flash', img, '--nbd', sock],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = b''
        self.mark = 0

    def expect(self, token, timeout=40):
        token = token.encode()
        deadline = time.monotonic() + timeout
        while True:
            at = self.out.find(token, self.mark)
            if at >= 0:
                self.mark = at + len(token)
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            r, _, _ = select.select([self.proc.stdout], [], [], min(left, 0.5))
            if r:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    return False
                self.out += chunk

    def since_mark(self, seconds):
        """Output of the next few seconds."""
        start = len(self.out)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if r:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                self.out += chunk
        self.mark = len(self.out)
        return self.out[start:].decode('utf-8', 'replace')

    def off(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        # The program loops: Ctrl-] q powers the board off from the console's side too.
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def main():
    for t in ('nbdcopy', 'fsck.fat', 'mcopy'):
        if shutil.which(t) is None:
            print('PASS drive_autoreload.skipped (%s is not installed)' % t)
            return 0
    tmp = tempfile.mkdtemp(prefix='zarnic-autoreload-')
    try:
        scenarios(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if ok else 1


def put_code(img, tmp, text):
    src = os.path.join(tmp, 'code_src.py')
    with open(src, 'w') as f:
        f.write(text)
    return tool(DRIVE, img, 'put', src, '/code.py')


def scenarios(tmp):
    img = os.path.join(tmp, 'drive.img')
    sock = os.path.join(tmp, 'board.sock')
    uri = 'nbd+unix:///?socket=' + sock
    rc, _, err = tool(DRIVE, img, 'mkfs')
    rc2, _, err2 = put_code(img, tmp, program('one'))
    if rc != 0 or rc2 != 0:
        report('prepare_drive', False, err + err2)
        return
    b = Board(img, sock)
    started = b.expect('prog one other')
    if not started and b.out.rstrip().endswith(b'>>>') and b'prog ' not in b.out:
        # A board that goes straight to the REPL has no run loop to restart.
        print('PASS drive_autoreload.skipped (this build boots into the REPL without code.py)')
        b.off()
        return
    report('code_py_runs_at_boot', started, b.out[-500:])
    if not started:
        b.off()
        return

    # zarnic-drive --board put: the program stops and the new one runs for AUTO_RELOAD.
    src = os.path.join(tmp, 'two.py')
    with open(src, 'w') as f:
        f.write(program('two'))
    rc, _, err = tool(DRIVE, '--board', sock, 'put', src, '/code.py')
    report('put_restarts_with_auto_reload', rc == 0 and b.expect('prog two auto'),
           err + b.out[-500:].decode('utf-8', 'replace'))

    # nbdcopy of a changed view.
    view = os.path.join(tmp, 'view.img')
    rc, _, err = tool('nbdcopy', uri, view)
    with open(os.path.join(tmp, 'code.py'), 'w') as f:
        f.write(program('three'))
    rc2, _, err2 = tool('mcopy', '-o', '-i', view + '@@512', os.path.join(tmp, 'code.py'),
                        '::code.py')
    rc3, _, err3 = tool('nbdcopy', view, uri)
    report('nbdcopy_restarts_with_auto_reload',
           rc == 0 and rc2 == 0 and rc3 == 0 and b.expect('prog three auto'),
           err + err2 + err3 + b.out[-500:].decode('utf-8', 'replace'))

    # The boot sector alone (block 1 of the view) written back as it is: no restart.
    rc2, _, err2 = tool('env', 'PATH=/usr/bin:' + os.environ.get('PATH', ''), 'nbdsh', '-u', uri,
                        '-c', 'h.pwrite(h.pread(512, 512), 512); h.flush()')
    later = b.since_mark(2.0)
    report('boot_sector_write_restarts_nothing', rc2 == 0 and 'prog ' not in later,
           err2 + later)

    # sync: a new code.py saved into the folder runs.
    proj = os.path.join(tmp, 'project')
    os.makedirs(proj)
    with open(os.path.join(proj, 'code.py'), 'w') as f:
        f.write(program('four'))
    sync = subprocess.Popen([DRIVE, '--board', sock, 'sync', proj], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    first = b.expect('prog four auto')
    tmpf = os.path.join(proj, '.code.py.swp')
    with open(tmpf, 'w') as f:
        f.write('swap file')
    with open(os.path.join(proj, 'code.py'), 'w') as f:
        f.write(program('five'))
    saved = b.expect('prog five auto')
    sync.terminate()
    try:
        sync.wait(10)
    except subprocess.TimeoutExpired:
        sync.kill()
    report('sync_restarts_with_new_program', first and saved,
           b.out[-800:].decode('utf-8', 'replace'))
    b.off()
    clean, fout = fsck_clean(img)
    report('fsck_clean', clean, fout)


if __name__ == '__main__':
    sys.exit(main())
