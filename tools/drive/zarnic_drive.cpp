// zarnic-drive: look into and change FAT drive images (the board's drive file, or any raw FAT
// volume or MBR disk image) from the host, through the same FAT library the firmware uses.

#include "lib/fat/zyfat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs one command on a FAT volume held in an ordinary host file. main parses the options, checks
// the command's argument count, opens the image and mounts it, then calls one cmd_ function, whose
// result becomes the exit status. Those functions call the FAT library, which reaches the file
// through img_disk and the img_ callbacks. The image_t in main ties the two sides together: its
// descriptor and sector count must be set before the library touches the disk. mkfs takes its own
// path because it creates the file instead of mounting it.
const char *const usage_text =
    "usage: zarnic-drive [--partition N] IMAGE COMMAND [ARGS...]\n"
    "\n"
    "Reads and changes a FAT drive image through the board's FAT library.\n"
    "IMAGE is a raw FAT volume (such as the simulated board's 128 KiB drive file) or, with\n"
    "--partition N, a disk image whose MBR partition N (1-4) holds the volume.\n"
    "Paths inside the image use '/' and are taken from its root.\n"
    "\n"
    "commands:\n"
    "  mkfs [--size BYTES] [--label TEXT]\n"
    "                    create IMAGE (replacing its contents) and format it; the default size\n"
    "                    is 131072 (the board's drive: FAT12), FAT16 is chosen up to 64 MiB and\n"
    "                    FAT32 from there; the label defaults to ZARNIC. With --partition 1 an\n"
    "                    MBR with one partition is written first.\n"
    "  ls [PATH]         list a directory (default /): size, date, name ('/' after directories)\n"
    "  put HOSTFILE PATH copy a host file in (replacing PATH; into PATH when it is a directory)\n"
    "  get PATH HOSTFILE copy a file out ('-' writes to standard output)\n"
    "  cat PATH          write a file to standard output\n"
    "  rm PATH           remove a file\n"
    "  mkdir PATH        create a directory\n"
    "  rmdir PATH        remove an empty directory\n"
    "  mv OLD NEW        rename or move (into NEW when it is a directory; replaces a file NEW)\n"
    "  df                show the FAT type, cluster size, and total and free space\n"
    "  label [TEXT]      show the volume label, or set it (\"\" removes it)\n"
    "\n"
    "options:\n"
    "  --partition N     use MBR partition N of IMAGE (0, the default: the whole image)\n"
    "  -h, --help        show this text\n"
    "\n"
    "Errors print one line naming the path and the reason and exit with status 1;\n"
    "bad usage exits with status 2.\n";

// The state behind the disk callbacks, passed to them as the drv pointer. sectors is the limit
// that img_read and img_write enforce, in units of 512 bytes.
struct image_t {
    int fd = -1;
    uint32_t sectors = 0;
};

DRESULT img_read(void *drv, uint8_t *buff, uint32_t sector, uint32_t count) {
    image_t *img = static_cast<image_t *>(drv);
    // Subtracting instead of adding sector + count keeps the test right when the sum would
    // overflow 32 bits. In a 256-sector image, sector 250 with count 6 passes, since 256 - 250 =
    // 6, and count 7 is refused.
    if (sector > img->sectors || count > img->sectors - sector) {
        return RES_PARERR;
    }
    size_t want = size_t(count) * 512;
    size_t got = 0;
    while (got < want) {
        ssize_t n = pread(img->fd, buff + got, want - got, off_t(sector) * 512 + off_t(got));
        if (n < 0) {
            // A call interrupted by a signal before it moved any data is simply repeated; other
            // errors end the transfer.
            if (errno == EINTR) {
                continue;
            }
            return RES_ERROR;
        }
        if (n == 0) {
            memset(buff + got, 0, want - got); // a file not a whole number of sectors long
            break;
        }
        got += size_t(n);
    }
    return RES_OK;
}

