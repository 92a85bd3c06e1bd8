// The shared string methods on str and bytes receivers: searching, counting, splitting,
// joining, stripping, replacing, padding, case, classes, hexadecimal text.

#include "strtest.h"

// Runs the shared text methods on str and bytes receivers and compares the outcome with a table.
// Each row holds a label in Python syntax, the call itself, and the expected outcome, written
// either as the printed form of the result or as '!' followed by the exception's name. The call
// helper takes the receiver, the method name, a list of positional arguments and, where needed,
// keyword pairs. A printed form cannot tell the receiver from an equal copy, so checks that a
// method returns the same object stand outside the tables. The tests share no state and can run in
// any order.
class StrMethods : public ZyTest {};

// Offsets count characters for str and bytes for bytes. The str receiver below takes 9 bytes in
// UTF-8 but has 5 characters, so rfind('é') must give 4, where a byte offset would be 7. In the
// bytes value a, c3, a9, a the last 'a' is at 3, because there each byte counts.
TEST_F(StrMethods, Searching) {
    // The characters sit at 0 a, 1 é, 2 €, 3 a, 4 é. A start of -2 therefore means 5 - 2 = 3,
    // which is where the second 'a' is found.
    zy_obj_t t = S("aé€aé");
    // The end bound is exclusive: '€' at 2 is missed with end 2 and found with end 3. A start
    // beyond the end finds nothing, not even the empty string. Counting the empty string gives
    // length + 1, so 4 for 'aé€' and 3 for two bytes, while other matches do not overlap: 'aa'
    // occurs twice in 'aaaa'. An int argument to find is a byte value on bytes, with ValueError
    // for 300 and -1, but on str it is a TypeError.
    run_cases({
        CASE("'abc'.find('')", call(S("abc"), "find", {S("")}), "0"),
        CASE("'abc'.rfind('')", call(S("abc"), "rfind", {S("")}), "3"),
        CASE("t.find('é')", call(t, "find", {S("é")}), "1"),
        CASE("t.rfind('é')", call(t, "rfind", {S("é")}), "4"),
        CASE("t.find('a', 1)", call(t, "find", {S("a"), I(1)}), "3"),
        CASE("t.find('a', -2)", call(t, "find", {S("a"), I(-2)}), "3"),
        CASE("t.find('€', None, 2)", call(t, "find", {S("€"), N(), I(2)}), "-1"),
        CASE("t.find('€', None, 3)", call(t, "find", {S("€"), N(), I(3)}), "2"),
        CASE("t.find('a', 3, 1)", call(t, "find", {S("a"), I(3), I(1)}), "-1"),
        CASE("t.find('', 3, 1)", call(t, "find", {S(""), I(3), I(1)}), "-1"),
        CASE("t.index('x')", call(t, "index", {S("x")}), "!ValueError"),
        CASE("t.rindex('a')", call(t, "rindex", {S("a")}), "3"),
        CASE("t.find(b'a')", call(t, "find", {B("a")}), "!TypeError"),
        CASE("t.find(97)", call(t, "find", {I(97)}), "!TypeError"),
        CASE("t.find()", call(t, "find"), "!TypeError"),
        CASE("b'abc'.find(98)", call(B("abc"), "find", {I(98)}), "1"),
        CASE("b'abc'.find(300)", call(B("abc"), "find", {I(300)}), "!ValueError"),
        CASE("b'abc'.find(-1)", call(B("abc"), "find", {I(-1)}), "!ValueError"),
        CASE("b'a\\xc3\\xa9a'.rfind(b'a')",
             call(Bn("a\xc3\xa9"
                     "a",
                     4),
                  "rfind", {B("a")}),
             "3"),
        CASE("b'abc'.find('b')", call(B("abc"), "find", {S("b")}), "!TypeError"),
        CASE("b'abc'.rindex(b'z')", call(B("abc"), "rindex", {B("z")}), "!ValueError"),
        CASE("'abc'.count('')", call(S("abc"), "count", {S("")}), "4"),
        CASE("'aé€'.count('')", call(S("aé€"), "count", {S("")}), "4"),
        CASE("b'\\x80\\x80'.count(b'')", call(Bn("\x80\x80", 2), "count", {B("")}), "3"),
        CASE("'aaaa'.count('aa')", call(S("aaaa"), "count", {S("aa")}), "2"),
        CASE("'aaaa'.count('a', 1, -1)", call(S("aaaa"), "count", {S("a"), I(1), I(-1)}), "2"),
        CASE("'ééé'.count('é', 1)", call(S("ééé"), "count", {S("é"), I(1)}), "2"),
        CASE("'abcab'.startswith('ab')", call(S("abcab"), "startswith", {S("ab")}), "True"),
        CASE("'abcab'.startswith('ca', 2)", call(S("abcab"), "startswith", {S("ca"), I(2)}),
             "True"),
        CASE("'abcab'.startswith('ca', 2, 3)",
             call(S("abcab"), "startswith", {S("ca"), I(2), I(3)}), "False"),
        CASE("'abcab'.endswith('ab')", call(S("abcab"), "endswith", {S("ab")}), "True"),
        CASE("'abcab'.endswith('bc', 0, 3)", call(S("abcab"), "endswith", {S("bc"), I(0), I(3)}),
             "True"),
        CASE("'abc'.endswith(('x', 'c'))", call(S("abc"), "endswith", {T({S("x"), S("c")})}),
             "True"),
        CASE("'abc'.startswith((b'a',))", call(S("abc"), "startswith", {T({B("a")})}), "True"),
        CASE("'abc'.startswith(('x',))", call(S("abc"), "startswith", {T({S("x")})}), "False"),
        CASE("'abc'.startswith('')", call(S("abc"), "startswith", {S("")}), "True"),
        CASE("'abc'.startswith('', 5)", call(S("abc"), "startswith", {S(""), I(5)}), "True"),
        CASE("'é€'.endswith('€', -1)", call(S("é€"), "endswith", {S("€"), I(-1)}), "True"),
        CASE("'abc'.startswith(1)", call(S("abc"), "startswith", {I(1)}), "!TypeError"),
        CASE("b'abc'.endswith(b'bc')", call(B("abc"), "endswith", {B("bc")}), "True"),
    });
}

