// The simulated board's flash: the port's flash layer (page lookup, block reads, block writes as
// erase-and-program of whole 16 KiB pages) over a simulated flash controller whose filesystem
// region lives in the drive file.
//
// Design note. The drive file holds the 128 KiB region byte for byte (the FAT volume, without
// the made-up partition table), so mtools and fsck.fat read it directly. The region is mirrored
// in RAM, where reads come from; a page program is the one moment the file changes, and it
// changes by one whole page or not at all (see commit_page). An erase only marks its page: the
// chip would hold 0xFF there until the program that always follows, and the file keeps the old
// page until that program commits the new one, so a run killed between the two leaves the old
// page.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ports/host/host_flash.h"
#include "ports/host/host_irq.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/flash.h"

namespace {

constexpr uint32_t FLASH_MEM_BASE = 0x10000000;
constexpr uint32_t FLASH_MEM_SIZE = 0x300000;
constexpr uint32_t FLASH_PAGE_SIZE = 0x4000;
constexpr uint32_t FLASH_PAGE_COUNT = FLASH_MEM_SIZE / FLASH_PAGE_SIZE;
constexpr uint32_t FILESYSTEM_START = 0x102E0000;
constexpr uint32_t FILESYSTEM_SIZE = 0x20000;
constexpr uint32_t FILESYSTEM_BLOCK_COUNT = FILESYSTEM_SIZE / FILESYSTEM_BLOCK_SIZE;
constexpr uint32_t REGION_PAGES = FILESYSTEM_SIZE / FLASH_PAGE_SIZE;
constexpr uint32_t BLOCKS_PER_PAGE = FLASH_PAGE_SIZE / FILESYSTEM_BLOCK_SIZE;
static_assert(FLASH_PAGE_COUNT == 192 && FILESYSTEM_BLOCK_COUNT == 256 && BLOCKS_PER_PAGE == 32);
static_assert(FILESYSTEM_START + FILESYSTEM_SIZE == FLASH_MEM_BASE + FLASH_MEM_SIZE,
              "the drive is the last 128 KiB of flash");

// One flash page during a write: the page is read here, changed, and programmed back whole.
uint8_t page_buffer[FLASH_PAGE_SIZE];

// ---- the drive file ----

struct drive_t {
    int fd = -1;                 // the drive file, locked; -1 with no file (or running on a copy)
    int dir_fd = -1;             // its folder, synced after every replacement
    bool backed = false;         // the region holds the drive's bytes (from the file or a copy)
    char path[PATH_MAX];         // the drive file (symbolic links resolved)
    char new_path[PATH_MAX + 8]; // the next version of it while a page is written
    uint8_t region[FILESYSTEM_SIZE]; // what the drive file holds
    uint8_t next[FILESYSTEM_SIZE];   // the region with the page being written
};
drive_t drive;

// Page writes and the power-off hook exclude each other: a power-off (a signal, on another
// thread) waits for the page being written and keeps every later one out of the file.
pthread_mutex_t commit_lock = PTHREAD_MUTEX_INITIALIZER;

bool pwrite_all(int fd, const void *buf, size_t len, off_t at) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
        at += n;
    }
    return true;
}

