// The lexer: token kinds and texts, layout tokens, literals, f-string rewriting, error kinds.

#include "ports/host/vfs_host.h"
#include "tests/unit/parse/parse_fixture.h"

// Checks the lexer by comparing whole token streams with expected text, mainly through tokens()
// and kinds() of the fixture, which run a lexer to its end token. In the expected strings a number
// is a token kind, and the text after a colon is what the token carries. Positions and the reader
// tests step a lexer by hand, since they look at line and column or at how the text is supplied. A
// lexer already holds its first token when it is created, so the loops look at the current token
// before advancing.
class Lexer : public ParseTest {};

// Kind numbers are fixed: the grammar tables store them.
TEST_F(Lexer, KindNumbering) {
    EXPECT_EQ(ZY_TOKEN_NEWLINE, 5);
    EXPECT_EQ(ZY_TOKEN_KW_FALSE, 14);
    EXPECT_EQ(ZY_TOKEN_OP_ASSIGN, 50);
    EXPECT_EQ(ZY_TOKEN_DEL_PIPE_EQUAL, 71);
    EXPECT_EQ(ZY_TOKEN_DEL_PAREN_OPEN, 84);
    // Guards the total as well, so a kind added after the last one checked above is noticed.
    EXPECT_EQ(ZY_TOKEN_NUMBER_OF, 96);
}

