// Interned strings: the fixed static numbering, lookup, interning into dynamic pools.

#include <string>
#include <vector>

#include "tests/unit/zytest.h"

// Checks string interning, where a text maps to one number and the number maps back to text,
// length and hash. Built-in names have numbers below ZY_QSTRnumber_of; names interned at run time
// follow from there in dynamic pools linked through prev. The pools and the current text chunk are
// shared interpreter state, so tests that expect exact numbers rely on starting without run-time
// names. qstr_reset drops those names, after which numbering starts again at the same place.
class Qstr : public ZyTest {};

// Computes the hash from the text alone, for comparison with the value kept for an interned name.
static size_t hash_of(const std::string &s) {
    return qstr_compute_hash(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

TEST_F(Qstr, StaticPoolNumbers) {
    // Numbers 0 and 1 both read as empty text: lookup returns 0 for "not found", and 1 is the real
    // empty string.
    struct {
        qstr q;
        const char *text;
    } cases[] = {
        {0, ""},         {1, ""},        {2, "__dir__"}, {3, "\n"},      {4, " "},
        {7, "<module>"}, {60, "append"}, {115, "zylo"},  {161, "utf-8"}, {166, "<dictcomp>"},
        {216, "__xor__"}};
    for (auto &c : cases) {
        EXPECT_STREQ(qstr_str(c.q), c.text) << c.q;
        EXPECT_EQ(qstr_len(c.q), strlen(c.text));
    }
    EXPECT_EQ(ZY_QSTR_append, 60);
    // Punctuation is spelled out in the constant names, so utf_hyphen_8 stands for "utf-8".
    EXPECT_EQ(ZY_QSTR_utf_hyphen_8, 161);
    EXPECT_EQ(ZY_QSTR__lt_module_gt_, 7);
    EXPECT_EQ(ZY_QSTR___xor__, 216);
    // The main pool follows, sorted by bytes.
    EXPECT_GT((unsigned)ZY_QSTR_bound_method, 216u);
    // Starts at 218 because each entry is compared with the one before it, and 217 is the first
    // after the static numbers. The strict comparison also rules out duplicates.
    for (qstr q = 218; q < ZY_QSTRnumber_of; q++) {
        EXPECT_LT(strcmp(qstr_str(q - 1), qstr_str(q)), 0) << qstr_str(q);
    }
}

TEST_F(Qstr, Lookup) {
    EXPECT_EQ(qstr_find_strn("", 0), 1u);
    EXPECT_EQ(qstr_from_strn("", 0), 1u);
    EXPECT_EQ(qstr_find_strn("no such name here", 17), 0u);
    EXPECT_EQ(qstr_find_strn("append", 6), 60u);
    EXPECT_EQ(qstr_find_strn("__xor__", 7), 216u);
    EXPECT_EQ(qstr_find_strn(qstr_str(ZY_QSTR_bound_method), strlen("bound_method")),
              (qstr)ZY_QSTR_bound_method);
    // A proper prefix of a main-pool entry is not that entry.
    EXPECT_EQ(qstr_find_strn("bound_meth", 10), 0u);
    EXPECT_EQ(qstr_find_strn("appen", 5), 0u);
    // Hashes are one byte and never 0.
    EXPECT_EQ(qstr_hash(ZY_QSTR_append), hash_of("append"));
    // Number 0 is left out, as it marks a missing string.
    for (qstr q = 1; q < ZY_QSTRnumber_of; q++) {
        ASSERT_NE(qstr_hash(q), 0u);
        ASSERT_LT(qstr_hash(q), 256u);
    }
}

TEST_F(Qstr, BuiltinNameAllocatesNothing) {
    // Remembers the newest pool and, below, the heap use; a name found among the built-in ones
    // must change neither.
    const qstr_pool_t *before = ZY_STATE_VM(last_pool);
    gc_info_t a, b;
    gc_info(&a);
    EXPECT_EQ(qstr_from_str("append"), 60u);
    gc_info(&b);
    EXPECT_EQ(a.used, b.used);
    EXPECT_EQ(ZY_STATE_VM(last_pool), before);
}

TEST_F(Qstr, HashZeroBecomesOne) {
    // Find a short string whose hash computes to 0 and check it is stored as 1.
    std::string s;
    for (unsigned i = 0; i < 100000 && s.empty(); i++) {
        std::string c = "n" + std::to_string(i);
        // Repeats the hash here because qstr_compute_hash already replaces 0 by 1 and would hide
        // the case sought. Only the low byte counts: after "n", 5381 * 33 xor 0x6E ends in 0xCB.
        size_t h = 5381;
        for (unsigned char ch : c) {
            h = (h * 33) ^ ch;
        }
        if ((h & 0xFF) == 0) {
            s = c;
        }
    }
    // Without a match the checks below would run on the empty string and prove nothing.
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(hash_of(s), 1u);
    qstr q = qstr_from_strn(s.data(), s.size());
    EXPECT_EQ(qstr_hash(q), 1u);
    // Lookup has to use the replaced hash too, or the stored name would not be found.
    EXPECT_EQ(qstr_find_strn(s.data(), s.size()), q);
}

TEST_F(Qstr, DynamicPoolsGrowByDoubling) {
    qstr first = 0;
    // Twenty names fill the first dynamic pool exactly, so the next name has to open a second one.
    for (int i = 0; i < 20; i++) {
        std::string name = "run_time_name_" + std::to_string(i);
        qstr q = qstr_from_strn(name.data(), name.size());
        if (i == 0) {
            first = q;
            EXPECT_EQ(q, (qstr)ZY_QSTRnumber_of);
        }
        EXPECT_EQ(q, first + i);
    }
    const qstr_pool_t *pool = ZY_STATE_VM(last_pool);
    EXPECT_EQ(pool->alloc, 20u);
    EXPECT_EQ(pool->len, 20u);
    EXPECT_FALSE(pool->is_sorted);
    // Counts the strings in earlier pools, so a number minus this value is the index within the
    // pool.
    EXPECT_EQ(pool->total_prev_len, (size_t)ZY_QSTRnumber_of);
    // The full pool is kept and linked behind a new one of twice the size, which is why the older
    // numbers stay valid.
    qstr q21 = qstr_from_str("the_twenty_first");
    EXPECT_EQ(q21, first + 20);
    EXPECT_NE(ZY_STATE_VM(last_pool), pool);
    EXPECT_EQ(ZY_STATE_VM(last_pool)->alloc, 40u);
    EXPECT_EQ(ZY_STATE_VM(last_pool)->len, 1u);
    EXPECT_EQ(ZY_STATE_VM(last_pool)->prev, pool);
    // Every name survives a collection and is found again.
    gc_collect();
    for (int i = 0; i < 20; i++) {
        std::string name = "run_time_name_" + std::to_string(i);
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), first + i);
        EXPECT_EQ(std::string(qstr_str(first + i)), name);
    }
    EXPECT_STREQ(qstr_str(q21), "the_twenty_first");
    EXPECT_EQ(qstr_hash(q21), hash_of("the_twenty_first"));
}

