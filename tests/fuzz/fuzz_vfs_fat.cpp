// Fuzz target for FAT volumes as Python sees them: the input is a drive image, mounted at "/"
// through VfsFat, then walked and changed by a Python program through os and open()
// (listdir, stat, reads in both modes, seeks, readline, ilistdir, writes, renames, directories,
// label, statvfs, utime, the current directory). A corrupt image may only ever make the calls
// raise OSError: any other exception escaping the program, a crash or a hang is a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "ports/host/host_port.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpprint.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/port_heap.h"

namespace {

// Every call but the program's own checks is wrapped: only OSError is an expected outcome.
const char program[] = R"PY(
import os

def attempt(f, *args):
    try:
        return f(*args)
    except OSError:
        return None

def read_file(p, size):
    try:
        with open(p, 'rb') as f:
            f.read(3000)
            f.seek(size // 2)
            f.read(100)
            f.seek(-10, 2)
            f.readline()
            f.tell()
            buf = bytearray(64)
            f.seek(0)
            f.readinto(buf)
    except OSError:
        pass
    try:
        with open(p) as f:
            n = 0
            for line in f:
                n += 1
                if n > 50:
                    break
    except (OSError, ValueError):
        pass  # ValueError: text that is not UTF-8

def walk(d, depth, budget):
    names = attempt(os.listdir, d)
    if names is None:
        return
    vol = fs
    for entry in attempt(lambda: list(vol.ilistdir(d))) or ():
        budget[0] -= 1
    for n in names[:16]:
        if budget[0] <= 0:
            return
        budget[0] -= 1
        p = (d if d.endswith('/') else d + '/') + n
        st = attempt(os.stat, p)
        if st is None:
            continue
        if st[0] & 0x4000:
            if depth < 4:
                walk(p, depth + 1, budget)
        else:
            read_file(p, st[6])

def change():
    try:
        with open('/new file.txt', 'w') as f:
            f.write('x' * 3000)
            f.seek(6000)
            f.write('tail')
            f.flush()
    except OSError:
        pass
    attempt(os.mkdir, '/d1')
    attempt(os.mkdir, '/d1/Sub Directory')
    attempt(os.rename, '/new file.txt', '/d1/Sub Directory/moved.TXT')
    attempt(os.rename, '/d1', '/d1/Sub Directory/loop')
    attempt(os.chdir, '/d1/Sub Directory')
    attempt(os.getcwd)
    try:
        with open('relative.bin', 'xb') as f:
            f.write(b'\x01' * 700)
    except OSError:
        pass
    attempt(os.chdir, '/')
    names = attempt(os.listdir, '/') or []
    for i, n in enumerate(names[:6]):
        p = '/' + n
        try:
            with open(p, 'ab') as f:
                f.write(b'appended' * 90)
        except OSError:
            pass
        if i == 1:
            attempt(os.rename, p, '/renamed')
        if i == 2:
            attempt(os.remove, p)
        if i == 3:
            attempt(os.rmdir, p)
        if i == 4:
            attempt(os.utime, p, (1700000000, 0))
    attempt(os.remove, '/d1/Sub Directory/moved.TXT')
    attempt(setattr, fs, 'label', 'FUZZED')
    attempt(getattr, fs, 'label')
    attempt(os.statvfs, '/')
    attempt(os.sync)

def run():
    walk('/', 0, [300])
    attempt(getattr, fs, 'label')
    attempt(os.statvfs, '/')
    change()
    walk('/', 0, [300])
)PY";

// The device: the input image, extended with zeros to a fixed size; writes past the input are
// dropped, so a boot sector may describe a volume bigger than the image.
struct fuzz_disk_t {
    std::vector<uint8_t> img;
    uint32_t sectors;
};
fuzz_disk_t g_disk;

int fz_read(void *dev, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *d = static_cast<fuzz_disk_t *>(dev);
    if (block > d->sectors || count > d->sectors - block) {
        return -ZY_EIO;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = uint64_t(block + i) * 512;
        uint8_t *out = buf + size_t(i) * 512;
        memset(out, 0, 512);
        if (at < d->img.size()) {
            size_t n = d->img.size() - size_t(at) < 512 ? d->img.size() - size_t(at) : 512;
            memcpy(out, d->img.data() + at, n);
        }
    }
    return 0;
}

int fz_write(void *dev, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *d = static_cast<fuzz_disk_t *>(dev);
    if (block > d->sectors || count > d->sectors - block) {
        return -ZY_EIO;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = uint64_t(block + i) * 512;
        if (at < d->img.size()) {
            size_t n = d->img.size() - size_t(at) < 512 ? d->img.size() - size_t(at) : 512;
            memcpy(d->img.data() + at, buf + size_t(i) * 512, n);
        }
    }
    return 0;
}

bool fz_ioctl(void *dev, uint32_t cmd, uint32_t arg, uint32_t *out) {
    (void)arg;
    auto *d = static_cast<fuzz_disk_t *>(dev);
    *out = 0;
    switch (cmd) {
    case ZY_BLOCKDEV_IOCTL_INIT:
    case ZY_BLOCKDEV_IOCTL_DEINIT:
    case ZY_BLOCKDEV_IOCTL_SYNC:
        return true;
    case ZY_BLOCKDEV_IOCTL_BLOCK_COUNT:
        *out = d->sectors;
        return true;
    case ZY_BLOCKDEV_IOCTL_BLOCK_SIZE:
        *out = 512;
        return true;
    default:
        return false;
    }
}

fs_user_mount_t g_vol; // static, as the board's drive is: nothing of it lives on the heap
zy_vfs_mount_t g_mount = {"/", 1, ZY_OBJ_NULL, nullptr};
bool booted = false;
zy_obj_t run_fun = ZY_OBJ_NULL;

zy_obj_t main_global(qstr name) {
    zy_map_elem_t *e =
        zy_map_lookup(&ZY_STATE_VM(dict_main).map, ZY_OBJ_NEW_QSTR(name), ZY_MAP_LOOKUP);
    return e != nullptr ? e->value : ZY_OBJ_NULL;
}

void boot_once() {
    if (booted) {
        return;
    }
    port_heap_init();
    if (!zarnic_host_vm_start(256 * 1024, 16 * 1024)) {
        abort();
    }
    g_mount.obj = ZY_OBJ_FROM_PTR(&g_vol);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        zy_obj_print_exception(&zy_plat_print, ZY_OBJ_FROM_PTR(nlr.ret_val));
        abort();
    }
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)), ZY_OBJ_NEW_QSTR(ZY_QSTR_fs),
                      ZY_OBJ_FROM_PTR(&g_vol));
    zy_lexer_t *lex =
        zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, program, sizeof(program) - 1, 0);
    zy_parse_compile_execute(lex, ZY_PARSE_FILE_INPUT, &ZY_STATE_VM(dict_main),
                             &ZY_STATE_VM(dict_main));
    nlr_pop();
    run_fun = main_global(ZY_QSTR_run);
    booted = run_fun != ZY_OBJ_NULL;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (2u << 20)) {
        return 0;
    }
    boot_once();
    if (!booted) {
        return 0;
    }
    g_disk.img.assign(data, data + size);
    g_disk.sectors = 1u << 15; // a 16 MiB device
    // Partition 0: a plain volume, or the first FAT partition when sector 0 is a partition table.
    fat_vfs_init_native(&g_vol, 0, &g_disk, fz_read, fz_write, fz_ioctl);
    if (f_mount(&g_vol.fatfs) != FR_OK) {
        g_vol.blockdev.flags |= ZY_BLOCKDEV_FLAG_NO_FILESYSTEM;
    }
    ZY_STATE_VM(vfs_mount_table) = &g_mount;
    ZY_STATE_VM(vfs_cur) = &g_mount;
    ZY_STATE_VM(cwd_path) = ZY_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_call_function_0(run_fun);
        nlr_pop();
    } else {
        zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
        // Running short of heap is the interpreter's limit, not the image's fault.
        if (!zy_obj_exception_match(exc, &zy_type_MemoryError)) {
            zy_obj_print_exception(&zy_plat_print, exc);
            abort();
        }
    }
    ZY_STATE_VM(vfs_mount_table) = nullptr;
    ZY_STATE_VM(vfs_cur) = nullptr;
    ZY_STATE_VM(cwd_path) = ZY_OBJ_NULL;
    gc_collect(); // closes what the program left open, through the finalisers
    return 0;
}