// Covers both directions of splitting, then join and partition. Splitting on whitespace drops
// empty pieces, so an empty text gives an empty list, while an explicit separator keeps them and
// gives one empty string. An empty separator is a ValueError, and one of the other string kind a
// TypeError.
TEST_F(StrMethods, SplitAndJoin) {
    // With a limit, the remainder keeps its trailing space: 'a b c ' split once gives 'b c '. A
    // negative limit means no limit. rsplit matches from the right, so 'aaa' cut once at 'aa' uses
    // positions 1 and 2 and leaves 'a' and ''. With the limit 2**30-1 a MemoryError is expected
    // although 'x' would yield a single piece. splitlines takes '\r\n' as one break and adds no
    // empty last line.
    run_cases({
        CASE("'  a  b  '.split()", call(S("  a  b  "), "split"), "['a', 'b']"),
        CASE("''.split()", call(S(""), "split"), "[]"),
        CASE("' \\t\\v\\f '.split()", call(S(" \t\v\f "), "split"), "[]"),
        CASE("''.split(',')", call(S(""), "split", {S(",")}), "['']"),
        CASE("'a,,b'.split(',')", call(S("a,,b"), "split", {S(",")}), "['a', '', 'b']"),
        CASE("'a b c '.split(None, 1)", call(S("a b c "), "split", {N(), I(1)}), "['a', 'b c ']"),
        CASE("'a b c '.split(None, 0)", call(S("a b c "), "split", {N(), I(0)}), "['a b c ']"),
        CASE("'a,b,c'.split(',', 1)", call(S("a,b,c"), "split", {S(","), I(1)}), "['a', 'b,c']"),
        CASE("'a,b'.split(',', -5)", call(S("a,b"), "split", {S(","), I(-5)}), "['a', 'b']"),
        CASE("'a€b€'.split('€')", call(S("a€b€"), "split", {S("€")}), "['a', 'b', '']"),
        CASE("'a,b'.split('')", call(S("a,b"), "split", {S("")}), "!ValueError"),
        CASE("'a,b'.split(b',')", call(S("a,b"), "split", {B(",")}), "!TypeError"),
        CASE("b'a b'.split()", call(B("a b"), "split"), "[b'a', b'b']"),
        CASE("'a,b,c'.rsplit(',', 1)", call(S("a,b,c"), "rsplit", {S(","), I(1)}), "['a,b', 'c']"),
        CASE("'a,b,c'.rsplit(',', 5)", call(S("a,b,c"), "rsplit", {S(","), I(5)}),
             "['a', 'b', 'c']"),
        CASE("'a,b,c'.rsplit(',', 0)", call(S("a,b,c"), "rsplit", {S(","), I(0)}), "['a,b,c']"),
        CASE("'a,b,c'.rsplit(',')", call(S("a,b,c"), "rsplit", {S(",")}), "['a', 'b', 'c']"),
        CASE("'aaa'.rsplit('aa', 1)", call(S("aaa"), "rsplit", {S("aa"), I(1)}), "['a', '']"),
        CASE("'a b'.rsplit(None, 1)", call(S("a b"), "rsplit", {N(), I(1)}),
             "!NotImplementedError"),
        CASE("'a b'.rsplit(None)", call(S(" a b "), "rsplit", {N()}), "['a', 'b']"),
        CASE("'a,b'.rsplit('', 1)", call(S("a,b"), "rsplit", {S(""), I(1)}), "!ValueError"),
        CASE("'x'.rsplit(',', 2**30-1)", call(S("x"), "rsplit", {S(","), I(0x3FFFFFFF)}),
             "!MemoryError"),
        CASE("'a\\r\\nb\\rc\\n'.splitlines()", call(S("a\r\nb\rc\n"), "splitlines"),
             "['a', 'b', 'c']"),
        CASE("'a\\r\\nb\\rc\\n'.splitlines(True)",
             call(S("a\r\nb\rc\n"), "splitlines", {zy_const_true}), "['a\\r\\n', 'b\\r', 'c\\n']"),
        CASE("'a\\n\\nb'.splitlines(keepends=True)",
             call(S("a\n\nb"), "splitlines", {}, {{"keepends", zy_const_true}}),
             "['a\\n', '\\n', 'b']"),
        CASE("''.splitlines()", call(S(""), "splitlines"), "[]"),
        CASE("'x'.splitlines(bad=1)", call(S("x"), "splitlines", {}, {{"bad", I(1)}}),
             "!TypeError"),
        CASE("','.join(['a', 'é'])", call(S(","), "join", {L({S("a"), S("é")})}), "'a,é'"),
        CASE("'--'.join(('a', 'b', 'c'))", call(S("--"), "join", {T({S("a"), S("b"), S("c")})}),
             "'a--b--c'"),
        CASE("','.join('abc')", call(S(","), "join", {S("abc")}), "'a,b,c'"),
        CASE("','.join([])", call(S(","), "join", {L({})}), "''"),
        CASE("','.join(['a', 1])", call(S(","), "join", {L({S("a"), I(1)})}), "!TypeError"),
        CASE("','.join([b'a'])", call(S(","), "join", {L({B("a")})}), "!TypeError"),
        CASE("b','.join([b'a', b'b'])", call(B(","), "join", {L({B("a"), B("b")})}), "b'a,b'"),
        CASE("','.join(5)", call(S(","), "join", {I(5)}), "!TypeError"),
        CASE("'ab,cd'.partition(',')", call(S("ab,cd"), "partition", {S(",")}),
             "('ab', ',', 'cd')"),
        CASE("'a,b,c'.rpartition(',')", call(S("a,b,c"), "rpartition", {S(",")}),
             "('a,b', ',', 'c')"),
        CASE("'abc'.partition(',')", call(S("abc"), "partition", {S(",")}), "('abc', '', '')"),
        CASE("'abc'.rpartition(',')", call(S("abc"), "rpartition", {S(",")}), "('', '', 'abc')"),
        CASE("'abc'.partition('')", call(S("abc"), "partition", {S("")}), "!ValueError"),
        CASE("b'a=b'.partition(b'=')", call(B("a=b"), "partition", {B("=")}), "(b'a', b'=', b'b')"),
    });
    // The separator does not occur in this text, so partition has nothing to cut and can hand the
    // receiver back as the first item.
    zy_obj_t s = SH("no separator here");
    zy_obj_t parts = call(s, "partition", {S(",")});
    // This compares the object values, not their text: an equal copy of the string would fail
    // here, though it would pass in the table above.
    EXPECT_EQ(ZY_OBJ_TO_PTR<zy_obj_tuple_t>(parts)->items[0], s);
}

