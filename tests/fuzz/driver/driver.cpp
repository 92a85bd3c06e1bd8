// Stand-alone driver for the fuzz targets: feeds LLVMFuzzerTestOneInput a bounded number of
// inputs made by deterministic random mutation of seed inputs, so every target also runs in
// plain sanitizer builds without libFuzzer.
//
//   fuzz-NAME [--runs=N] [--seed=S] [--max-len=N] [SEED_FILE_OR_DIR...]
//
// Seeds come from the files named (a directory contributes its regular files, in name order),
// else from the target's optional zarnic_fuzz_seed hook, else an empty input. Each seed is run
// once as it is; the remaining runs mutate a seed with bit flips, byte and word sets, random
// runs, splices, duplication, truncation and extension.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) __attribute__((weak));

namespace {

using bytes_t = std::vector<uint8_t>;

struct rng_t {
    uint64_t s;
    uint64_t next() { // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

bool read_file(const std::string &path, bytes_t &out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    fclose(f);
    return true;
}

bool load_seeds(const std::string &path, std::vector<bytes_t> &seeds) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        bytes_t b;
        if (!read_file(path, b)) {
            return false;
        }
        seeds.push_back(std::move(b));
        return true;
    }
    DIR *d = opendir(path.c_str());
    if (!d) {
        return false;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string full = path + "/" + e->d_name;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            names.push_back(full);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        bytes_t b;
        if (read_file(n, b)) {
            seeds.push_back(std::move(b));
        }
    }
    return true;
}

// Offsets near the start hold headers and tables in most formats, so half of the positions
// are drawn from a range that shrinks towards the start.
size_t pick_pos(rng_t &r, size_t len) {
    if (len == 0) {
        return 0;
    }
    if (r.below(2) == 0) {
        size_t lim = size_t(1) << r.below(17);
        return r.below(std::min(len, lim));
    }
    return r.below(len);
}

void mutate(rng_t &r, bytes_t &b, const std::vector<bytes_t> &seeds, size_t max_len) {
    static const uint32_t interesting[] = {
        0,       1,          2,          0x7F,       0x80,       0xFF,      0x100,
        0x1FF,   0x200,      0xFFF,      0xFF7,      0xFF8,      0xFFFF,    0xFFF8,
        0x10000, 0x7FFFFFFF, 0x80000000, 0x0FFFFFF7, 0x0FFFFFF8, 0xFFFFFFFF};
    size_t count = 1 + r.below(r.below(4) == 0 ? 32 : 6);
    for (size_t k = 0; k < count; k++) {
        switch (r.below(9)) {
        case 0: // bit flip
            if (!b.empty()) {
                b[pick_pos(r, b.size())] ^= uint8_t(1u << r.below(8));
            }
            break;
        case 1: // byte set
            if (!b.empty()) {
                uint32_t v = r.below(2) ? interesting[r.below(20)] : uint32_t(r.next());
                b[pick_pos(r, b.size())] = uint8_t(v);
            }
            break;
        case 2: { // 16- or 32-bit little-endian word set
            size_t w = r.below(2) ? 2 : 4;
            if (b.size() >= w) {
                size_t p = pick_pos(r, b.size() - w + 1);
                uint32_t v = interesting[r.below(20)];
                if (r.below(4) == 0) {
                    v += uint32_t(r.below(5)) - 2;
                }
                for (size_t i = 0; i < w; i++) {
                    b[p + i] = uint8_t(v >> (8 * i));
                }
            }
            break;
        }
        case 3: // random run
            if (!b.empty()) {
                size_t p = pick_pos(r, b.size());
                size_t n = std::min(b.size() - p, 1 + r.below(32));
                for (size_t i = 0; i < n; i++) {
                    b[p + i] = uint8_t(r.next());
                }
            }
            break;
        case 4: { // splice from a seed
            const bytes_t &o = seeds[r.below(seeds.size())];
            if (!o.empty() && !b.empty()) {
                size_t from = r.below(o.size());
                size_t n = std::min(o.size() - from, 1 + r.below(512));
                size_t to = pick_pos(r, b.size());
                n = std::min(n, b.size() - to);
                memmove(b.data() + to, o.data() + from, n);
            }
            break;
        }
        case 5: // duplicate a chunk inside the input
            if (b.size() > 1) {
                size_t from = r.below(b.size());
                size_t to = pick_pos(r, b.size());
                size_t n = std::min({b.size() - from, b.size() - to, 1 + r.below(1024)});
                memmove(b.data() + to, b.data() + from, n);
            }
            break;
        case 6: // truncation
            if (!b.empty() && r.below(4) == 0) {
                b.resize(r.below(b.size()));
            }
            break;
        case 7: { // extension
            size_t n = 1 + r.below(r.below(4) == 0 ? 4096 : 64);
            for (size_t i = 0; i < n && b.size() < max_len; i++) {
                b.push_back(uint8_t(r.next()));
            }
            break;
        }
        default: // insert or erase a few bytes
            if (r.below(2) && !b.empty()) {
                size_t p = r.below(b.size());
                size_t n = std::min(b.size() - p, 1 + r.below(8));
                b.erase(b.begin() + long(p), b.begin() + long(p + n));
            } else if (b.size() < max_len) {
                size_t p = r.below(b.size() + 1);
                b.insert(b.begin() + long(p), uint8_t(r.next()));
            }
            break;
        }
    }
    if (b.size() > max_len) {
        b.resize(max_len);
    }
}

void run_one(const bytes_t &b) {
    // An exact-size copy, so that a read one past the end is caught by the sanitizer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() ? b.size() : 1]);
    if (!b.empty()) {
        memcpy(copy.get(), b.data(), b.size());
    }
    LLVMFuzzerTestOneInput(copy.get(), b.size());
}

bool parse_num(const char *s, uint64_t *out) {
    char *end = nullptr;
    unsigned long long v = strtoull(s, &end, 0);
    if (!end || *end || end == s) {
        return false;
    }
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    uint64_t runs = 1000, seed = 0x5A524E43, max_len = 1 << 20;
    std::vector<bytes_t> seeds;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            printf("usage: %s [--runs=N] [--seed=S] [--max-len=N] [SEED_FILE_OR_DIR...]\n"
                   "Runs the fuzz target on N inputs (default 1000) made by deterministic\n"
                   "mutation of the seeds (files, directories of files, or the target's own).\n",
                   argv[0]);
            return 0;
        }
        bool ok = true;
        if (!strncmp(a, "--runs=", 7)) {
            ok = parse_num(a + 7, &runs);
        } else if (!strncmp(a, "--seed=", 7)) {
            ok = parse_num(a + 7, &seed);
        } else if (!strncmp(a, "--max-len=", 10)) {
            ok = parse_num(a + 10, &max_len) && max_len > 0;
        } else if (a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "%s: unknown option '%s'\n", argv[0], a);
            return 2;
        } else if (a[0] == '-' && a[1] != 0) {
            continue; // libFuzzer-style single-dash flags are accepted and ignored
        } else if (!load_seeds(a, seeds)) {
            fprintf(stderr, "%s: cannot read seed '%s'\n", argv[0], a);
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "%s: bad value in '%s'\n", argv[0], a);
            return 2;
        }
    }
    if (seeds.empty() && zarnic_fuzz_seed) {
        bytes_t b(max_len);
        size_t n = zarnic_fuzz_seed(b.data(), b.size());
        if (n > 0 && n <= b.size()) {
            b.resize(n);
            seeds.push_back(std::move(b));
        }
    }
    if (seeds.empty()) {
        seeds.push_back(bytes_t());
    }
    rng_t r{seed};
    for (uint64_t i = 0; i < runs; i++) {
        if (i < seeds.size()) {
            run_one(seeds[i]);
            continue;
        }
        bytes_t b = seeds[r.below(seeds.size())];
        if (b.empty() && r.below(2)) {
            b.resize(r.below(64));
        }
        mutate(r, b, seeds, max_len);
        run_one(b);
    }
    fprintf(stderr, "%s: %llu runs from %zu seed(s)\n", argv[0], (unsigned long long)runs,
            seeds.size());
    return 0;
}
