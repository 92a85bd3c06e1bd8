#pragma once
// Helpers of the lexer and parser tests: token streams and parse trees as short texts, so that
// a case reads as source -> expected rendering.

#include <string>
#include <vector>

#include "tests/unit/zytest.h"
#include "py/lexer.h"
#include "py/parse.h"

class ParseTest : public ZyTest {
  protected:
    ParseTest() { heap_size = 64 * 1024; }

    zy_lexer_t *lexer_for(const std::string &src) {
        // The lexer reads from the test's string, which outlives it.
        return zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src_keep(src), src.size(), 0);
    }

    // Token kinds (numbers) of the whole input, END included.
    std::vector<int> kinds(const std::string &src) {
        std::vector<int> out;
        zy_lexer_t *lex = lexer_for(src);
        for (;;) {
            out.push_back(lex->tok_kind);
            if (lex->tok_kind == ZY_TOKEN_END || out.size() > 200) {
                break;
            }
            zy_lexer_to_next(lex);
        }
        zy_lexer_free(lex);
        return out;
    }

    // "kind:text kind:text ..." with the text only for tokens that carry one.
    std::string tokens(const std::string &src) {
        std::string out;
        zy_lexer_t *lex = lexer_for(src);
        for (int guard = 0; guard < 200; ++guard) {
            if (!out.empty()) {
                out += ' ';
            }
            out += std::to_string(lex->tok_kind);
            if (lex->vstr.len > 0) {
                out += ':';
                out.append(lex->vstr.buf, lex->vstr.len);
            }
            if (lex->tok_kind == ZY_TOKEN_END) {
                break;
            }
            zy_lexer_to_next(lex);
        }
        zy_lexer_free(lex);
        return out;
    }

    // Parses src and renders the tree (for eval input: the expression); an exception becomes
    // "Type: message @line".
    std::string tree(const std::string &src, zy_parse_input_kind_t kind = ZY_PARSE_FILE_INPUT);

    std::string render(zy_parse_node_t pn);

  private:
    std::vector<std::string> sources_;
    const char *src_keep(const std::string &src) {
        sources_.push_back(src);
        return sources_.back().c_str();
    }
};

// Line of the first traceback entry of an exception (0 when it has none).
size_t zy_test_exc_line(zy_obj_t exc);