// The argument of strip is a set of characters, not a prefix or suffix: 'yx' removes both letters
// in either order. For str the set holds whole characters. 'Ã' is c3 83 and 'é' is c3 a9 in UTF-8,
// so stripping byte by byte would tear the shared c3 off 'Ã'.
TEST_F(StrMethods, StripReplaceCenter) {
    // Replacing the empty string inserts at each character boundary of a str, so 'éa' gets three
    // dashes, but between single bytes for bytes, which splits c3 from a9. A count of 2 stops
    // after two insertions, and -1 means no limit. center puts the odd space on the right: 'ab' in
    // width 5 has 3 to add, 1 before and 2 after. Width is counted in characters, so 'é' gets two
    // spaces in width 3.
    run_cases({
        CASE("' \\t a b \\n'.strip()", call(S(" \t a b \n"), "strip"), "'a b'"),
        CASE("'  a '.lstrip()", call(S("  a "), "lstrip"), "'a '"),
        CASE("'  a '.rstrip()", call(S("  a "), "rstrip"), "'  a'"),
        CASE("'xyaxy'.strip('yx')", call(S("xyaxy"), "strip", {S("yx")}), "'a'"),
        CASE("'éaé'.strip('é')", call(S("éaé"), "strip", {S("é")}), "'a'"),
        CASE("'\\xc3é'... strip('é') whole characters", call(S("Ãé"), "strip", {S("é")}), "'Ã'"),
        CASE("'   '.strip()", call(S("   "), "strip"), "''"),
        CASE("'abc'.strip(None)", call(S(" abc "), "strip", {N()}), "'abc'"),
        CASE("'abc'.strip(b'a')", call(S("abc"), "strip", {B("a")}), "!TypeError"),
        CASE("b'  x  '.strip()", call(B("  x  "), "strip"), "b'x'"),
        CASE("b'  '.strip()", call(B("  "), "strip"), "b''"),
        CASE("'abc'.replace('', '-')", call(S("abc"), "replace", {S(""), S("-")}), "'-a-b-c-'"),
        CASE("'éa'.replace('', '-')", call(S("éa"), "replace", {S(""), S("-")}), "'-é-a-'"),
        CASE("'abc'.replace('', '-', 2)", call(S("abc"), "replace", {S(""), S("-"), I(2)}),
             "'-a-bc'"),
        CASE("b'\\xc3\\xa9'.replace(b'', b'-')",
             call(Bn("\xc3\xa9", 2), "replace", {B(""), B("-")}), "b'-\\xc3-\\xa9-'"),
        CASE("'aaa'.replace('a', 'b', 2)", call(S("aaa"), "replace", {S("a"), S("b"), I(2)}),
             "'bba'"),
        CASE("'aaa'.replace('a', 'xy')", call(S("aaa"), "replace", {S("a"), S("xy")}), "'xyxyxy'"),
        CASE("'aaaa'.replace('aa', 'b')", call(S("aaaa"), "replace", {S("aa"), S("b")}), "'bb'"),
        CASE("'a€b'.replace('€', '')", call(S("a€b"), "replace", {S("€"), S("")}), "'ab'"),
        CASE("'abc'.replace('b', 'x', -1)", call(S("abc"), "replace", {S("b"), S("x"), I(-1)}),
             "'axc'"),
        CASE("'abc'.replace(b'b', 'x')", call(S("abc"), "replace", {B("b"), S("x")}), "!TypeError"),
        CASE("'ab'.center(5)", call(S("ab"), "center", {I(5)}), "' ab  '"),
        CASE("'ab'.center(6)", call(S("ab"), "center", {I(6)}), "'  ab  '"),
        CASE("'é'.center(3)", call(S("é"), "center", {I(3)}), "' é '"),
        CASE("b'ab'.center(4)", call(B("ab"), "center", {I(4)}), "b' ab '"),
    });
    // The receiver itself whenever the text would not change.
    zy_obj_t s = SH("heap text");
    // A two-character receiver, for the case where the pattern is longer than the whole text.
    zy_obj_t ab = S("ab");
    EXPECT_EQ(call(s, "strip"), s);
    EXPECT_EQ(call(s, "replace", {S("z"), S("y")}), s);
    // The letter does occur here, so it is the count of 0 alone that must keep the text unchanged.
    EXPECT_EQ(call(s, "replace", {S("e"), S("y"), I(0)}), s);
    EXPECT_EQ(call(ab, "replace", {S("abc"), S("y")}), ab);
    EXPECT_EQ(call(s, "center", {I(-1)}), s);
    // The text has exactly nine characters, so this is the largest width that adds no padding.
    EXPECT_EQ(call(s, "center", {I(9)}), s);
}