// A seed: a small FAT12 image with long names, nested directories, a label and a fragmented
// file, made through the same library.
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    const uint32_t sectors = 128;
    if (max < sectors * 512) {
        return 0;
    }
    g_disk.img.assign(size_t(sectors) * 512, 0);
    g_disk.sectors = sectors;
    fat_vfs_init_native(&g_vol, 0, &g_disk, fz_read, fz_write, fz_ioctl);
    zyfat_vol_t *fs = &g_vol.fatfs;
    uint8_t work[512];
    if (f_mkfs(fs, FM_FAT | FM_SFD, 0, work, sizeof work) != FR_OK) {
        return 0;
    }
    f_setlabel(fs, "SEED");
    f_mkdir(fs, "/lib");
    f_mkdir(fs, "/lib/Deeper Directory");
    static const struct {
        const char *path;
        uint32_t len;
    } files[] = {{"/code.py", 22},
                 {"/a.bin", 600},
                 {"/lib/Long Module Name.py", 900},
                 {"/b.txt", 1500},
                 {"/lib/Deeper Directory/\xc3\xbc"
                  "ber.txt",
                  40}};
    uint8_t data[2048];
    zyfat_file_t fp;
    uint32_t bw;
    for (auto &f : files) {
        memset(data, 'a' + (f.len % 26), sizeof data);
        data[f.len / 2] = '\n';
        if (f_open(fs, &fp, f.path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
            f_write(&fp, data, f.len, &bw);
            f_close(&fp);
        }
    }
    f_unlink(fs, "/a.bin");
    if (f_open(fs, &fp, "/fragmented.dat", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        for (int i = 0; i < 3; i++) {
            f_write(&fp, data, 1500, &bw);
        }
        f_close(&fp);
    }
    f_umount(fs);
    memcpy(buf, g_disk.img.data(), g_disk.img.size());
    return g_disk.img.size();
}