TEST_F(Qstr, LengthLimit) {
    // 255 bytes is the longest text accepted; one byte more raises RuntimeError and must leave no
    // entry behind.
    std::string name(255, 'a');
    qstr q = qstr_from_strn(name.data(), name.size());
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(std::string(qstr_str(q)), name);
    std::string longer(256, 'b');
    zy_obj_t e = zy_test_catch([&] { qstr_from_strn(longer.data(), longer.size()); });
    EXPECT_TRUE(zy_test_exc_is(e, &zy_type_RuntimeError)) << zy_test_exc(e);
    EXPECT_EQ(qstr_find_strn(longer.data(), longer.size()), 0u);
}

TEST_F(Qstr, TextSharesChunks) {
    // Short names are packed into one chunk; the chunk is not scanned (raw data).
    qstr a = qstr_from_str("chunk_a");
    // The first name takes 7 bytes and a NUL, so the second starts 8 bytes later and both together
    // use 16.
    qstr b = qstr_from_str("chunk_b");
    EXPECT_EQ(qstr_str(b), qstr_str(a) + 8);
    EXPECT_EQ(ZY_STATE_VM(qstr_last_used) >= 16u, true);
    EXPECT_GE(ZY_STATE_VM(qstr_last_alloc), 128u);
}

TEST_F(Qstr, ResetForgetsRunTimeNames) {
    qstr q = qstr_from_str("forgotten_name");
    EXPECT_EQ(qstr_find_strn("forgotten_name", 14), q);
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("forgotten_name", 14), 0u);
    // The chunk must be forgotten as well, so that later names do not go on writing into it.
    EXPECT_EQ(ZY_STATE_VM(qstr_last_chunk), nullptr);
}

TEST_F(Qstr, NumbersInManyPoolsMapBackToTheirText) {
    // Enough names for six dynamic pools (20 + 40 + 80 + 160 + 320 + some); the second round
    // follows a reset, so pools of the first round must not be consulted any more.
    for (const char *prefix : {"many_", "again_"}) {
        std::vector<qstr> nums;
        // The first five pools hold 620 names, so 700 leave 80 for a sixth.
        for (int i = 0; i < 700; i++) {
            std::string name = prefix + std::to_string(i);
            nums.push_back(qstr_from_strn(name.data(), name.size()));
            // In the second round this also shows that the reset returned numbering to its start.
            ASSERT_EQ(nums.back(), (qstr)ZY_QSTRnumber_of + i);
        }
        size_t n_pool, n_qstr, n_data, n_total;
        qstr_pool_info(&n_pool, &n_qstr, &n_data, &n_total);
        EXPECT_EQ(n_pool, 6u);
        EXPECT_EQ(n_qstr, 700u);
        // Runs after all names are interned, so the early numbers have to be resolved through
        // older pools and not just the newest.
        for (int i = 0; i < 700; i++) {
            std::string name = prefix + std::to_string(i);
            size_t len;
            const uint8_t *data = qstr_data(nums[i], &len);
            ASSERT_EQ(std::string(reinterpret_cast<const char *>(data), len), name) << i;
            ASSERT_STREQ(qstr_str(nums[i]), name.c_str());
            ASSERT_EQ(qstr_len(nums[i]), name.size());
            ASSERT_EQ(qstr_hash(nums[i]), hash_of(name));
            ASSERT_EQ(qstr_find_strn(name.data(), name.size()), nums[i]);
        }
        qstr_reset();
    }
}

TEST_F(Qstr, OneCharacterTextsAfterReset) {
    // A character interned at run time keeps its number until a reset, then is forgotten and
    // gets the next free number when interned again.
    qstr_from_str("pad_name");
    // The name interned before it takes the first free number, so this one is one higher. After
    // the reset it must get the first number itself, which would expose a remembered old one.
    qstr q = qstr_from_strn("\x01", 1);
    EXPECT_EQ(q, (qstr)ZY_QSTRnumber_of + 1);
    EXPECT_EQ(qstr_from_strn("\x01", 1), q);
    EXPECT_EQ(qstr_find_strn("\x01", 1), q);
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("\x01", 1), 0u);
    EXPECT_EQ(qstr_from_strn("\x01", 1), (qstr)ZY_QSTRnumber_of);
    EXPECT_EQ(qstr_len(ZY_QSTRnumber_of), 1u);
}
