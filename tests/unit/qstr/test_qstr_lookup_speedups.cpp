// Interned-string lookup shortcuts: the miss filter and the one-character cache must never
// change a lookup's result, across interning and across a restart of the pools.

#include <string>
#include <vector>

#include "tests/unit/zytest.h"

class QstrLookup : public ZyTest {};

TEST_F(QstrLookup, EveryInternedNameIsFoundAgain) {
    // Built-in names of both read-only pools, then many run-time names (several pools).
    for (qstr q = 1; q < ZY_QSTRnumber_of; q++) {
        size_t len;
        const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
        ASSERT_EQ(qstr_find_strn(s, len), q) << s;
    }
    std::vector<qstr> made;
    for (int i = 0; i < 300; i++) {
        std::string name = "n" + std::to_string(i * 7919);
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), 0u) << name;
        made.push_back(qstr_from_strn(name.data(), name.size()));
    }
    for (int i = 0; i < 300; i++) {
        std::string name = "n" + std::to_string(i * 7919);
        ASSERT_EQ(qstr_find_strn(name.data(), name.size()), made[i]) << name;
        ASSERT_EQ(qstr_from_strn(name.data(), name.size()), made[i]) << name;
        // A neighbour that was never interned stays unknown.
        std::string other = name + "x";
        ASSERT_EQ(qstr_find_strn(other.data(), other.size()), 0u) << other;
    }
    // Nothing longer than 255 bytes is ever interned.
    std::string longer(300, 'a');
    EXPECT_EQ(qstr_find_strn(longer.data(), longer.size()), 0u);
}

TEST_F(QstrLookup, OneCharacterNamesAcrossRestart) {
    // "_" is built in; "q" is made at run time.
    EXPECT_EQ(qstr_from_strn("_", 1), (qstr)ZY_QSTR__);
    EXPECT_EQ(qstr_find_strn("q", 1), 0u);
    qstr q = qstr_from_strn("q", 1);
    EXPECT_EQ(qstr_find_strn("q", 1), q);
    EXPECT_EQ(qstr_from_strn("q", 1), q);
    // After a restart the old number is gone: "q" is unknown until interned again, and then
    // gets the number that follows the new run-time names.
    qstr_init();
    EXPECT_EQ(qstr_find_strn("q", 1), 0u);
    qstr a = qstr_from_str("first_after_restart");
    qstr q2 = qstr_from_strn("q", 1);
    EXPECT_EQ(q2, a + 1);
    EXPECT_STREQ(qstr_str(q2), "q");
    EXPECT_EQ(qstr_find_strn("q", 1), q2);
}

TEST_F(QstrLookup, LookupForStringObjectsHashesOnlyWhenItMust) {
    // The lookup that string objects are made with finds every interned text, built in or made
    // at run time (also one interned after it was last looked up), and the hash it reports is
    // the text's hash or 0 (not computed).
    auto check = [](const char *s, size_t len, qstr want) {
        size_t hash = 12345;
        qstr got = qstr_find_strn_maybe_hash(s, len, &hash);
        EXPECT_EQ(got, want) << std::string(s, len);
        EXPECT_TRUE(hash == 0 ||
                    hash == qstr_compute_hash(reinterpret_cast<const uint8_t *>(s), len))
            << std::string(s, len);
    };
    for (qstr q = 1; q < ZY_QSTRnumber_of; q++) {
        size_t len;
        const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
        check(s, len, q);
    }
    check("", 0, ZY_QSTR_);
    std::vector<std::string> names;
    for (int i = 0; i < 200; i++) {
        names.push_back("w" + std::to_string(i * 104729) + (i % 2 ? "_" : ""));
    }
    for (const std::string &n : names) {
        check(n.data(), n.size(), 0);
    }
    for (const std::string &n : names) {
        qstr q = qstr_from_strn(n.data(), n.size());
        check(n.data(), n.size(), q);
        std::string other = n.substr(0, n.size() - 1) + "#";
        check(other.data(), other.size(), 0);
    }
    std::string longer(256, 'a');
    check(longer.data(), longer.size(), 0);
}
