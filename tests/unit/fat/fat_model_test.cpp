// Model-based random test of the FAT library: long sequences of file and directory operations
// run against the library over an in-memory disk and against a plain in-memory model, compared
// file by file, with remounts, full-volume conditions and fsck.fat checks of the image.

#include "memdisk.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

// A directory node keeps its data empty; for a file, the size of data is the expected file size.
struct model_node_t {
    bool dir = false;
    std::vector<uint8_t> data;
};

// Paths in the model are the exact names; the name pool below has no two names that differ
// only in case, so the library's case-insensitive lookup and the model agree.
using model_t = std::map<std::string, model_node_t>;

// The root already ends in a slash, so it needs its own case: "/" and "f1" give "/f1", while "/d"
// and "f1" give "/d/f1".
std::string join(const std::string &d, const std::string &n) {
    return d == "/" ? "/" + n : d + "/" + n;
}

// Each op picks its target from the model, works out the result the library must give, makes the
// call and then updates the model to match. The volume holds a pointer to the disk member, so an
// object of this class must not be copied or moved.
class fat_model_t {
  public:
    // Attaching clears the volume record and sets its disk, so it comes before formatting and
    // mounting. The checks are EXPECT because ASSERT returns from the function, which a
    // constructor does not allow. The root entered here is never removed, so any(true) always
    // finds a directory.
    fat_model_t(uint32_t sectors, uint8_t opt, uint32_t seed) : disk(sectors), rng(seed) {
        disk.attach(&fs);
        uint8_t work[512];
        EXPECT_EQ(f_mkfs(&fs, opt, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mount(&fs), FR_OK);
        model["/"].dir = true;
    }

    memdisk_t disk;
    zyfat_vol_t fs;
    model_t model;
    std::mt19937 rng;
    // Counts short writes, seeks that stopped early and calls refused with FR_DENIED. The
    // full-volume test loops until this leaves zero.
    uint32_t full_hits = 0;
    // Rises with each generated name and never goes back, so a deleted file's name is not
    // generated again.
    int name_seq = 0;
    uint32_t write_max = 3000; // largest single write of an append or overwrite

    // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, which avoids a division by zero.
    uint32_t rnd(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }

    std::vector<uint8_t> bytes(uint32_t n) {
        std::vector<uint8_t> v(n);
        for (auto &b : v) {
            b = uint8_t(rng());
        }
        return v;
    }

    std::string new_name() {
        static const char *const forms[] = {"f%d",        "File%d.TXT", "long file name %d.data",
                                            "MiXeD%d.Py", "über%d.bin", "日本%d",
                                            "a.b.c%d",    "UPPER%d"};
        char buf[64];
        // The bound 8 must equal the number of entries in forms. Form 1 with name_seq at 7 gives
        // "File7.TXT".
        snprintf(buf, sizeof buf, forms[rnd(8)], name_seq++);
        return buf;
    }

    // The result follows the map's sorted order, so the same model and the same draw select the
    // same path.
    std::vector<std::string> pick(bool dirs) {
        std::vector<std::string> out;
        for (auto &kv : model) {
            if (kv.second.dir == dirs) {
                out.push_back(kv.first);
            }
        }
        return out;
    }

    // Returns "" when there is no such node, which happens for files on an empty tree; callers
    // test for it before using the path.
    std::string any(bool dirs) {
        auto v = pick(dirs);
        return v.empty() ? "" : v[rnd(uint32_t(v.size()))];
    }

    // The slash test keeps siblings apart: "/a/f1" is within "/a", but "/ab" is not. For dir "/"
    // only the root itself matches, so callers rule out the root first.
    bool within(const std::string &p, const std::string &dir) {
        return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 &&
                            p[dir.size()] == '/');
    }