// Case and letter tests cover ASCII only: 'é' and 'É' pass through upper and lower unchanged, and
// 'é' is not alphabetic. CPython answers differently here, so its results cannot simply be copied
// into this table.
TEST_F(StrMethods, CaseAndClasses) {
    // The empty string fails the class tests tried on it. isupper and islower need at least one
    // cased letter and none of the other case: 'A1' passes, '1' and 'Ab' do not. In 'a é' the
    // space and the 'é' are ignored, and the 'a' decides.
    run_cases({
        CASE("'aBé1'.upper()", call(S("aBé1"), "upper"), "'ABé1'"),
        CASE("'aBÉ1'.lower()", call(S("aBÉ1"), "lower"), "'abÉ1'"),
        CASE("b'aB'.lower()", call(B("aB"), "lower"), "b'ab'"),
        CASE("''.isdigit()", call(S(""), "isdigit"), "False"),
        CASE("'0123'.isdigit()", call(S("0123"), "isdigit"), "True"),
        CASE("'12a'.isdigit()", call(S("12a"), "isdigit"), "False"),
        CASE("'ab'.isalpha()", call(S("ab"), "isalpha"), "True"),
        CASE("'é'.isalpha()", call(S("é"), "isalpha"), "False"),
        CASE("' \\t\\n\\r\\v\\f'.isspace()", call(S(" \t\n\r\v\f"), "isspace"), "True"),
        CASE("''.isspace()", call(S(""), "isspace"), "False"),
        CASE("'A1'.isupper()", call(S("A1"), "isupper"), "True"),
        CASE("'1'.isupper()", call(S("1"), "isupper"), "False"),
        CASE("'Ab'.isupper()", call(S("Ab"), "isupper"), "False"),
        CASE("'a é'.islower()", call(S("a é"), "islower"), "True"),
        CASE("''.islower()", call(S(""), "islower"), "False"),
        CASE("b'AB'.isupper()", call(B("AB"), "isupper"), "True"),
    });
}

