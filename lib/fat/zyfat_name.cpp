// zyfat names: path segments to long (UTF-16) and short (8.3, code page 437) names, the
// numeric tail, code-page conversion and case-insensitive comparison.

#include "lib/fat/zyfat_int.h"

namespace {

// Code page 437, bytes 0x80-0xFF.
constexpr uint16_t zf_cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

inline bool zf_is_sep(char c) {
    return c == '/' || c == '\\';
}

// Folds ASCII letters only, so names that differ in the case of an accented letter count as
// different.
inline uint16_t zf_ascii_upper(uint16_t c) {
    return (c >= 'a' && c <= 'z') ? uint16_t(c - 32) : c;
}

// Decodes one UTF-8 character; returns the number of bytes used, 0 when malformed.
int zf_utf8_decode(const uint8_t *s, uint32_t *out) {
    uint8_t c = s[0];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    int n;
    uint32_t v, min;
    // The lead byte gives the length n, the first payload bits and min, the smallest value that
    // needs this many bytes. A stray continuation byte such as 0x80 matches none of the forms and
    // is malformed.
    if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0; // also stops at the terminating NUL
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    // min refuses overlong forms: C1 81 decodes to 0x41, below 0x80, so each character has only
    // one accepted spelling. Surrogates and values above 0x10FFFF have no valid UTF-16 form, which
    // zf_create_name needs next.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return 0;
    }
    *out = v;
    return n;
}

} // namespace

uint16_t zf_cp437_to_uni(uint8_t c) {
    return c < 0x80 ? c : zf_cp437_high[c - 0x80];
}