DRESULT img_write(void *drv, const uint8_t *buff, uint32_t sector, uint32_t count) {
    image_t *img = static_cast<image_t *>(drv);
    // Same limit as in img_read. It also keeps a write from growing the image file past the size
    // the volume was told about.
    if (sector > img->sectors || count > img->sectors - sector) {
        return RES_PARERR;
    }
    size_t want = size_t(count) * 512;
    size_t done = 0;
    while (done < want) {
        // pwrite may take only part of the data, so both the buffer position and the file offset
        // move on by what is done so far.
        ssize_t n = pwrite(img->fd, buff + done, want - done, off_t(sector) * 512 + off_t(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return RES_ERROR;
        }
        done += size_t(n);
    }
    return RES_OK;
}

// Each query writes a value of its own width through buff: 32 bits for the sector count and block
// size, 16 for the sector size, 8 for the status. A changed width here would no longer fit the
// caller's variable.
DRESULT img_ioctl(void *drv, uint8_t cmd, void *buff) {
    image_t *img = static_cast<image_t *>(drv);
    switch (cmd) {
    // Nothing to do: img_write hands data straight to pwrite and keeps no buffer of its own.
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buff) = img->sectors;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t *>(buff) = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t *>(buff) = 1;
        return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *static_cast<uint8_t *>(buff) = 0;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

constexpr zyfat_diskio_t img_disk = {img_read, img_write, img_ioctl, nullptr, nullptr};

// Returns the exit status as well as printing, so callers can report and leave in one statement.
// fail words a library result, fail_msg takes a ready reason, and usage_error differs by returning
// 2.
int fail(const std::string &what, FRESULT res) {
    fprintf(stderr, "zarnic-drive: %s: %s\n", what.c_str(), zyfat_result_text(res));
    return 1;
}

int fail_msg(const std::string &what, const std::string &why) {
    fprintf(stderr, "zarnic-drive: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

int usage_error(const std::string &msg) {
    fprintf(stderr, "zarnic-drive: %s (try --help)\n", msg.c_str());
    return 2;
}

// Gives image paths their leading slash: "lib/a.py" becomes "/lib/a.py" and an empty path becomes
// "/", the root. Host paths must not go through here.
std::string fat_path(const std::string &p) {
    return (p.empty() || p[0] != '/') ? "/" + p : p;
}

// Last component of a path, ignoring trailing slashes. For "dir/sub/" the last other character is
// at 6 and the slash before it at 3, so the result is the 3 characters from 4, "sub". An empty
// path or one made only of slashes gives "".
std::string base_name(const std::string &p) {
    size_t e = p.find_last_not_of('/');
    if (e == std::string::npos) {
        return "";
    }
    size_t s = p.find_last_of('/', e);
    return p.substr(s == std::string::npos ? 0 : s + 1,
                    e - (s == std::string::npos ? 0 : s + 1) + 1);
}

// The root is answered without asking the library, as it has no directory entry of its own to look
// up. A path that cannot be found gives false too, which lets cmd_put and cmd_mv treat it as the
// name of a new file.
bool is_dir(zyfat_vol_t *fs, const std::string &path) {
    if (path.find_first_not_of('/') == std::string::npos) {
        return true;
    }
    zyfat_info_t fi;
    return f_stat(fs, path.c_str(), &fi) == FR_OK && (fi.fattrib & AM_DIR);
}

std::string join(const std::string &dir, const std::string &name) {
    return (dir.empty() || dir.back() == '/') ? dir + name : dir + "/" + name;
}

std::string format_line(const zyfat_info_t &fi) {
    char buf[64];
    // A FAT date packs the years since 1980 above 4 bits of month and 5 of day: 22705 gives 44, 5
    // and 17, which is 2024-05-17. The time word has the hour above 6 bits of minutes and 5 bits
    // of two-second steps, so 28064 is 13:45.
    unsigned y = 1980 + (fi.fdate >> 9), mo = (fi.fdate >> 5) & 15, d = fi.fdate & 31;
    unsigned h = fi.ftime >> 11, mi = (fi.ftime >> 5) & 63;
    if (fi.fattrib & AM_DIR) {
        snprintf(buf, sizeof buf, "     <DIR>  %04u-%02u-%02u %02u:%02u  ", y, mo, d, h, mi);
    } else {
        snprintf(buf, sizeof buf, "%10u  %04u-%02u-%02u %02u:%02u  ", unsigned(fi.fsize), y, mo, d,
                 h, mi);
    }
    // The name is added outside buf, which only has to hold the fixed-width columns, so a long
    // file name cannot be cut off.
    std::string s = buf;
    s += fi.fname;
    if (fi.fattrib & AM_DIR) {
        s += "/";
    }
    return s;
}

int cmd_ls(zyfat_vol_t *fs, const std::string &path) {
    // A path that is not a directory is looked up again, which yields either the error to report
    // or the entry for a single line.
    if (!is_dir(fs, path)) {
        zyfat_info_t fi;
        FRESULT res = f_stat(fs, path.c_str(), &fi);
        if (res != FR_OK) {
            return fail(path, res);
        }
        printf("%s\n", format_line(fi).c_str());
        return 0;
    }
    zyfat_dir_t dir;
    FRESULT res = f_opendir(fs, &dir, path.c_str());
    if (res != FR_OK) {
        return fail(path, res);
    }
    for (;;) {
        zyfat_info_t fi;
        res = f_readdir(&dir, &fi);
        if (res != FR_OK) {
            f_closedir(&dir);
            return fail(path, res);
        }
        // An empty name marks the end of the directory, not an entry.
        if (fi.fname[0] == 0) {
            break;
        }
        printf("%s\n", format_line(fi).c_str());
    }
    f_closedir(&dir);
    return 0;
}

// Appends the whole host file, or standard input for "-", to data. Returns 0, or an exit status
// whose message has already been printed.
int read_host(const std::string &host, std::vector<uint8_t> &data) {
    FILE *f = host == "-" ? stdin : fopen(host.c_str(), "rb");
    if (!f) {
        return fail_msg(host, strerror(errno));
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    bool err = ferror(f);
    if (f != stdin) {
        fclose(f);
    }
    return err ? fail_msg(host, "read error") : 0;
}

int cmd_put(zyfat_vol_t *fs, const std::string &host, std::string path) {
    std::vector<uint8_t> data;
    // The input is read completely before the volume is touched, so an unreadable host file leaves
    // an existing PATH unchanged.
    if (int rc = read_host(host, data)) {
        return rc;
    }
    // A directory target takes the host file's own name: "build/a.py" put into "/lib" becomes
    // "/lib/a.py". Standard input has no name to use, so it needs a full file path.
    if (is_dir(fs, path)) {
        std::string b = base_name(host);
        if (host == "-" || b.empty()) {
            return fail_msg(path, "is a directory");
        }
        path = join(path, b);
    }
    // FAT keeps file sizes in 32 bits, and the cast passed to f_write below depends on this limit.
    if (data.size() > 0xFFFFFFFFu) {
        return fail_msg(host, "too large for a FAT file");
    }
    zyfat_file_t fp;
    FRESULT res = f_open(fs, &fp, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return fail(path, res);
    }
    uint32_t bw = 0;
    res = f_write(&fp, data.data(), uint32_t(data.size()), &bw);
    // The file is closed even after a failed write, and the result is kept apart because closing
    // can fail by itself. The write error is reported first when both fail.
    FRESULT cres = f_close(&fp);
    if (res != FR_OK) {
        return fail(path, res);
    }
    if (cres != FR_OK) {
        return fail(path, cres);
    }
    // A full volume is not an error result of f_write; it shows only as a count below what was
    // asked for.
    if (bw < data.size()) {
        return fail_msg(path, "volume full (" + std::to_string(bw) + " of " +
                                  std::to_string(data.size()) + " bytes written)");
    }
    return 0;
}

int cmd_get(zyfat_vol_t *fs, const std::string &path, const std::string &host) {
    zyfat_file_t fp;
    // Opened before the host file, so that a wrong PATH does not create or empty HOSTFILE.
    FRESULT res = f_open(fs, &fp, path.c_str(), FA_READ);
    if (res != FR_OK) {
        return fail(path, res);
    }
    FILE *out = host == "-" ? stdout : fopen(host.c_str(), "wb");
    if (!out) {
        f_close(&fp);
        return fail_msg(host, strerror(errno));
    }
    static uint8_t buf[65536];
    int rc = 0;
    for (;;) {
        uint32_t br = 0;
        res = f_read(&fp, buf, sizeof buf, &br);
        if (res != FR_OK) {
            rc = fail(path, res);
            break;
        }
        if (br == 0) {
            break;
        }
        if (fwrite(buf, 1, br, out) != br) {
            rc = fail_msg(host == "-" ? "standard output" : host, "write error");
            break;
        }
    }
    f_close(&fp);
    if (out != stdout) {
        // Buffered data may fail to be written only at fclose, so its result counts, unless an
        // earlier error has already been reported. Standard output is flushed instead and stays
        // open.
        if (fclose(out) != 0 && rc == 0) {
            rc = fail_msg(host, strerror(errno));
        }
    } else {
        fflush(stdout);
    }
    return rc;
}

// Serves both rm and rmdir. f_unlink removes files and directories alike, so the entry's type is
// checked against want_dir first to keep the two commands apart.
int cmd_rm(zyfat_vol_t *fs, const std::string &path, bool want_dir) {
    zyfat_info_t fi;
    FRESULT res = f_stat(fs, path.c_str(), &fi);
    if (res != FR_OK) {
        return fail(path, res);
    }
    bool dir = (fi.fattrib & AM_DIR) != 0;
    if (dir && !want_dir) {
        return fail_msg(path, "is a directory (use rmdir)");
    }
    if (!dir && want_dir) {
        return fail_msg(path, "not a directory (use rm)");
    }
    res = f_unlink(fs, path.c_str());
    // For a directory, FR_DENIED is what f_unlink returns when entries are left inside, so it gets
    // a clearer message than the general text.
    if (res == FR_DENIED && dir) {
        return fail_msg(path, "directory not empty");
    }
    return res == FR_OK ? 0 : fail(path, res);
}

int cmd_mv(zyfat_vol_t *fs, const std::string &from, std::string to) {
    zyfat_info_t fi;
    // Looking up the source first means that a missing one is reported before anything at the
    // target is changed.
    FRESULT res = f_stat(fs, from.c_str(), &fi);
    if (res != FR_OK) {
        return fail(from, res);
    }
    // Moving "/a.txt" to an existing directory "/lib" makes the target "/lib/a.txt".
    if (is_dir(fs, to)) {
        to = join(to, base_name(from));
    }
    res = f_rename(fs, from.c_str(), to.c_str());
    // f_rename does not replace an existing entry, so a file in the way is removed and the rename
    // tried again. A directory in the way is refused; this happens when "/lib/a.txt" in the case
    // above is itself a directory.
    if (res == FR_EXIST) {
        zyfat_info_t ti;
        if (f_stat(fs, to.c_str(), &ti) == FR_OK && (ti.fattrib & AM_DIR)) {
            return fail_msg(to, "is a directory");
        }
        res = f_unlink(fs, to.c_str());
        if (res != FR_OK) {
            return fail(to, res);
        }
        res = f_rename(fs, from.c_str(), to.c_str());
    }
    return res == FR_OK ? 0 : fail(from + " -> " + to, res);
}

int cmd_df(zyfat_vol_t *fs) {
    uint32_t nfree = 0;
    FRESULT res = f_getfree(fs, &nfree);
    if (res != FR_OK) {
        return fail("volume", res);
    }
    const char *type = fs->fs_type == FS_FAT12   ? "FAT12"
                       : fs->fs_type == FS_FAT16 ? "FAT16"
                                                 : "FAT32";
    uint64_t csz = uint64_t(fs->csize) * 512;
    // The first two FAT entries are reserved and stand for no cluster, hence the - 2. With 8
    // sectors per cluster and 1002 entries, 1000 clusters of 4096 bytes make 4096000. The 64-bit
    // casts keep large volumes from overflowing.
    uint64_t total = uint64_t(fs->n_fatent - 2) * csz;
    printf("type %s\ncluster %llu bytes\nclusters %u\nfree clusters %u\ntotal %llu bytes\n"
           "free %llu bytes\n",
           type, (unsigned long long)csz, unsigned(fs->n_fatent - 2), unsigned(nfree),
           (unsigned long long)total, (unsigned long long)(uint64_t(nfree) * csz));
    return 0;
}

// A null text shows the label, while an empty one is a real value passed on to f_setlabel, so the
// two must not be merged.
int cmd_label(zyfat_vol_t *fs, const char *text) {
    if (text) {
        FRESULT res = f_setlabel(fs, text);
        return res == FR_OK ? 0 : fail(std::string("label \"") + text + "\"", res);
    }
    char label[ZYFAT_LABEL_BUF];
    uint32_t vsn = 0;
    FRESULT res = f_getlabel(fs, label, &vsn);
    if (res != FR_OK) {
        return fail("volume", res);
    }
    printf("%s\n", label);
    return 0;
}

int cmd_mkfs(image_t *img, zyfat_vol_t *fs, const std::string &image, std::vector<std::string> args,
             int part) {
    uint64_t size = 131072;
    std::string label = "ZARNIC";
    for (size_t i = 0; i < args.size(); i++) {
        // An option given last without its value fails this test and is reported as an unexpected
        // argument.
        if ((args[i] == "--size" || args[i] == "--label") && i + 1 < args.size()) {
            if (args[i] == "--label") {
                label = args[++i];
                continue;
            }
            char *end = nullptr;
            // strtoull signals overflow through errno, which it does not clear on success, so it
            // is reset before the call. Base 0 also accepts hexadecimal, so 0x20000 means 131072.
            errno = 0;
            unsigned long long v = strtoull(args[++i].c_str(), &end, 0);
            // The upper limit is 0xFFFFFFFF sectors of 512 bytes, the most that the 32-bit sector
            // count can hold.
            if (errno || !end || *end || v < 32 * 512 || v % 512 != 0 || v > 0x1FFFFFFFE00ull) {
                return usage_error("mkfs: --size must be a multiple of 512 from 16384 bytes up");
            }
            size = v;
        } else {
            return usage_error("mkfs: unexpected argument '" + args[i] + "'");
        }
    }
    // O_TRUNC discards the old contents, so all arguments have to be checked before this point.
    // main closes the descriptor after every return from here on.
    img->fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (img->fd < 0) {
        return fail_msg(image, strerror(errno));
    }
    // Extends the empty file to its full size, with the new bytes reading as zero. The default
    // 131072 bytes give 256 sectors.
    if (ftruncate(img->fd, off_t(size)) != 0) {
        return fail_msg(image, strerror(errno));
    }
    img->sectors = uint32_t(size / 512);
    // Formatting addresses the whole image, so part is 0 during f_mkfs. Without FM_SFD it writes a
    // partition table first; part is then set so that the label goes to the volume inside the
    // partition.
    fs->part = 0;
    uint8_t work[4096];
    FRESULT res = f_mkfs(fs, part ? FM_ANY : FM_ANY | FM_SFD, 0, work, sizeof work);
    if (res != FR_OK) {
        return fail(image, res);
    }
    fs->part = uint8_t(part);
    if (!label.empty()) {
        res = f_setlabel(fs, label.c_str());
        if (res != FR_OK) {
            return fail("label \"" + label + "\"", res);
        }
    }
    return 0;
}

// Packs local time with the date in the upper 16 bits and the time in the lower 16, the two words
// that format_line takes apart. tm_year counts from 1900, so 124 - 80 = 44 stands for 2024. Clocks
// before 1980 give 1 January 1980, the earliest date the format can hold.
uint32_t host_fattime(void) {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        return (1u << 21) | (1u << 16);
    }
    return (uint32_t(tm.tm_year - 80) << 25) | (uint32_t(tm.tm_mon + 1) << 21) |
           (uint32_t(tm.tm_mday) << 16) | (uint32_t(tm.tm_hour) << 11) |
           (uint32_t(tm.tm_min) << 5) | (uint32_t(tm.tm_sec) / 2);
}

// The process number is mixed into the upper half so that images made within the same second by
// different processes can still get different serial numbers.
uint32_t host_volid(void) {
    return uint32_t(time(nullptr)) ^ (uint32_t(getpid()) << 16);
}

} // namespace

int main(int argc, char **argv) {
    zyfat_set_hooks(host_fattime, host_volid);
    std::vector<std::string> pos;
    int part = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Global options are recognised only until IMAGE and COMMAND are known. Later arguments go
        // to the command untouched, which is how mkfs gets its --size and label can be given a
        // text that starts with a dash.
        if (pos.size() < 2 && (a == "-h" || a == "--help")) {
            fputs(usage_text, stdout);
            return 0;
        }
        if (pos.size() < 2 && (a == "--partition" || a.rfind("--partition=", 0) == 0)) {
            std::string v;
            if (a == "--partition") {
                if (i + 1 >= argc) {
                    return usage_error("--partition needs a number");
                }
                v = argv[++i];
            } else {
                // 12 is the length of "--partition=".
                v = a.substr(12);
            }
            if (v.size() != 1 || v[0] < '0' || v[0] > '4') {
                return usage_error("--partition must be 0 to 4");
            }
            part = v[0] - '0';
            continue;
        }
        if (pos.size() < 2 && a.size() > 1 && a[0] == '-' && a != "-") {
            return usage_error("unknown option '" + a + "'");
        }
        pos.push_back(a);
    }
    if (pos.size() < 2) {
        return usage_error(pos.empty() ? "missing IMAGE and COMMAND" : "missing COMMAND");
    }
    const std::string image = pos[0], cmd = pos[1];
    std::vector<std::string> args(pos.begin() + 2, pos.end());

    struct arity {
        const char *name;
        size_t min, max;
    };
    // Smallest and largest argument counts of each command. The calls below index args without
    // further checks and rely on these limits. mkfs allows 4 because it has two options with a
    // value each.
    static const arity table[] = {{"mkfs", 0, 4}, {"ls", 0, 1}, {"put", 2, 2},   {"get", 2, 2},
                                  {"cat", 1, 1},  {"rm", 1, 1}, {"mkdir", 1, 1}, {"rmdir", 1, 1},
                                  {"mv", 2, 2},   {"df", 0, 0}, {"label", 0, 1}};
    const arity *found = nullptr;
    for (const arity &t : table) {
        if (cmd == t.name) {
            found = &t;
        }
    }
    if (!found) {
        return usage_error("unknown command '" + cmd + "'");
    }
    if (args.size() < found->min || args.size() > found->max) {
        return usage_error(cmd + ": wrong number of arguments");
    }

    image_t img;
    static zyfat_vol_t fs; // large (holds the window and name buffers): not on the stack
    // Clears all fields of the volume before the disk, its state and the partition are filled in.
    // img is a local of main and so outlives every library call that uses it.
    memset(&fs, 0, sizeof fs);
    fs.disk = &img_disk;
    fs.drv = &img;
    fs.part = uint8_t(part);
    if (cmd == "mkfs") {
        if (part > 1) {
            return usage_error("mkfs: --partition must be 0 or 1 (a new MBR has one partition)");
        }
        int rc = cmd_mkfs(&img, &fs, image, args, part);
        close(img.fd);
        return rc;
    }
    // Commands that only look open the image read-only, so they work on a write-protected file. A
    // new command that changes the volume has to be added here, or its writes will fail.
    bool writes = cmd == "put" || cmd == "rm" || cmd == "mkdir" || cmd == "rmdir" || cmd == "mv" ||
                  (cmd == "label" && !args.empty());
    img.fd = open(image.c_str(), writes ? O_RDWR : O_RDONLY);
    if (img.fd < 0) {
        return fail_msg(image, strerror(errno));
    }
    struct stat st;
    // The sector count comes from st_size, which is meaningful as a length only for a regular
    // file.
    if (fstat(img.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(img.fd);
        return fail_msg(image, "not a regular file");
    }
    // A trailing part of a sector is not counted, so 131500 bytes still give 256 sectors, and
    // sizes beyond 32 bits of sectors are capped instead of wrapping.
    img.sectors = uint32_t(uint64_t(st.st_size) / 512 > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                                    : uint64_t(st.st_size) / 512);
    FRESULT res = f_mount(&fs);
    if (res != FR_OK) {
        close(img.fd);
        return fail(image, res);
    }
    int rc;
    if (cmd == "ls") {
        rc = cmd_ls(&fs, fat_path(args.empty() ? "/" : args[0]));
    } else if (cmd == "put") {
        rc = cmd_put(&fs, args[0], fat_path(args[1]));
    } else if (cmd == "get") {
        rc = cmd_get(&fs, fat_path(args[0]), args[1]);
    } else if (cmd == "cat") {
        // cat is get with standard output as the host file.
        rc = cmd_get(&fs, fat_path(args[0]), "-");
    } else if (cmd == "rm") {
        rc = cmd_rm(&fs, fat_path(args[0]), false);
    } else if (cmd == "rmdir") {
        rc = cmd_rm(&fs, fat_path(args[0]), true);
    } else if (cmd == "mkdir") {
        std::string p = fat_path(args[0]);
        res = f_mkdir(&fs, p.c_str());
        rc = res == FR_OK ? 0 : fail(p, res);
    } else if (cmd == "mv") {
        rc = cmd_mv(&fs, fat_path(args[0]), fat_path(args[1]));
    } else if (cmd == "df") {
        rc = cmd_df(&fs);
    } else {
        // The table lookup above has ruled out unknown names, so only label is left here. A
        // command added to the table needs its own branch before this one.
        rc = cmd_label(&fs, args.empty() ? nullptr : args[0].c_str());
    }
    close(img.fd);
    return rc;
}