// Bytes read (short only at the end of the file), or -1.
ssize_t pread_all(int fd, void *buf, size_t len, off_t at) {
    uint8_t *p = static_cast<uint8_t *>(buf);
    size_t got = 0;
    while (got < len) {
        ssize_t n = pread(fd, p + got, len - got, at + (off_t)got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += (size_t)n;
    }
    return (ssize_t)got;
}

// Makes one page of the drive file hold data, so that the file holds every page either old or
// new at every instant, whenever this program is killed and whoever reads the file.
//
// A write into the file in place would not do: the kernel may stop a write between its 4 KiB
// pieces when the process is killed, leaving a page part old and part new. So the file is
// replaced whole instead: the region with the new page goes to a new file beside it
// (`PATH.new`), which is synced and then renamed over the drive file. A rename replaces the
// name in one step: a reader (this program at its next start, mtools, fsck.fat) opens either
// the old file or the new one, and a run killed before the rename leaves the old file and a
// stray `PATH.new`, removed at the next start. Syncing the new file before the rename and the
// folder after it keeps the same order on the disk, so a power cut of this computer leaves
// the old or the new file too. The new file is locked before it takes the name, so the drive
// file stays locked for this program throughout.
bool commit_page(uint32_t page, const uint8_t *data) {
    pthread_mutex_lock(&commit_lock);
    bool ok = true;
    if (drive.fd >= 0) {
        memcpy(drive.next, drive.region, sizeof(drive.next));
        memcpy(drive.next + page * FLASH_PAGE_SIZE, data, FLASH_PAGE_SIZE);
        struct stat st;
        int fd = -1;
        ok = fstat(drive.fd, &st) == 0;
        if (ok) {
            fd = open(drive.new_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            ok = fd >= 0;
        }
        ok = ok && fchmod(fd, st.st_mode & 07777) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
             pwrite_all(fd, drive.next, sizeof(drive.next), 0) && fdatasync(fd) == 0 &&
             rename(drive.new_path, drive.path) == 0;
        if (ok) {
            fsync(drive.dir_fd);
            close(drive.fd);
            drive.fd = fd;
        } else if (fd >= 0) {
            close(fd);
            unlink(drive.new_path);
        }
    }
    if (ok) {
        memcpy(drive.region + page * FLASH_PAGE_SIZE, data, FLASH_PAGE_SIZE);
    }
    pthread_mutex_unlock(&commit_lock);
    return ok;
}

// At power-off and before a reset restarts the program: wait for the page being written, then
// hold the lock for good, so that a later page write waits for the end of the process instead
// of reaching the file (or failing, which would reset the board).
void flash_power_off() {
    pthread_mutex_lock(&commit_lock);
}

bool make_dirs(char *path) {
    // Creates every missing folder of path (modified in place and restored), mode 0700.
    for (char *p = path + 1; *p != '\0'; p++) {
        if (*p != '/') {
            continue;
        }
        *p = '\0';
        bool ok = mkdir(path, 0700) == 0 || errno == EEXIST;
        *p = '/';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Creates a blank drive file at path: erased flash, all 0xFF. It is written under a temporary
// name and linked into place, so a run killed meanwhile never leaves a short drive file.
bool create_blank(const char *path) {
    char tmp[PATH_MAX + 32];
    snprintf(tmp, sizeof(tmp), "%s.new-%d", path, (int)getpid());
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    memset(drive.region, 0xFF, sizeof(drive.region));
    bool ok = pwrite_all(fd, drive.region, sizeof(drive.region), 0) && fsync(fd) == 0;
    close(fd);
    if (ok && link(tmp, path) != 0 && errno != EEXIST) {
        // A filesystem without hard links: a rename also gets the whole file into place.
        ok = rename(tmp, path) == 0;
    }
    int saved = errno;
    unlink(tmp);
    errno = saved;
    return ok;
}

bool read_region(int fd) {
    return pread_all(fd, drive.region, sizeof(drive.region), 0) == (ssize_t)sizeof(drive.region);
}

// Locks the drive file open as fd. Since every page write replaces the file, the lock is good
// only while fd is still the file at the path: otherwise the file was replaced between the
// open and the lock, and the newer one is tried. 1: locked; 0: in use; -1: error (errno).
int lock_drive_file(int *fd) {
    for (int attempt = 0; attempt < 100; attempt++) {
        if (flock(*fd, LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? 0 : -1;
        }
        struct stat held, named;
        if (fstat(*fd, &held) != 0) {
            return -1;
        }
        if (stat(drive.path, &named) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev) {
            return 1;
        }
        close(*fd);
        *fd = open(drive.path, O_RDWR | O_CLOEXEC);
        if (*fd < 0) {
            return -1;
        }
    }
    errno = EBUSY;
    return -1;
}

// ---- the simulated flash controller ----

// The controller's unlock field (the top four bits of its control register): page erase and
// program work only while it is unlocked; after a failure it is locked (3) for good.
uint32_t flc_unlock_field = 2;
constexpr uint32_t FLC_LOCKED = 3;
bool page_erased[REGION_PAGES];

int region_page(uint32_t addr) {
    if (addr < FILESYSTEM_START || addr >= FILESYSTEM_START + FILESYSTEM_SIZE) {
        return -1;
    }
    return (int)((addr - FILESYSTEM_START) / FLASH_PAGE_SIZE);
}

// Reads flash memory. Only the filesystem region is modelled; the firmware's pages read as
// erased.
void flc_read(uint32_t addr, uint8_t *dest, uint32_t len) {
    for (uint32_t done = 0; done < len;) {
        uint32_t a = addr + done;
        uint32_t in_page = FLASH_PAGE_SIZE - (a % FLASH_PAGE_SIZE);
        uint32_t n = len - done < in_page ? len - done : in_page;
        int page = region_page(a);
        if (page < 0 || page_erased[page]) {
            memset(dest + done, 0xFF, n);
        } else {
            memcpy(dest + done, drive.region + (a - FILESYSTEM_START), n);
        }
        done += n;
    }
}

// 0 on success. The firmware's own pages are never erased from here.
int flc_page_erase(uint32_t addr) {
    int page = region_page(addr);
    if (page < 0 || flc_unlock_field == FLC_LOCKED || !drive.backed) {
        return -1;
    }
    page_erased[page] = true;
    return 0;
}

// Programs a whole erased page; 0 on success. Programming only clears bits, so an erased page
// takes exactly the data.
int flc_program_page(uint32_t addr, const uint8_t *data) {
    int page = region_page(addr);
    if (page < 0 || flc_unlock_field == FLC_LOCKED || !page_erased[page]) {
        return -1;
    }
    if (!commit_page((uint32_t)page, data)) {
        return -1;
    }
    page_erased[page] = false;
    return 0;
}

// The instruction cache in front of the flash: the host fetches no instructions from the
// drive file, so there is nothing to switch off or flush.
void icc_disable() {}
void icc_enable() {}

// The page that holds addr: its start and size, and its index; -1 outside the flash.
int flash_get_sector_info(uint32_t addr, uint32_t *start, uint32_t *size) {
    if (addr < FLASH_MEM_BASE) {
        return -1;
    }
    uint32_t index = (addr - FLASH_MEM_BASE) / FLASH_PAGE_SIZE;
    if (index >= FLASH_PAGE_COUNT) {
        return -1;
    }
    *start = addr & ~(FLASH_PAGE_SIZE - 1);
    *size = FLASH_PAGE_SIZE;
    return (int)index;
}

} // namespace

// ---- the port's flash layer ----

void supervisor_flash_init() {}

uint32_t supervisor_flash_get_block_size() {
    return FILESYSTEM_BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count() {
    return FILESYSTEM_BLOCK_COUNT;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    if (block >= FILESYSTEM_BLOCK_COUNT || num_blocks > FILESYSTEM_BLOCK_COUNT - block) {
        return 1; // nothing past the region is read
    }
    uint32_t addr = FILESYSTEM_START + block * FILESYSTEM_BLOCK_SIZE;
    uint32_t start, size;
    if (flash_get_sector_info(addr, &start, &size) < 0 || !drive.backed) {
        // A region without a drive file behind it reads like a failing flash.
        return 2;
    }
    flc_read(addr, dest, num_blocks * FILESYSTEM_BLOCK_SIZE);
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    while (num_blocks > 0 && block < FILESYSTEM_BLOCK_COUNT) {
        uint32_t addr = FILESYSTEM_START + block * FILESYSTEM_BLOCK_SIZE;
        uint32_t page_start, page_size;
        if (flash_get_sector_info(addr, &page_start, &page_size) < 0) {
            reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL);
        }
        // The cache stays off from the page read until the page is programmed.
        icc_disable();
        flc_read(page_start, page_buffer, page_size);

        common_hal_mcu_disable_interrupts();
        int error = flc_page_erase(page_start);
        common_hal_mcu_enable_interrupts();

        uint32_t blocks_in_page = (page_start + page_size - addr) / FILESYSTEM_BLOCK_SIZE;
        uint32_t count = num_blocks < blocks_in_page ? num_blocks : blocks_in_page;
        memcpy(page_buffer + ((addr - page_start) & ~3u), src, count * FILESYSTEM_BLOCK_SIZE);

        if (error == 0) {
            common_hal_mcu_disable_interrupts();
            error = flc_program_page(page_start, page_buffer);
            common_hal_mcu_enable_interrupts();
        }
        if (error != 0) {
            // A page that cannot be erased or programmed is not tried again.
            flc_unlock_field = FLC_LOCKED;
            reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL);
        }
        icc_enable();
        block += count;
        src += count * FILESYSTEM_BLOCK_SIZE;
        num_blocks -= count;
    }
    return num_blocks > 0 ? 1 : 0;
}

void port_internal_flash_flush() {
    // Both instruction-cache controllers would be flushed here; the host has none in front of
    // the drive file.
}

// ---- the drive file ----

const char *host_flash_default_path(char *buf, size_t len) {
    const char *data = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (data != nullptr && data[0] == '/') {
        snprintf(buf, len, "%s/zarnic/drive.img", data);
    } else if (home != nullptr && home[0] != '\0') {
        snprintf(buf, len, "%s/.local/share/zarnic/drive.img", home);
    } else {
        snprintf(buf, len, "neither HOME nor XDG_DATA_HOME is set (give --flash PATH)");
        return nullptr;
    }
    return buf;
}

bool port_internal_flash_available() {
    return drive.backed;
}

bool host_flash_open(const char *path) {
    bool is_default = path == nullptr;
    char given[PATH_MAX];
    if (is_default) {
        if (host_flash_default_path(given, sizeof(given)) == nullptr) {
            fprintf(stderr, "zarnic: no place for the drive file: %s\n", given);
            return false;
        }
        if (!make_dirs(given)) {
            fprintf(stderr, "zarnic: can't create the folder of the drive file '%s': %s\n", given,
                    strerror(errno));
            return false;
        }
    } else {
        if (strlen(path) >= sizeof(given)) {
            fprintf(stderr, "zarnic: the drive file's path is too long\n");
            return false;
        }
        strcpy(given, path);
    }

    int fd = open(given, O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!create_blank(given)) {
            fprintf(stderr, "zarnic: can't create the drive file '%s': %s\n", given,
                    strerror(errno));
            return false;
        }
        fd = open(given, O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) {
        fprintf(stderr, "zarnic: can't open the drive file '%s' for writing: %s\n", given,
                strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "zarnic: the drive file '%s' is not a regular file\n", given);
        close(fd);
        return false;
    }
    // Page writes replace the file by name: through a symbolic link, the file it names.
    if (realpath(given, drive.path) == nullptr) {
        fprintf(stderr, "zarnic: can't find the drive file '%s': %s\n", given, strerror(errno));
        close(fd);
        return false;
    }
    snprintf(drive.new_path, sizeof(drive.new_path), "%s.new", drive.path);

    int locked = lock_drive_file(&fd);
    if (locked < 0) {
        fprintf(stderr, "zarnic: can't lock the drive file '%s': %s\n", given, strerror(errno));
        close(fd);
        return false;
    }
    if (locked == 0) {
        if (!is_default) {
            fprintf(stderr, "zarnic: the drive file '%s' is in use by another zarnic\n", given);
            close(fd);
            return false;
        }
        // A second board on the default drive works on a snapshot: two boards writing one
        // flash would corrupt it.
        bool ok = fstat(fd, &st) == 0 && st.st_size == (off_t)FILESYSTEM_SIZE && read_region(fd);
        close(fd);
        fprintf(stderr,
                "zarnic: the drive file '%s' is in use by another zarnic; this board runs on a "
                "copy in memory that is not saved\n",
                given);
        drive.backed = ok;
        return true;
    }
    if (fstat(fd, &st) != 0 || st.st_size != (off_t)FILESYSTEM_SIZE) {
        // Not a flash image: leave it untouched; the board finds no working flash.
        fprintf(stderr,
                "zarnic: the drive file '%s' is %lld bytes, not %u: it is left as it is and "
                "the board has no working drive\n",
                given, (long long)st.st_size, (unsigned)FILESYSTEM_SIZE);
        close(fd);
        return true;
    }
    char folder[PATH_MAX];
    strcpy(folder, drive.path);
    char *slash = strrchr(folder, '/');
    slash[slash == folder ? 1 : 0] = '\0';
    drive.dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (drive.dir_fd < 0 || access(folder, W_OK) != 0) {
        fprintf(stderr, "zarnic: the drive file's folder '%s' is not writable: %s\n", folder,
                strerror(errno));
        close(fd);
        return false;
    }
    if (!read_region(fd)) {
        fprintf(stderr, "zarnic: can't read the drive file '%s': %s\n", given, strerror(errno));
        close(fd);
        return false;
    }
    // What a run killed during a page write left behind.
    unlink(drive.new_path);
    drive.fd = fd;
    drive.backed = true;
    host_at_power_off(flash_power_off);
    return true;
}