// The VFAT checksum that ties long-name entries to their short entry: rotate right by one bit,
// then add the next byte, modulo 256. It runs over the raw 11 bytes, padding included, so it has
// to be taken from the name exactly as stored.
uint8_t zf_sfn_sum(const uint8_t *sfn) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++) {
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

// The bound is inclusive so that the terminator of a name of full length, at index ZYFAT_LFN_MAX,
// is compared too. Without a terminator in that range the names count as unequal.
bool zf_name_equal(const uint16_t *a, const uint16_t *b) {
    for (int i = 0; i <= ZYFAT_LFN_MAX; i++) {
        if (zf_ascii_upper(a[i]) != zf_ascii_upper(b[i])) {
            return false;
        }
        if (a[i] == 0) {
            return true;
        }
    }
    return false;
}

// Writes the whole string with its NUL, or returns false and leaves dst empty when cap is too
// small; a name is never cut short. With cap 0, dst is not touched.
bool zf_utf16_to_utf8(const uint16_t *src, char *dst, uint32_t cap) {
    uint32_t o = 0;
    for (int i = 0; i <= ZYFAT_LFN_MAX && src[i] != 0; i++) {
        uint32_t c = src[i];
        if (c >= 0xD800 && c <= 0xDBFF && i < ZYFAT_LFN_MAX && src[i + 1] >= 0xDC00 &&
            src[i + 1] <= 0xDFFF) {
            // Each half of a pair carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?'; // an unpaired surrogate has no UTF-8 form
        }
        uint8_t tmp[4];
        uint32_t n;
        if (c < 0x80) {
            tmp[0] = uint8_t(c), n = 1;
        } else if (c < 0x800) {
            tmp[0] = uint8_t(0xC0 | (c >> 6)), tmp[1] = uint8_t(0x80 | (c & 0x3F)), n = 2;
        } else if (c < 0x10000) {
            tmp[0] = uint8_t(0xE0 | (c >> 12)), tmp[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            tmp[2] = uint8_t(0x80 | (c & 0x3F)), n = 3;
        } else {
            tmp[0] = uint8_t(0xF0 | (c >> 18)), tmp[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            tmp[2] = uint8_t(0x80 | ((c >> 6) & 0x3F)), tmp[3] = uint8_t(0x80 | (c & 0x3F));
            n = 4;
        }
        // Using >= keeps one byte free for the NUL after this character.
        if (o + n >= cap) {
            if (cap) {
                dst[0] = 0;
            }
            return false;
        }
        memcpy(dst + o, tmp, n);
        o += n;
    }
    // Reached only with an empty source and cap 0, since the loop keeps o below cap.
    if (o >= cap) {
        return false;
    }
    dst[o] = 0;
    return true;
}

// Turns the 11 stored bytes into "body.ext". The two ntres bits restore lower case for body and
// extension separately: "README  TXT" with only NT_BODY_LOWER becomes "readme.TXT". dst must hold
// 13 units: 8 + dot + 3 + terminator.
void zf_sfn_to_utf16(const uint8_t *sfn, uint8_t ntres, uint16_t *dst) {
    int o = 0;
    for (int i = 0; i < 11; i++) {
        uint8_t c = sfn[i];
        if (i == 8) {
            if (sfn[8] == ' ') {
                break;
            }
            dst[o++] = '.';
        }
        if (c == ' ') {
            continue; // padding (a space inside a short name is not legal anyway)
        }
        if (i == 0 && c == 0x05) {
            c = DDEM; // a name starting with 0xE5 is stored as 0x05
        }
        uint16_t u = zf_cp437_to_uni(c);
        if (u >= 'A' && u <= 'Z' && (ntres & (i < 8 ? NT_BODY_LOWER : NT_EXT_LOWER))) {
            u = uint16_t(u + 32);
        }
        dst[o++] = u;
    }
    dst[o] = 0;
}

// Follows the steps of zf_sfn_to_utf16 but ignores the case bits and shows bytes outside printable
// ASCII as '?'. The result may therefore not lead back to the same file when used as a path.
void zf_sfn_to_ascii(const uint8_t *sfn, char *dst) {
    int o = 0;
    for (int i = 0; i < 11; i++) {
        uint8_t c = sfn[i];
        if (i == 8) {
            if (sfn[8] == ' ') {
                break;
            }
            dst[o++] = '.';
        }
        if (c == ' ') {
            continue;
        }
        if (i == 0 && c == 0x05) {
            c = DDEM;
        }
        dst[o++] = (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    dst[o] = 0;
}

// Builds the candidate for attempt seq by putting "~number" into the body of src; the extension is
// kept. It does not check whether the name is taken, so the caller has to try again with a higher
// seq.
void zf_gen_numname(uint8_t *dst, const uint8_t *src, const uint16_t *lfn, uint32_t seq) {
    memcpy(dst, src, 11);
    if (seq > 5) {
        // Past a few plain numbers, mix in a hash of the long name so that many similar names
        // do not each try every number in turn.
        uint32_t h = 2166136261u;
        for (int i = 0; i <= ZYFAT_LFN_MAX && lfn[i]; i++) {
            h = (h ^ lfn[i]) * 16777619u;
        }
        // The result lies between 6 and 999999, so it has at most six digits and does not meet the
        // plain numbers 1 to 5. Each further attempt shifts the sum by 7919.
        seq = 6 + (h + seq * 7919u) % 999994u;
    }
    char tail[8];
    int t = 7;
    tail[t] = 0;
    // Digits are filled in from the right. Stopping at t == 1 leaves tail[0] for the '~'.
    do {
        tail[--t] = char('0' + seq % 10);
        seq /= 10;
    } while (seq && t > 1);
    tail[--t] = '~';
    int tl = 7 - t;
    int j = 0;
    while (j < 8 && dst[j] != ' ') {
        j++;
    }
    // The tail follows the body directly, or overwrites its end when there is no room: with "~1",
    // "AB" becomes "AB~1" and "LONGFILE" becomes "LONGFI~1".
    if (j > 8 - tl) {
        j = 8 - tl;
    }
    for (int k = 0; k < tl; k++) {
        dst[j + k] = uint8_t(tail[t + k]);
    }
    for (int k = j + tl; k < 8; k++) {
        dst[k] = ' ';
    }
}

// Takes one segment off *path, leaving the long name in the volume's shared lfn_in and the padded
// short name with its flags in dp->fn. The next call on the same volume overwrites lfn_in. Leading
// separators must already be skipped, or the segment is empty and refused.
FRESULT zf_create_name(zyfat_dir_t *dp, const char **path) {
    uint16_t *lfn = dp->fs->lfn_in;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*path);
    int len = 0;
    while (*p && !zf_is_sep(char(*p))) {
        uint32_t c;
        int n = zf_utf8_decode(p, &c);
        if (n == 0) {
            return FR_INVALID_NAME;
        }
        p += n;
        // NUL never reaches strchr, which would find it as the end of the set, because values
        // below 0x20 are caught first.
        if (c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\"*:<>?|", int(c)))) {
            return FR_INVALID_NAME;
        }
        int need = c >= 0x10000 ? 2 : 1;
        if (len + need > ZYFAT_LFN_MAX) {
            return FR_INVALID_NAME;
        }
        if (c >= 0x10000) {
            lfn[len++] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
            lfn[len++] = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            lfn[len++] = uint16_t(c);
        }
    }
    uint8_t last = 0;
    // Runs of separators count as one, and a trailing one does not add a segment: in "a/b/", "b"
    // still gets NS_LAST.
    while (zf_is_sep(char(*p))) {
        p++;
    }
    if (*p == 0) {
        last = NS_LAST;
    }
    *path = reinterpret_cast<const char *>(p);

    uint8_t *fn = dp->fn;
    memset(fn, ' ', 11);
    lfn[len] = 0;
    if ((len == 1 && lfn[0] == '.') || (len == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        fn[0] = '.';
        if (len == 2) {
            fn[1] = '.';
        }
        fn[NSFLAG] = uint8_t(NS_DOT | last);
        return FR_OK;
    }
    // Trailing dots and spaces are not part of a name.
    while (len > 0 && (lfn[len - 1] == ' ' || lfn[len - 1] == '.')) {
        len--;
    }
    lfn[len] = 0;
    if (len == 0) {
        return FR_INVALID_NAME;
    }

    uint8_t flags = 0;
    int si = 0;
    while (si < len && (lfn[si] == ' ' || lfn[si] == '.')) {
        si++;
    }
    if (si > 0) {
        flags |= NS_LOSS;
    }
    // Finds the last dot after any leading ones. "my.file.tar" splits into "my.file" and "tar",
    // while ".profile" has only a leading dot, so it is all body and becomes "PROFILE".
    int dot = len;
    while (dot > si && lfn[dot - 1] != '.') {
        dot--;
    }
    int body_end = dot > si ? dot - 1 : len; // dot > si: lfn[dot - 1] is the extension dot
    int ext_start = dot > si ? dot : len;
    bool lower[2] = {false, false}, upper[2] = {false, false};
    for (int part = 0; part < 2; part++) {
        int from = part == 0 ? si : ext_start;
        int to = part == 0 ? body_end : len;
        int cap = part == 0 ? 8 : 3;
        int o = 0;
        for (int i = from; i < to; i++) {
            uint16_t c = lfn[i];
            if (c == ' ' || c == '.') {
                flags |= NS_LOSS;
                continue;
            }
            // Excess characters are dropped: "longfilename.txt" gives "LONGFILE" and "TXT" with
            // NS_LOSS.
            if (o >= cap) {
                flags |= NS_LOSS;
                break;
            }
            uint8_t b;
            // A surrogate pair counts as two units and gives two underscores.
            if (c >= 0x80 || strchr("+,;=[]", int(c))) {
                b = '_';
                flags |= NS_LOSS;
            } else if (c >= 'a' && c <= 'z') {
                b = uint8_t(c - 32);
                lower[part] = true;
            } else {
                if (c >= 'A' && c <= 'Z') {
                    upper[part] = true;
                }
                b = uint8_t(c);
            }
            fn[(part == 0 ? 0 : 8) + o++] = b;
        }
    }
    if (fn[0] == ' ') {
        fn[0] = '_';
        flags |= NS_LOSS;
    }
    // NS_LOSS means the short form cannot give back the name, so a long name is needed too.
    // "readme.TXT" fits with NS_BODY alone, since case is kept per part; "Readme.txt" mixes case
    // within the body and needs NS_LFN.
    if (flags & NS_LOSS) {
        flags |= NS_LFN;
    } else if ((lower[0] && upper[0]) || (lower[1] && upper[1])) {
        flags |= NS_LFN; // mixed case has no short-name form
    } else {
        if (lower[0]) {
            flags |= NS_BODY;
        }
        if (lower[1]) {
            flags |= NS_EXT;
        }
    }
    fn[NSFLAG] = uint8_t(flags | last);
    return FR_OK;
}
