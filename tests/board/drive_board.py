#!/usr/bin/env python3
"""The board's drive file: first use creates exactly the default files and the ZARNIC label on a
clean volume; the default location; drive files that are missing, of the wrong size, not
formatted, not openable or in use; page writes that replace the file whole (links, modes and
the lock survive); storage.erase_filesystem; and who may write the drive (the arbitration rows Python can see).
Boots $ZARNIC_BUILD/zarnic with its console on pipes. One PASS/FAIL line per case.
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), 'helpers'))
import boardpty  # noqa: E402

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', LANG='C.UTF-8')
DRIVE_SIZE = 131072

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS drive_board.%s' % name)
    else:
        ok = False
        print('FAIL drive_board.%s: %s' % (name, detail))
    sys.stdout.flush()


def boot(img, lines=(), env=None, timeout=60, args=None):
    """Boots the board on drive file img, types lines at its console, and returns (status,
    console output, stderr) once the end of input has powered it off. A first key takes the
    board from the prompt after code.py into the REPL."""
    data = ''.join(line + '\r' for line in lines).encode()
    cmd = [ZARNIC] + (args if args is not None else ['--flash', img])
    rc, out, err = boardpty.run_piped(cmd, data, env or ENV, timeout)
    return rc, out.decode('utf-8', 'replace'), err.decode('utf-8', 'replace')


def results(out):
    """What the typed code printed after 'R:' markers, line by line."""
    return [l[2:] for l in out.replace('\r', '').split('\n') if l.startswith('R:')]


def tool(*cmd):
    p = subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV)
    return p.returncode, p.stdout.decode('utf-8', 'replace')


def fsck_clean(img):
    rc, out = tool('fsck.fat', '-n', img)
    remarks = [l for l in out.splitlines()
               if l.strip() and not l.startswith('fsck.fat ') and ' files, ' not in l]
    return rc == 0 and not remarks, out


# The default files, and boot_out.txt that the first boot writes beside them.
DEFAULT_ENTRIES = sorted(['/.fseventsd/', '/.fseventsd/no_log', '/.metadata_never_index',
                          '/.Trashes', '/.Trash-1000', '/settings.toml', '/code.py', '/lib/',
                          '/boot_out.txt'])


def tree(img):
    """Every path on the drive (recursively; '/' after folders), as mtools lists it."""
    rc, out = tool('mdir', '-a', '-/', '-b', '-i', img, '::/')
    if rc != 0:
        return None
    entries = []
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith('::/'):
            continue
        path = line[2:]
        if path.endswith('/.') or path.endswith('/..'):
            continue
        entries.append(path)
    return sorted(entries)


def check_first_use(tmp):
    img = os.path.join(tmp, 'new.img')
    rc, out, err = boot(img, ['print("R:up")'])
    mode = stat.S_IMODE(os.stat(img).st_mode) if os.path.exists(img) else None
    report('first_use_boots', rc == 0 and results(out) == ['up'] and err == '',
           'status %r out %r err %r' % (rc, out[-300:], err))
    report('first_use_file', mode == 0o600 and os.path.getsize(img) == DRIVE_SIZE
           and not os.path.exists(img + '-journal'), 'mode %r' % mode)
    got = tree(img)
    report('first_use_exact_entries', got == DEFAULT_ENTRIES, repr(got))
    rc, label = tool('mlabel', '-s', '-i', img, '::')
    report('first_use_label', rc == 0 and 'ZARNIC' in label.split(), repr(label))
    rc, code = tool('mtype', '-i', img, '::/code.py')
    report('first_use_code_py', rc == 0 and code == 'print("Hello World!")\n', repr(code))
    clean, text = fsck_clean(img)
    report('first_use_fsck_clean', clean, text)
    # The volume starts at byte 0 (no partition table in the file); the board's view puts it
    # behind one, at sector 1.
    with open(img, 'rb') as f:
        boot_sector = f.read(512)
    hidden = struct.unpack_from('<I', boot_sector, 28)[0]
    report('file_is_the_volume', boot_sector[510:] == b'\x55\xaa' and hidden == 1
           and boot_sector[54:62] == b'FAT12   ', repr(boot_sector[:64]))
    # What Python sees matches.
    rc, out, _ = boot(img, ['import os', 'print("R:" + repr(sorted(os.listdir("/"))))',
                            'print("R:" + repr(os.listdir("/.fseventsd")))'])
    want = [repr(sorted(['.fseventsd', '.metadata_never_index', '.Trashes', '.Trash-1000',
                         'settings.toml', 'code.py', 'lib', 'boot_out.txt'])),
            repr(['no_log'])]
    report('first_use_seen_by_python', results(out) == want, repr(results(out)))


def check_default_location(tmp):
    data = os.path.join(tmp, 'xdg')
    env = dict(ENV, XDG_DATA_HOME=data)
    rc, out, err = boot(None, ['print("R:up")'], env=env, args=[])
    img = os.path.join(data, 'zarnic', 'drive.img')
    good = (rc == 0 and results(out) == ['up'] and os.path.getsize(img) == DRIVE_SIZE
            and stat.S_IMODE(os.stat(img).st_mode) == 0o600
            and stat.S_IMODE(os.stat(os.path.dirname(img)).st_mode) == 0o700)
    report('default_xdg_data_home', good, 'status %r err %r' % (rc, err))
    home = os.path.join(tmp, 'home')
    os.mkdir(home)
    env = dict(ENV, HOME=home)
    env.pop('XDG_DATA_HOME', None)
    rc, out, err = boot(None, ['print("R:up")'], env=env, args=[])
    img = os.path.join(home, '.local', 'share', 'zarnic', 'drive.img')
    report('default_home', rc == 0 and os.path.exists(img) and tree(img) == DEFAULT_ENTRIES,
           'status %r err %r' % (rc, err))
    # The drive persists: a second boot finds what the first left.
    rc, out, err = boot(None, ['import storage', 'storage.remount("/", readonly=False)',
                               'with open("/mark.txt", "w") as f:\r    f.write("kept")\r'],
               env=env, args=[])
    rc, out, err = boot(None, ['print("R:" + open("/mark.txt").read())'], env=env, args=[])
    report('default_persists', results(out) == ['kept'], out[-300:])


def check_bad_files(tmp):
    # Wrong size: left untouched; the board starts without its drive (safe mode).
    img = os.path.join(tmp, 'short.img')
    with open(img, 'wb') as f:
        f.write(b'\x12' * 65536)
    rc, out, err = boot(img, ['import os', 'print("R:" + repr(os.listdir("/")))'])
    with open(img, 'rb') as f:
        kept = f.read() == b'\x12' * 65536
    report('wrong_size_left_alone', kept and rc == 0 and err.count('\n') == 1
           and '65536 bytes' in err and 'could not be mounted' in out,
           'status %r err %r out %r' % (rc, err, out[-400:]))
    report('wrong_size_no_drive_for_python', 'OSError' in out and results(out) == [],
           out[-300:])
    # erase_filesystem cannot help a drive file that is not a flash image.
    rc, out, err = boot(img, ['import storage', 'storage.erase_filesystem()',
                              'print("R:after")'])
    with open(img, 'rb') as f:
        kept = f.read() == b'\x12' * 65536
    report('wrong_size_not_erased', kept and 'Errno 19' in out and results(out) == ['after'],
           out[-300:])

    # The right size without a filesystem (zeros, or random bytes) is a blank flash: formatted.
    for name, content in (('zeros', bytes(DRIVE_SIZE)), ('noise', os.urandom(DRIVE_SIZE))):
        img = os.path.join(tmp, name + '.img')
        with open(img, 'wb') as f:
            f.write(content)
        rc, out, err = boot(img, ['print("R:up")'])
        report('no_filesystem_formatted_' + name,
               results(out) == ['up'] and tree(img) == DEFAULT_ENTRIES and fsck_clean(img)[0],
               'status %r err %r' % (rc, err))

    # Files that cannot be opened for writing: one line, status 2, nothing booted.
    bad = [('folder', tmp), ('missing_folder', os.path.join(tmp, 'no', 'such', 'd.img'))]
    for name, path in bad:
        rc, out, err = boot(path, ['print("R:up")'])
        report('cannot_open_' + name, rc == 2 and out == '' and err.count('\n') == 1
               and err.startswith('zarnic: ') and path in err, 'status %r err %r' % (rc, err))
    # A program in direct mode never uses a drive file.
    rc, out, err = boot(None, args=['--flash', os.path.join(tmp, 'x.img'), '-c', 'print(1)'])
    report('direct_mode_refuses_flash', rc == 2 and err.count('\n') == 1
           and not os.path.exists(os.path.join(tmp, 'x.img')), err)


def check_in_use(tmp):
    img = os.path.join(tmp, 'shared.img')
    boot(img, [])
    first = subprocess.Popen([ZARNIC, '--flash', img], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    try:
        first.stdout.read1(1)  # booted far enough to hold the drive file
        time.sleep(0.2)
        rc, out, err = boot(img, ['print("R:up")'])
        report('in_use_explicit_refused', rc == 2 and out == '' and 'in use' in err
               and err.count('\n') == 1, 'status %r err %r' % (rc, err))
    finally:
        first.stdin.close()
        first.wait(20)
    # The default drive in use: the second board runs on a copy that is not saved.
    data = os.path.join(tmp, 'xdg-shared')
    env = dict(ENV, XDG_DATA_HOME=data)
    boot(None, [], env=env, args=[])
    default_img = os.path.join(data, 'zarnic', 'drive.img')
    first = subprocess.Popen([ZARNIC], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env)
    try:
        first.stdout.read1(1)
        time.sleep(0.2)
        rc, out, err = boot(None, ['import storage', 'storage.remount("/", readonly=False)',
                                   'with open("/copy.txt", "w") as f:\r    f.write("x")\r',
                                   'print("R:" + open("/copy.txt").read())'], env=env, args=[])
        report('in_use_default_runs_on_copy', rc == 0 and results(out) == ['x']
               and 'copy in memory' in err and '/copy.txt' not in (tree(default_img) or []),
               'status %r err %r out %r' % (rc, err, out[-300:]))
    finally:
        first.stdin.close()
        first.wait(20)


def check_replacement(tmp):
    """Page writes replace the drive file whole: what a killed run left beside it goes, a
    symbolic link keeps pointing at the file, the file keeps its permissions, and the lock
    follows the file from version to version."""
    img = os.path.join(tmp, 'real.img')
    boot(img, [])
    with open(img + '.new', 'wb') as f:
        f.write(b'left by a killed run')
    os.chmod(img, 0o640)
    link = os.path.join(tmp, 'link.img')
    os.symlink(img, link)
    rc, out, err = boot(link, ['import storage', 'storage.remount("/", readonly=False)',
                               'with open("/via_link.txt", "w") as f:\r    f.write("L")\r'])
    report('replacement_keeps_link_and_mode', os.path.islink(link)
           and stat.S_IMODE(os.stat(img).st_mode) == 0o640
           and '/via_link.txt' in (tree(img) or []) and not os.path.exists(img + '.new')
           and err == '', 'status %r err %r' % (rc, err))

    # A running board that has written keeps the (replaced) drive file locked.
    first = subprocess.Popen([ZARNIC, '--flash', img], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    try:
        first.stdin.write(b'\rimport storage\rstorage.remount("/", readonly=False)\r'
                          b'with open("/x.txt", "w") as f:\r    f.write("x" * 2000)\r\r'
                          b'print("R:" + "written")\r')
        first.stdin.flush()
        seen = b''
        deadline = time.monotonic() + 30
        while b'R:written' not in seen and time.monotonic() < deadline:
            chunk = first.stdout.read1(4096)
            if not chunk:
                break
            seen += chunk
        rc, out, err = boot(img, ['print("R:up")'])
        report('lock_follows_replaced_file', b'R:written' in seen and rc == 2
               and 'in use' in err, 'status %r err %r seen %r' % (rc, err, seen[-200:]))
    finally:
        first.stdin.close()
        first.wait(20)


def check_erase(tmp):
    img = os.path.join(tmp, 'erase.img')
    boot(img, ['import storage, os', 'storage.remount("/", readonly=False)',
               'with open("/junk.txt", "w") as f:\r    f.write("x" * 3000)\r',
               'os.mkdir("/lib/pkg")'])
    junk_there = '/junk.txt' in (tree(img) or [])
    # The board resets after erasing; what was typed after it went with the old board.
    rc, out, err = boot(img, ['import storage',
                              'storage.erase_filesystem(extended=True)',
                              'storage.erase_filesystem()'], timeout=90)
    reset_seen = out.count('Board ID:apard32690') == 2
    rc, out2, err = boot(img, ['import os', 'print("R:" + repr(sorted(os.listdir("/"))))'])
    out += out2
    good = (junk_there and reset_seen and tree(img) == DEFAULT_ENTRIES and fsck_clean(img)[0]
            and 'NotImplementedError: extended=True is not supported' in out
            and results(out) == [repr(sorted(['.fseventsd', '.metadata_never_index',
                                              '.Trashes', '.Trash-1000', 'settings.toml',
                                              'code.py', 'lib', 'boot_out.txt']))])
    report('erase_filesystem_fresh_drive', good,
           'status %r err %r tree %r out %r' % (rc, err, tree(img), out[-600:]))


WRITE_TRY = ['def can_write():',
             '    try:',
             '        open("/w.txt", "w").close()',
             '        return True',
             '    except OSError as e:',
             '        return e.errno',
             '',
             'import storage']


def check_arbitration(tmp):
    """Rows of the arbitration table as Python sees them: CWP and USB_WRITABLE come from
    remount; an open write handle holds the lock."""
    img = os.path.join(tmp, 'arb.img')
    lines = WRITE_TRY + [
        'print("R:boot", can_write())',
        'storage.remount("/", readonly=False)',
        'print("R:cwp usb=0", can_write())',
        'storage.remount("/", readonly=True)',
        'print("R:cwp usb=1", can_write())',
        'storage.remount("/", readonly=True, disable_concurrent_write_protection=True)',
        'print("R:usb=1", can_write())',
        'storage.remount("/", readonly=False, disable_concurrent_write_protection=True)',
        'print("R:usb=0", can_write())',
        'storage.remount("/", False)',
        'f = open("/held.txt", "w")',
        'g = open("/also.txt", "w")',
        'try:\r    storage.remount("/", readonly=True)\rexcept RuntimeError as e:\r'
        '    print("R:locked", e)\r',
        'f.close()',
        'try:\r    storage.remount("/", readonly=True)\rexcept RuntimeError as e:\r'
        '    print("R:still locked", e)\r',
        'g.close()',
        'storage.remount("/", readonly=True)',
        'print("R:unlocked", can_write())',
        'print("R:read", open("/code.py").read().strip())',
    ]
    rc, out, err = boot(img, lines)
    want = ['boot 30', 'cwp usb=0 True', 'cwp usb=1 30', 'usb=1 True', 'usb=0 True',
            'locked Cannot remount while files on the volume are open for writing',
            'still locked Cannot remount while files on the volume are open for writing',
            'unlocked 30', 'read print("Hello World!")']
    report('arbitration_rows', results(out) == want, repr(results(out)) + out[-500:])

    # Errors of remount, mount, umount and getmount on the board.
    lines = ['import storage, os',
             'def err(f, *a, **k):\r    try:\r        f(*a, **k)\r        return "ok"\r'
             '    except Exception as e:\r        return type(e).__name__ + " " + str(e)\r',
             'print("R:" + err(storage.remount, "/lib"))',
             'print("R:" + err(storage.remount, "/nowhere"))',
             'print("R:" + err(storage.getmount, "/lib"))',
             'print("R:" + str(storage.getmount("/") is storage.getmount("/lib/..")))',
             'print("R:" + err(storage.umount, "/lib"))',
             'print("R:" + err(storage.mount, storage.getmount("/"), "/"))',
             'print("R:" + err(storage.mount, 5, "/lib"))',
             'print("R:" + err(storage.map_file))',
             'print("R:" + err(storage.disable_usb_drive))',
             'print("R:" + err(storage.enable_usb_drive))',
             ]
    rc, out, err = boot(img, lines)
    want = ['OSError [Errno 22] Invalid argument'] * 3 + ['True',
            'OSError [Errno 22] Invalid argument', 'OSError [Errno 1] Operation not permitted',
            "TypeError filesystem must be of type VfsFat, not int", 'NotImplementedError ',
            'ok', 'ok']
    report('storage_errors_on_board', results(out) == want, repr(results(out)))


def check_usb_drive_switch(tmp):
    """disable_usb_drive (as in boot.py, USB not connected) makes the drive writable by
    Python; enabling it again restores the USB host's access."""
    img = os.path.join(tmp, 'usb.img')
    lines = WRITE_TRY + [
        'storage.disable_usb_drive()',
        'print("R:off", can_write())',
        'storage.enable_usb_drive()',
        'print("R:on", can_write())',
        'storage.unsafe_disable_usb_drive()',
        'storage.remount("/", readonly=True)',
        'print("R:remounted", can_write())',
        'storage.enable_usb_drive()',
        'print("R:on again", can_write())',
    ]
    rc, out, err = boot(img, lines)
    want = ['off True', 'on 30', 'remounted 30', 'on again 30']
    report('usb_drive_switch', results(out) == want, repr(results(out)) + out[-400:])


def main():
    if not os.path.exists(ZARNIC):
        print('FAIL drive_board: %s is missing' % ZARNIC)
        return 1
    for need in ('mdir', 'fsck.fat'):
        if shutil.which(need) is None:
            print('FAIL drive_board: %s is not installed (mtools, dosfstools)' % need)
            return 1
    with tempfile.TemporaryDirectory() as tmp:
        check_first_use(tmp)
        check_default_location(tmp)
        check_bad_files(tmp)
        check_in_use(tmp)
        check_replacement(tmp)
        check_erase(tmp)
        check_arbitration(tmp)
        check_usb_drive_switch(tmp)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