// Reading an entry: "8:x 94 9:1 5 0" is the name x, the equals sign, the integer 1, a newline and
// the end. Number tokens carry cleaned text, so 1_000 becomes 1000 and 1E+3 becomes 1e+3, but
// 12abc stays a single integer token at this stage.
TEST_F(Lexer, TokenStreams) {
    struct {
        const char *src;
        const char *expect;
    } cases[] = {
        {"", "0"},
        {"x", "8:x 5 0"}, // a trailing newline is supplied
        {"x\n", "8:x 5 0"},
        {"x = 1\n", "8:x 94 9:1 5 0"},
        {"a\r\nb\rc\n", "8:a 5 8:b 5 8:c 5 0"},
        {"x # note\n\n   # only a comment\n\ny\n", "8:x 5 8:y 5 0"},
        {"(a,\n b)\n", "84 8:a 90 8:b 85 5 0"}, // newlines inside brackets are white space
        {"a + \\\n b\n", "8:a 63 8:b 5 0"},     // line continuation
        {"if True: pass\n", "35:if 16:True 91 43:pass 5 0"},
        {"False None and yield lambda\n", "14:False 15:None 18:and 49:yield 39:lambda 5 0"},
        {"Pass iff _x \xc3\xa9t\xc3\xa9\n", "8:Pass 8:iff 8:_x 8:\xc3\xa9t\xc3\xa9 5 0"},
        // numbers
        {"0x1e5 1e5 1. .5 3j 1_000 1e-5 1E+3\n",
         "9:0x1e5 10:1e5 10:1. 10:.5 10:3j 9:1000 10:1e-5 10:1e+3 5 0"},
        {"0b101 0o17 0XfF 12abc\n", "9:0b101 9:0o17 9:0XfF 9:12abc 5 0"},
        // operators, longest match first
        {"!= ! .. ... -> ** **= // //= <<= >>= := @= ==\n",
         "57 1 92 92 13 95 70 83 67 80 74 75 50 79 54 5 0"},
        {"< <= << > >= >> * *= + += - -= & &= | |= / /= % %= ^ ^= @ = ~ ; , :\n",
         "52 55 61 53 56 62 65 78 63 76 64 77 60 73 58 71 68 81 69 82 59 72 66 94 51 93 90 91 5 0"},
        {"a $ b ?\n", "8:a 1 8:b 1 5 0"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(tokens(c.src), c.expect) << "source: " << c.src;
    }
    // A NUL byte is an invalid character, not the end of the text; inside a string it is kept
    // as byte 1.
    EXPECT_EQ(tokens(std::string("a\0b\n", 4)), "8:a 1 8:b 5 0");
    // The explicit length keeps the NUL in the string; built from the literal alone, std::string
    // would stop at it.
    EXPECT_EQ(tokens(std::string("'\0'", 3)), "11:\x01 5 0");
}

// Kind 6 opens a block, 7 closes one, and 2 marks a dedent that matches no open level. When the
// text ends, a 7 is produced for each block still open, so two nested blocks end in "7 7 0".
TEST_F(Lexer, Layout) {
    struct {
        const char *src;
        const char *expect;
    } cases[] = {
        {"if x:\n  y\nz\n", "35:if 8:x 91 5 6 8:y 5 7 8:z 5 0"},
        {"if x:\n  if y:\n    z\n", "35:if 8:x 91 5 6 35:if 8:y 91 5 6 8:z 5 7 7 0"},
        // a tab and eight spaces give the same indentation
        {"if x:\n\ty\n        z\n", "35:if 8:x 91 5 6 8:y 5 8:z 5 7 0"},
        // dedent to a column that matches no enclosing level
        {"if x:\n    y\n  z\n", "35:if 8:x 91 5 6 8:y 2 7 8:z 5 0"},
        {"  x\n", "6:x 5 0"}, // the first token is not in column 1: an unexpected indent
        {"\n  x\n", "5 6 8:x 5 7 0"},
        {"if x:\n  y", "35:if 8:x 91 5 6 8:y 5 7 0"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(tokens(c.src), c.expect) << "source: " << c.src;
    }
}

TEST_F(Lexer, Positions) {
    zy_lexer_t *lex = lexer_for("if x:\n\n  y  # c\n\tz\n");
    struct {
        zy_token_kind_t kind;
        size_t line, column;
    } expect[] = {
        {ZY_TOKEN_KW_IF, 1, 1},    {ZY_TOKEN_NAME, 1, 4},   {ZY_TOKEN_DEL_COLON, 1, 5},
        {ZY_TOKEN_NEWLINE, 1, 6},  {ZY_TOKEN_INDENT, 3, 3}, {ZY_TOKEN_NAME, 3, 3},
        {ZY_TOKEN_NEWLINE, 3, 9},  {ZY_TOKEN_INDENT, 4, 9}, {ZY_TOKEN_NAME, 4, 9},
        {ZY_TOKEN_NEWLINE, 4, 10}, {ZY_TOKEN_DEDENT, 5, 1}, {ZY_TOKEN_DEDENT, 5, 1},
        {ZY_TOKEN_END, 5, 1},
    };
    for (auto &e : expect) {
        EXPECT_EQ(lex->tok_kind, e.kind);
        EXPECT_EQ(lex->tok_line, e.line) << "kind " << (int)e.kind;
        EXPECT_EQ(lex->tok_column, e.column) << "kind " << (int)e.kind;
        zy_lexer_to_next(lex);
    }
    zy_lexer_free(lex);
}

TEST_F(Lexer, StringLiterals) {
    struct {
        const char *src;
        std::string expect;
    } cases[] = {
        {"'a' \"b\"\n", "11:ab 5 0"},
        {"'a' b'b'\n", "11:a 12:b 5 0"},
        {"('a'\n 'b')\n", "84 11:ab 85 5 0"},
        {"'a' # c\n'b'\n", "11:a 5 11:b 5 0"}, // a newline outside brackets ends the run
        {"r'\\n\\'' b'\\n' rb'\\x' BR\n", "11:\\n\\' 12:\n\\x 8:BR 5 0"},
        {"u'x' R'y'\n", "11:x 8:R 11:y 5 0"},
        {"'''a\n'b' '''\n", "11:a\n'b'  5 0"},
        {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"'\n", std::string("11:\a\b\f\n\r\t\v\\'\"") + " 5 0"},
        {"'\\101\\7\\x41\\u00e9\\U0001F600\\q'\n", "11:A\x07"
                                                   "A\xc3\xa9\xf0\x9f\x98\x80\\q 5 0"},
        {"'a\\\nb'\n", "11:ab 5 0"},
        {"b'\\u1234'\n", "12:\\u1234 5 0"},
        {"b'\\xff\\377'\n", "12:\xff\xff 5 0"},
        // error kinds
        {"'\\x4'\n", "1:\\ 5 0"},
        {"b'\\400'\n", "1 5 0"},
        {"'\\U00110000'\n", "1 5 0"},
        {"'abc\n", "3:abc 5 0"},
        {"'''abc\n", "3:abc\n 0"},
    };
    for (auto &c : cases) {
        std::string got = tokens(c.src);
        // The text of an invalid token is whatever was decoded before the fault: compare
        // only the kinds for those.
        if (c.expect[0] == '1' && c.expect[1] != '1' && c.expect[1] != '2') {
            // Only streams that start with kind 1 get here; the test of the second character keeps
            // out 11 and 12, the valid string kinds.
            std::string k;
            for (int kind : kinds(c.src)) {
                k += (k.empty() ? "" : " ") + std::to_string(kind);
            }
            std::string want;
            for (size_t i = 0; i < c.expect.size(); ++i) {
                if (c.expect[i] == ':') {
                    while (i < c.expect.size() && c.expect[i] != ' ') {
                        ++i;
                    }
                }
                // The inner loop may have run to the end of the string, so the index is checked
                // again before the space is copied.
                if (i < c.expect.size()) {
                    want += c.expect[i];
                }
            }
            EXPECT_EQ(k, want) << "source: " << c.src;
        } else {
            EXPECT_EQ(got, c.expect) << "source: " << c.src;
        }
    }
}

TEST_F(Lexer, NamedUnicodeEscapeRaises) {
    // The exception comes from lexer_for, which already reads the first token, so zy_lexer_free is
    // not reached.
    zy_obj_t exc = zy_test_catch([&] { zy_lexer_free(lexer_for("'\\N{DASH}'\n")); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_NotImplementedError)) << zy_test_exc(exc);
}

// An f-string is rewritten as a template followed by a format call. For f'{x!=y}' the stream is
// the string {}, then 92 for the dot, the name format, 84 to open the call, the field in its own
// parentheses (84 ... 85), a comma (90) and the closing 85. The form {x=} also puts "x=" into the
// template.
TEST_F(Lexer, FStrings) {
    struct {
        const char *src;
        const char *expect;
    } cases[] = {
        {"f'a{x}b{y!r:>4}'\n", "11:a{}b{!r:>4} 92 8:format 84 84 8:x 85 90 84 8:y 85 90 85 5 0"},
        {"f'{x=}'\n", "11:x={} 92 8:format 84 84 8:x 85 90 85 5 0"},
        {"f'{{}}'\n", "11:{{}} 92 8:format 84 85 5 0"},
        {"f'{a[1:2]}'\n", "11:{} 92 8:format 84 84 8:a 86 9:1 91 9:2 87 85 90 85 5 0"},
        {"f'{x:{w}}'\n", "11:{:{}} 92 8:format 84 84 8:x 85 90 84 8:w 85 90 85 5 0"},
        {"f'{x!=y}'\n", "11:{} 92 8:format 84 84 8:x 57 8:y 85 90 85 5 0"},
        // one format call for the whole run; a plain literal joins the template
        {"'{' f'{x}'\n", "11:{{} 92 8:format 84 84 8:x 85 90 85 5 0"},
        {"f'{x}' f'{y}' + z\n", "11:{}{} 92 8:format 84 84 8:x 85 90 84 8:y 85 90 85 63 8:z 5 0"},
        // nested f-string inside a field
        {"f'{f\"{x}\"}'\n",
         "11:{} 92 8:format 84 84 11:{} 92 8:format 84 84 8:x 85 90 85 85 90 85 5 0"},
        {"f'{}'\n", "4 92 8:format 84 85 5 0"},
        // in a raw literal the backslash takes the brace with it: no field
        {"rf'\\{x}'\n", "11:\\{x} 92 8:format 84 85 5 0"},
    };
    for (auto &c : cases) {
        std::string got = tokens(c.src);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (std::string(c.expect).rfind("4 ", 0) == 0) {
            // Only the kind matters for the malformed token.
            EXPECT_EQ(kinds(c.src)[0], ZY_TOKEN_MALFORMED_FSTRING) << got;
        } else {
            EXPECT_EQ(got, c.expect) << "source: " << c.src;
        }
    }
}

TEST_F(Lexer, DebugFollowsOptimisationLevel) {
    EXPECT_EQ(kinds("__debug__")[0], ZY_TOKEN_KW_TRUE);
    // __debug__ becomes True or False while the text is read, so the level has to be set before
    // kinds creates its lexer.
    ZY_STATE_VM(zy_optimise_value) = 1;
    EXPECT_EQ(kinds("__debug__")[0], ZY_TOKEN_KW_FALSE);
    ZY_STATE_VM(zy_optimise_value) = 0;
}

TEST_F(Lexer, DeepIndentationGrowsTheStack) {
    std::string src;
    // Line i is indented by i spaces, so the first opens no level and the y line supplies the
    // thirtieth. The stream has 6 * 30 + 3 = 183 tokens, which stays under the 200 after which
    // kinds gives up.
    for (int i = 0; i < 30; ++i) {
        src += std::string(i, ' ') + "if x:\n";
    }
    src += std::string(30, ' ') + "y\n";
    std::vector<int> k = kinds(src);
    EXPECT_EQ(std::count(k.begin(), k.end(), (int)ZY_TOKEN_INDENT), 30);
    EXPECT_EQ(std::count(k.begin(), k.end(), (int)ZY_TOKEN_DEDENT), 30);
    EXPECT_EQ(k.back(), ZY_TOKEN_END);
}

TEST_F(Lexer, MemoryReaderFreesOwnedText) {
    size_t n = 6;
    char *buf = static_cast<char *>(m_malloc(n));
    memcpy(buf, "x = 1\n", n);
    // The last argument is the size of the buffer that the lexer is to free; the fixture passes 0
    // because its text belongs to the test. The buffer has no terminating NUL, so the reader must
    // go by the length.
    zy_lexer_t *lex = zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, buf, n, n);
    EXPECT_EQ(lex->tok_kind, ZY_TOKEN_NAME);
    zy_lexer_free(lex); // frees buf too
    zy_lexer_free(nullptr);
}

TEST_F(Lexer, FileReader) {
    // mkstemp writes the chosen name over the X characters, so the path must be a writable array.
    char path[] = "/tmp/zy_lexer_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = "def f():\n    return 1\n";
    for (int i = 0; i < 20; ++i) {
        text += "x" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    // Files are read through the file system layer: serve the host's files at "/".
    ASSERT_EQ(zy_test_catch([] { zarnic_host_vfs_mount_root(); }), ZY_OBJ_NULL);
    std::vector<int> from_file;
    zy_lexer_t *lex = zy_lexer_new_from_file(qstr_from_str(path));
    EXPECT_STREQ(qstr_str(lex->source_name), path);
    for (;;) {
        from_file.push_back(lex->tok_kind);
        if (lex->tok_kind == ZY_TOKEN_END) {
            break;
        }
        zy_lexer_to_next(lex);
    }
    zy_lexer_free(lex);
    unlink(path);
    // Reading through the file system must give the same tokens as reading the same text from
    // memory.
    EXPECT_EQ(from_file, kinds(text));

    // The file is opened while the lexer is being created, so a missing one raises OSError there
    // and no lexer is returned.
    zy_obj_t exc =
        zy_test_catch([&] { zy_lexer_new_from_file(qstr_from_str("/nonexistent/x.py")); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_OSError)) << zy_test_exc(exc);
}