    // Writes `data` at the file's position; records in `m` what the library says it wrote.
    void write_and_track(zyfat_file_t *fp, std::vector<uint8_t> &m,
                         const std::vector<uint8_t> &data) {
        uint32_t pos = f_tell(fp);
        uint32_t bw = 0;
        ASSERT_EQ(f_write(fp, data.data(), uint32_t(data.size()), &bw), FR_OK);
        ASSERT_LE(bw, data.size());
        // A full volume shows up as FR_OK with a short count, not as an error. Only the bw bytes
        // that were taken go into the model, so both sides stay in step.
        if (bw < data.size()) {
            full_hits++;
        }
        // The model grows only if the write ends past its end: 30 bytes at 90 in a 100-byte file
        // make 120, while 30 bytes at 10 leave the size at 100.
        if (m.size() < pos + bw) {
            m.resize(pos + bw);
        }
        // An empty vector may have a null data pointer, which memcpy must not be given even for a
        // length of zero.
        if (bw > 0) {
            memcpy(m.data() + pos, data.data(), bw);
        }
        ASSERT_EQ(f_size(fp), m.size());
    }

    void op_create() {
        std::string path = join(any(true), new_name());
        zyfat_file_t fp;
        FRESULT r = f_open(&fs, &fp, path.c_str(), FA_WRITE | FA_CREATE_NEW);
        if (r == FR_DENIED) {
            full_hits++; // directory could not grow: the volume (or the root) is full
            return;
        }
        ASSERT_EQ(r, FR_OK) << path;
        auto &m = model[path];
        // One file in four may be large: with write_max at 3000 it gets up to 20999 bytes, the
        // others up to 1499. A size of 0 is possible and leaves an empty file.
        write_and_track(&fp, m.data, bytes(rnd(4) == 0 ? rnd(write_max * 7) : rnd(write_max / 2)));
        ASSERT_EQ(f_close(&fp), FR_OK);
        // Creating it again is refused.
        ASSERT_EQ(f_open(&fs, &fp, path.c_str(), FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    }

    void op_write(bool append) {
        std::string path = any(false);
        if (path.empty()) {
            return;
        }
        auto &m = model[path].data;
        zyfat_file_t fp;
        ASSERT_EQ(f_open(&fs, &fp, path.c_str(), FA_WRITE | (append ? FA_OPEN_APPEND : 0)), FR_OK);
        if (append) {
            ASSERT_EQ(f_tell(&fp), m.size());
        } else {
            // The target may lie up to 699 bytes past the end, so a file open for writing has to
            // grow during the seek itself. For 1000 bytes the range is 0 to 1699.
            uint32_t to = rnd(uint32_t(m.size()) + 700);
            ASSERT_EQ(f_lseek(&fp, to), FR_OK);
            uint32_t got = f_tell(&fp);
            ASSERT_LE(got, to);
            if (got < to) {
                full_hits++; // growth stopped at the end of the space
            }
            if (got > m.size()) {
                m.resize(got, 0); // the gap reads as zeros
            }
            ASSERT_EQ(f_size(&fp), m.size());
        }
        write_and_track(&fp, m, bytes(rnd(write_max)));
        ASSERT_EQ(f_close(&fp), FR_OK);
    }

    void op_truncate() {
        std::string path = any(false);
        if (path.empty()) {
            return;
        }
        auto &m = model[path].data;
        zyfat_file_t fp;
        ASSERT_EQ(f_open(&fs, &fp, path.c_str(), FA_WRITE | FA_READ), FR_OK);
        // Both ends are included: 0 empties the file, and the full size must leave it as it was.
        uint32_t at = rnd(uint32_t(m.size()) + 1);
        ASSERT_EQ(f_lseek(&fp, at), FR_OK);
        ASSERT_EQ(f_truncate(&fp), FR_OK);
        m.resize(at);
        ASSERT_EQ(f_size(&fp), at);
        ASSERT_EQ(f_close(&fp), FR_OK);
    }

    void op_seek_read() {
        std::string path = any(false);
        if (path.empty()) {
            return;
        }
        auto &m = model[path].data;
        zyfat_file_t fp;
        ASSERT_EQ(f_open(&fs, &fp, path.c_str(), FA_READ), FR_OK);
        for (int k = 0; k < 3; k++) {
            // A read-only file cannot grow, so a seek past the end stops at the end: in a 50-byte
            // file, seeking to 120 leaves the position at 50 and the read must return 0 bytes.
            uint32_t at = rnd(uint32_t(m.size()) + 100);
            ASSERT_EQ(f_lseek(&fp, at), FR_OK);
            ASSERT_EQ(f_tell(&fp), std::min<uint32_t>(at, uint32_t(m.size())));
            std::vector<uint8_t> buf(rnd(2000));
            uint32_t br = 0;
            ASSERT_EQ(f_read(&fp, buf.data(), uint32_t(buf.size()), &br), FR_OK);
            uint32_t pos = std::min<uint32_t>(at, uint32_t(m.size()));
            ASSERT_EQ(br, std::min<size_t>(buf.size(), m.size() - pos));
            ASSERT_TRUE(br == 0 || memcmp(buf.data(), m.data() + pos, br) == 0)
                << path << " at " << pos;
        }
        ASSERT_EQ(f_close(&fp), FR_OK);
    }

    void op_rename() {
        bool dir = rnd(4) == 0;
        std::string from = any(dir);
        if (from.empty() || from == "/") {
            return;
        }
        std::string to_dir = any(true);
        // One time in five the last name part is kept. That gives a plain move, such as "/a/f1" to
        // "/b/f1", a rename onto itself, or a clash with a name already in the target directory.
        std::string to =
            join(to_dir, rnd(5) == 0 ? from.substr(from.find_last_of('/') + 1) : new_name());
        // An existing target is expected to win over the subtree rule below, so this case is
        // handled first.
        if (model.count(to) && to != from) {
            ASSERT_EQ(f_rename(&fs, from.c_str(), to.c_str()), FR_EXIST) << from << " -> " << to;
            return;
        }
        FRESULT r = f_rename(&fs, from.c_str(), to.c_str());
        if (dir && within(to_dir, from)) {
            ASSERT_EQ(r, FR_INVALID_NAME) << from << " -> " << to; // into its own subtree
            return;
        }
        // The model stays untouched, so a later compare() fails if a refused rename changed the
        // tree.
        if (r == FR_DENIED) {
            full_hits++;
            return;
        }
        ASSERT_EQ(r, FR_OK) << from << " -> " << to;
        if (to == from) {
            return;
        }
        // Moved nodes are gathered in a second map so the loop cannot meet them again under their
        // new keys. Renaming "/a" to "/b" turns "/a/f1" into "/b" plus "/f1"; for a file, only its
        // own node matches.
        model_t moved;
        for (auto it = model.begin(); it != model.end();) {
            if (within(it->first, from)) {
                moved[to + it->first.substr(from.size())] = it->second;
                it = model.erase(it);
            } else {
                ++it;
            }
        }
        model.insert(moved.begin(), moved.end());
    }

    void op_delete() {
        std::string path = any(false);
        if (path.empty()) {
            return;
        }
        ASSERT_EQ(f_unlink(&fs, path.c_str()), FR_OK) << path;
        model.erase(path);
        zyfat_info_t fi;
        ASSERT_EQ(f_stat(&fs, path.c_str(), &fi), FR_NO_FILE);
    }

    void op_mkdir() {
        std::string path = join(any(true), new_name());
        FRESULT r = f_mkdir(&fs, path.c_str());
        if (r == FR_DENIED) {
            full_hits++;
            return;
        }
        ASSERT_EQ(r, FR_OK) << path;
        model[path].dir = true;
        ASSERT_EQ(f_mkdir(&fs, path.c_str()), FR_EXIST);
    }

    void op_rmdir() {
        std::string path = any(true);
        if (path == "/" || path.empty()) {
            return;
        }
        // A directory with anything below it must be refused, and here FR_DENIED means that and is
        // not counted as a full volume.
        bool empty = true;
        for (auto &kv : model) {
            if (kv.first != path && within(kv.first, path)) {
                empty = false;
            }
        }
        ASSERT_EQ(f_unlink(&fs, path.c_str()), empty ? FR_OK : FR_DENIED) << path;
        if (empty) {
            model.erase(path);
        }
    }

    // Creation gets 2.5 of the 12 chances and deletion 1.5, as the default case is split between
    // them, so the tree tends to grow.
    void step() {
        switch (rnd(12)) {
        case 0:
        case 1:
            return op_create();
        case 2:
            return op_write(true);
        case 3:
            return op_write(false);
        case 4:
            return op_truncate();
        case 5:
        case 6:
            return op_seek_read();
        case 7:
            return op_rename();
        case 8:
            return op_delete();
        case 9:
            return op_mkdir();
        case 10:
            return op_rmdir();
        default:
            return rnd(2) ? op_create() : op_delete();
        }
    }

    // Walks the library's tree and compares it with the model, entry by entry.
    void compare() {
        std::set<std::string> seen;
        // The walk catches entries the model lacks; comparing the two sets afterwards catches
        // model paths the library no longer lists. The root is left out of want because a walk
        // lists only what is below it.
        walk("/", seen);
        std::set<std::string> want;
        for (auto &kv : model) {
            if (kv.first != "/") {
                want.insert(kv.first);
            }
        }
        ASSERT_EQ(seen, want);
        for (auto &kv : model) {
            if (kv.second.dir) {
                continue;
            }
            zyfat_file_t fp;
            ASSERT_EQ(f_open(&fs, &fp, kv.first.c_str(), FA_READ), FR_OK) << kv.first;
            ASSERT_EQ(f_size(&fp), kv.second.data.size()) << kv.first;
            // The ten spare bytes let the read ask for more than the file holds, so the count
            // shows whether it stops at the recorded size.
            std::vector<uint8_t> buf(kv.second.data.size() + 10);
            uint32_t br = 0;
            ASSERT_EQ(f_read(&fp, buf.data(), uint32_t(buf.size()), &br), FR_OK);
            ASSERT_EQ(br, kv.second.data.size());
            ASSERT_TRUE(br == 0 || memcmp(buf.data(), kv.second.data.data(), br) == 0) << kv.first;
            ASSERT_EQ(f_close(&fp), FR_OK);
        }
    }

    void walk(const std::string &dir, std::set<std::string> &seen) {
        zyfat_dir_t dj;
        ASSERT_EQ(f_opendir(&fs, &dj, dir.c_str()), FR_OK) << dir;
        // Children are noted first and descended into after the directory is closed, so no more
        // than one directory is open at a time.
        std::vector<std::pair<std::string, bool>> subs;
        for (;;) {
            zyfat_info_t fi;
            ASSERT_EQ(f_readdir(&dj, &fi), FR_OK);
            // An empty name marks the end of the listing.
            if (!fi.fname[0]) {
                break;
            }
            std::string p = join(dir, fi.fname);
            ASSERT_TRUE(seen.insert(p).second) << "listed twice: " << p;
            auto it = model.find(p);
            ASSERT_TRUE(it != model.end()) << "not in the model: " << p;
            ASSERT_EQ(it->second.dir, (fi.fattrib & AM_DIR) != 0) << p;
            if (!it->second.dir) {
                ASSERT_EQ(fi.fsize, it->second.data.size()) << p;
            }
            subs.push_back({p, it->second.dir});
        }
        ASSERT_EQ(f_closedir(&dj), FR_OK);
        for (auto &s : subs) {
            if (s.second) {
                walk(s.first, seen);
            }
        }
    }

    // Checks only an upper bound: the first two FAT entries stand for no cluster, so at most
    // n_fatent - 2 clusters can be free.
    void free_space_matches() {
        uint32_t nfree = 0;
        ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK);
        ASSERT_LE(nfree, fs.n_fatent - 2);
    }

    // check_every must not be zero. With 250, the checks follow steps 249, 499 and so on, counted
    // from zero.
    void run(int steps, int check_every) {
        for (int i = 0; i < steps; i++) {
            step();
            // A failed ASSERT inside an op returns only from that op, so the loop has to look for
            // it here; going on would compare against a model that no longer matches.
            if (::testing::Test::HasFatalFailure()) {
                FAIL() << "at step " << i;
            }
            if ((i + 1) % check_every == 0) {
                // The first comparison tests the mounted state, the one after the remount tests
                // what actually reached the disk.
                compare();
                free_space_matches();
                ASSERT_EQ(f_umount(&fs), FR_OK);
                ASSERT_EQ(f_mount(&fs), FR_OK);
                compare();
                if (::testing::Test::HasFatalFailure()) {
                    FAIL() << "after step " << i;
                }
            }
        }
        compare();
        // This reads the disk's bytes directly while the volume is still mounted, so everything
        // must have been written out by the last operation. Without fsck.fat installed the result
        // is also "".
        ASSERT_EQ(memdisk_fsck(disk), "");
    }
};

// The type field is the FAT variant formatting must produce for this size and option. The name
// becomes part of the test's name, so it may hold only letters, digits and underscores and must be
// unique.
struct model_case_t {
    const char *name;
    uint32_t sectors;
    uint8_t opt;
    uint8_t type;
    uint32_t seed;
    int steps;
};

class FatModel : public ::testing::TestWithParam<model_case_t> {};

TEST_P(FatModel, RandomOperationsMatchModel) {
    const model_case_t &c = GetParam();
    fat_model_t m(c.sectors, c.opt, c.seed);
    // Without this check a case could run on another FAT variant and leave the intended one
    // untested.
    ASSERT_EQ(m.fs.fs_type, c.type);
    m.run(c.steps, 250);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, FatModel,
    ::testing::Values(model_case_t{"fat12_a", 256, FM_ANY | FM_SFD, FS_FAT12, 1, 3000},
                      model_case_t{"fat12_b", 256, FM_ANY | FM_SFD, FS_FAT12, 2, 3000},
                      model_case_t{"fat12_big", 2048, FM_FAT | FM_SFD, FS_FAT12, 3, 3000},
                      model_case_t{"fat16", 8192, FM_ANY | FM_SFD, FS_FAT16, 4, 3000},
                      model_case_t{"fat32", 131072, FM_FAT32 | FM_SFD, FS_FAT32, 5, 2000}),
    [](const ::testing::TestParamInfo<model_case_t> &i) { return std::string(i.param.name); });

// The full-volume path: keep writing until the library reports a short write, then check that
// the volume is consistent and that nothing already written was lost.
TEST(FatModelFull, FillingTheVolumeKeepsItConsistent) {
    for (uint8_t opt : {uint8_t(FM_ANY | FM_SFD), uint8_t(FM_FAT32 | FM_SFD)}) {
        bool f32 = (opt & FM_FAT) == 0;
        fat_model_t m(f32 ? 131072 : 256, opt, 99);
        if (f32) {
            // Appends then average about 150000 bytes, so the 64 MiB disk fills in hundreds of
            // steps, not tens of thousands.
            m.write_max = 300000;
        }
        int files = 0;
        // The step limit only keeps the loop finite; the check after it requires that the volume
        // did fill.
        for (int i = 0; i < 100000 && m.full_hits == 0; i++) {
            // The first step must create a file, since an append with no file to pick does
            // nothing.
            if (m.rnd(3) == 0 || files == 0) {
                m.op_create();
                files++;
            } else {
                m.op_write(true);
            }
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        ASSERT_GT(m.full_hits, 0u);
        // Starts at 1 so that a call which never sets the value fails the zero check; bw below
        // does the same.
        uint32_t nfree = 1;
        ASSERT_EQ(f_getfree(&m.fs, &nfree), FR_OK);
        ASSERT_EQ(nfree, 0u);
        // A further write of a fresh file gives a short write; mkdir reports the full volume.
        zyfat_file_t fp;
        // Both outcomes are valid: the open succeeds if the root still has room for the entry, and
        // is denied if the directory would have to grow.
        FRESULT r = f_open(&m.fs, &fp, "/one more", FA_WRITE | FA_CREATE_ALWAYS);
        if (r == FR_OK) {
            uint32_t bw = 1;
            uint8_t b[100] = {};
            ASSERT_EQ(f_write(&fp, b, sizeof b, &bw), FR_OK);
            ASSERT_EQ(bw, 0u);
            ASSERT_EQ(f_close(&fp), FR_OK);
            // Indexing the map adds an empty file node, matching the entry now on disk; compare()
            // would otherwise report it as unknown.
            m.model["/one more"];
        } else {
            ASSERT_EQ(r, FR_DENIED);
        }
        // A new directory needs a cluster of its own, so this fails even when the parent has a
        // spare entry.
        ASSERT_EQ(f_mkdir(&m.fs, "/newdir"), FR_DENIED);
        m.compare();
        ASSERT_EQ(memdisk_fsck(m.disk), "");
        // Freeing a file makes room again.
        std::string victim = m.any(false);
        ASSERT_EQ(f_unlink(&m.fs, victim.c_str()), FR_OK);
        m.model.erase(victim);
        m.write_max = 3000;
        // This run starts on a nearly full volume, so it mixes refused and short operations with
        // deletions, then ends with its own comparison and fsck.
        m.run(300, 100);
    }
}

} // namespace