// hex exists on bytes only, so a str receiver gives AttributeError. fromhex belongs to the type
// and not to a value, which is why it has its own helper here.
TEST_F(StrMethods, Hex) {
    // The class method's function, called as bytes.fromhex would call it.
    auto fromhex = [](zy_obj_t text) {
        // Calling the wrapped function directly skips the binding of the class, so the bytes type
        // is passed by hand as the first argument.
        return zy_call_function_2(bytes_fromhex_classmethod_obj.fun,
                                  ZY_OBJ_FROM_PTR(&zy_type_bytes), text);
    };
    // Only the first character of a separator is used: b'-.' joins with '-'. fromhex accepts
    // either case and skips spaces around pairs of digits, but not inside one, so '1 2' is a
    // ValueError, as is a lone digit.
    run_cases({
        CASE("b'\\x01\\xab'.hex()", call(Bn("\x01\xab", 2), "hex"), "'01ab'"),
        CASE("b'\\x01\\xab'.hex(':')", call(Bn("\x01\xab", 2), "hex", {S(":")}), "'01:ab'"),
        CASE("b'\\x01\\xab\\xff'.hex(b'-.')", call(Bn("\x01\xab\xff", 3), "hex", {B("-.")}),
             "'01-ab-ff'"),
        CASE("b''.hex()", call(B(""), "hex"), "''"),
        CASE("b'x'.hex(1)", call(B("x"), "hex", {I(1)}), "!TypeError"),
        CASE("bytes.fromhex(' 01 ab')", fromhex(S(" 01 ab")), "b'\\x01\\xab'"),
        CASE("bytes.fromhex('ABcd ')", fromhex(S("ABcd ")), "b'\\xab\\xcd'"),
        CASE("bytes.fromhex(b'00')", fromhex(B("00")), "b'\\x00'"),
        CASE("bytes.fromhex('')", fromhex(S("")), "b''"),
        CASE("bytes.fromhex('1')", fromhex(S("1")), "!ValueError"),
        CASE("bytes.fromhex('1 2')", fromhex(S("1 2")), "!ValueError"),
        CASE("bytes.fromhex('zz')", fromhex(S("zz")), "!ValueError"),
        CASE("bytes.fromhex(5)", fromhex(I(5)), "!TypeError"),
        CASE("'ab'.hex()", call(S("ab"), "hex"), "!AttributeError"),
    });
}
