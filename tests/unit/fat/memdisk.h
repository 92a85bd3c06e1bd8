#pragma once
// In-memory block devices for the FAT library tests: a flat disk, and helpers that write the
// image out and run fsck.fat on it when the program is installed.

#include "lib/fat/zyfat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

struct memdisk_t {
    std::vector<uint8_t> data;
    uint8_t status = 0;   // STA_* bits reported to the library
    bool fail_io = false; // every transfer fails
    uint32_t writes = 0;

    explicit memdisk_t(uint32_t sectors) : data(size_t(sectors) * 512, 0) {}
    uint32_t sectors() const { return uint32_t(data.size() / 512); }

    static DRESULT rd(void *drv, uint8_t *buff, uint32_t sector, uint32_t count) {
        auto *d = static_cast<memdisk_t *>(drv);
        if (d->fail_io || sector > d->sectors() || count > d->sectors() - sector) {
            return RES_ERROR;
        }
        memcpy(buff, d->data.data() + size_t(sector) * 512, size_t(count) * 512);
        return RES_OK;
    }
    static DRESULT wr(void *drv, const uint8_t *buff, uint32_t sector, uint32_t count) {
        auto *d = static_cast<memdisk_t *>(drv);
        if (d->fail_io || sector > d->sectors() || count > d->sectors() - sector) {
            return RES_ERROR;
        }
        if (d->status & STA_PROTECT) {
            return RES_WRPRT;
        }
        memcpy(d->data.data() + size_t(sector) * 512, buff, size_t(count) * 512);
        d->writes++;
        return RES_OK;
    }
    static DRESULT ctl(void *drv, uint8_t cmd, void *buff) {
        auto *d = static_cast<memdisk_t *>(drv);
        switch (cmd) {
        case CTRL_SYNC:
            return RES_OK;
        case GET_SECTOR_COUNT:
            *static_cast<uint32_t *>(buff) = d->sectors();
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS:
            *static_cast<uint8_t *>(buff) = d->status;
            return RES_OK;
        default:
            return RES_PARERR;
        }
    }
    static constexpr zyfat_diskio_t ops = {rd, wr, ctl, nullptr, nullptr};

    void attach(zyfat_vol_t *fs, uint8_t part = 0) {
        memset(fs, 0, sizeof *fs);
        fs->disk = &ops;
        fs->drv = this;
        fs->part = part;
    }
};

// Path of fsck.fat, or "" when it is not installed.
inline std::string memdisk_fsck_path() {
    for (const char *p : {"/usr/sbin/fsck.fat", "/sbin/fsck.fat", "/usr/bin/fsck.fat"}) {
        if (access(p, X_OK) == 0) {
            return p;
        }
    }
    return "";
}

// Runs fsck.fat -n on the bytes [offset, offset+len) of the disk. Returns "" when clean (or
// when fsck.fat is missing), else its report.
inline std::string memdisk_fsck(const memdisk_t &d, size_t offset = 0, size_t len = 0) {
    std::string fsck = memdisk_fsck_path();
    if (fsck.empty()) {
        return "";
    }
    if (len == 0) {
        len = d.data.size() - offset;
    }
    char path[] = "/tmp/zyfat-fsck-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return "cannot create a temporary file";
    }
    FILE *f = fdopen(fd, "wb");
    fwrite(d.data.data() + offset, 1, len, f);
    fclose(f);
    std::string cmd = fsck + " -n " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) {
        out += buf;
    }
    int rc = p ? pclose(p) : -1;
    unlink(path);
    // Clean output is the version line and the summary line only.
    std::string remarks;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t e = out.find('\n', pos);
        std::string line = out.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        pos = e == std::string::npos ? out.size() : e + 1;
        if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
            line.find(" files, ") != std::string::npos) {
            continue;
        }
        remarks += line + "\n";
    }
    if (rc != 0 || !remarks.empty()) {
        return "fsck.fat: status " + std::to_string(rc) + "\n" + out;
    }
    return "";
}
