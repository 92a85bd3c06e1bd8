"""Shared pieces of the board scenario tests: the simulated board with its console on a
pseudo-terminal (as a person at a terminal sees it), drive files prepared with zarnic-drive,
and the checks that the drive stays clean.

Import from a test in tests/board with:
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), 'helpers'))
    import boardpty
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
ZARNIC_DRIVE = os.path.join(BUILD, 'zarnic-drive')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')

# The terminal title (status bar) is rewritten at every change; cases compare the rest.
TITLE = re.compile(rb'\x1b\]0;.*?\x1b\\', re.S)
LINE_CLEAR = b'\x1b[2K\x1b[0G'
PRESS_ANY_KEY = b'Press any key to enter the REPL. Use CTRL-D to reload.'
PROMPT = b'>>> '
SOFT_REBOOT = b'\r\nsoft reboot\r\n'


class Reporter:
    def __init__(self, prefix):
        self.prefix = prefix
        self.ok = True

    def __call__(self, name, good, detail=''):
        if good:
            print('PASS %s.%s' % (self.prefix, name))
        else:
            self.ok = False
            print('FAIL %s.%s: %s' % (self.prefix, name, detail))
        sys.stdout.flush()

    def exit(self):
        sys.exit(0 if self.ok else 1)


def plain(data):
    """Console bytes without titles and line-clear sequences."""
    return TITLE.sub(b'', data).replace(LINE_CLEAR, b'')


class Board:
    """zarnic booting the board on drive file img, its console on a new pseudo-terminal."""

    def __init__(self, img, args=(), env=None):
        self.img = img
        self.fd, slave = pty.openpty()
        self.proc = subprocess.Popen([ZARNIC, '--flash', img] + list(args), stdin=slave,
                                     stdout=slave, stderr=subprocess.PIPE,
                                     start_new_session=True, env=env or ENV)
        os.close(slave)
        self.raw = b''  # everything received
        self.out = b''  # received and not yet taken by expect()

    def pump(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b''
        if not chunk:
            time.sleep(timeout)
            return False
        self.raw += chunk
        self.out += chunk
        return True

    def expect(self, token, timeout=15):
        """What arrives up to and including token (bytes or compiled regex; titles and line
        clears removed), or None after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            text = plain(self.out)
            if not text.endswith(b'\x1b'):
                if isinstance(token, bytes):
                    at = text.find(token)
                    end = at + len(token) if at >= 0 else -1
                else:
                    m = token.search(text)
                    end = m.end() if m else -1
                if end >= 0:
                    self.out = text[end:]
                    return text[:end]
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.pump(min(left, 0.2))

    def settle(self, quiet=0.5, limit=15):
        """Everything that arrives until the board has been quiet for `quiet` seconds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.pump(quiet):
            pass
        seen, self.out = plain(self.out), b''
        return seen

    def type(self, data):
        for i in range(len(data)):
            os.write(self.fd, data[i:i + 1])

    def waiting(self, timeout=15):
        """Waits for the press-any-key prompt; returns what came before it (or None)."""
        return self.expect(PRESS_ANY_KEY, timeout)

    def enter_repl(self, timeout=15):
        """From the waiting prompt into the REPL; returns what came, or None."""
        if self.waiting(timeout) is None:
            return None
        self.type(b'\r')
        return self.expect(PROMPT, timeout)

    def repl(self, line, timeout=15):
        """Types one line at the REPL; returns its output (echo and prompt removed)."""
        self.type(line.encode() + b'\r')
        got = self.expect(PROMPT, timeout)
        if got is None:
            return None
        text = got.decode('utf-8', 'replace').replace('\r', '')
        lines = text.split('\n')
        return '\n'.join(lines[1:-1])

    def close(self):
        """Powers the board off (Ctrl-] q); returns its exit status."""
        try:
            os.write(self.fd, b'\x1dq')
            self.proc.wait(15)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        os.close(self.fd)
        self.proc.stderr.close()
        return self.proc.returncode


def drive_tool(img, *args, data=None):
    """Runs zarnic-drive on img; returns (status, output)."""
    p = subprocess.run([ZARNIC_DRIVE, img] + list(args), input=data, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=ENV)
    return p.returncode, p.stdout


def make_drive(img, files, safe_mode_delay=0):
    """A freshly formatted drive holding files ({path: text or bytes}). settings.toml gets
    ZARNIC_SAFE_MODE_DELAY (seconds) unless files name settings.toml themselves."""
    drive_tool(img, 'mkfs')
    files = dict(files)
    if safe_mode_delay is not None and '/settings.toml' not in files:
        files['/settings.toml'] = 'ZARNIC_SAFE_MODE_DELAY = %s\n' % safe_mode_delay
    for path, content in sorted(files.items()):
        parts = path.strip('/').split('/')[:-1]
        for k in range(len(parts)):
            drive_tool(img, 'mkdir', '/' + '/'.join(parts[:k + 1]))
        put(img, path, content)


def put(img, path, content):
    if isinstance(content, str):
        content = content.encode()
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(content)
        name = f.name
    try:
        rc, out = drive_tool(img, 'put', name, path)
        if rc != 0:
            raise RuntimeError('zarnic-drive put %s: %r' % (path, out))
    finally:
        os.unlink(name)


def get(img, path):
    """A file's bytes from the powered-off drive, or None when it is missing."""
    rc, out = drive_tool(img, 'cat', path)
    return out if rc == 0 else None


def fsck_clean(img):
    """(clean, report): fsck.fat -n finds nothing to repair."""
    p = subprocess.run(['fsck.fat', '-n', img], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=ENV)
    out = p.stdout.decode('utf-8', 'replace')
    remarks = [l for l in out.splitlines()
               if l.strip() and not l.startswith('fsck.fat ') and ' files, ' not in l]
    return p.returncode == 0 and not remarks, out


def run_piped(cmd, data=b'', env=None, timeout=60, key=b'\r'):
    """Runs zarnic (cmd) with its console on pipes: once the board waits at the prompt after
    code.py, sends key (into the REPL) and then data, and ends standard input, which powers the
    board off when it is done. Returns (status, output bytes, stderr bytes). A board that never
    reaches the prompt gets the input when its output stops or ends."""
    import subprocess as sp
    p = sp.Popen(cmd, stdin=sp.PIPE, stdout=sp.PIPE, stderr=sp.PIPE, env=env or ENV)
    out = b''
    deadline = time.monotonic() + timeout
    while PRESS_ANY_KEY not in plain(out) and time.monotonic() < deadline:
        r, _, _ = select.select([p.stdout], [], [], 5)
        if not r:
            break
        chunk = os.read(p.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
    try:
        p.stdin.write(key + data)
        p.stdin.close()
    except (BrokenPipeError, OSError):
        pass
    p.stdin = None  # closed above; communicate only reads
    try:
        rest, err = p.communicate(timeout=max(1, deadline - time.monotonic()))
    except sp.TimeoutExpired:
        p.kill()
        rest, err = p.communicate()
    return p.returncode, out + rest, err
