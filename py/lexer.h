#pragma once
// The lexer: turns source bytes from a zy_reader_t into tokens for the parser, one current
// token at a time. It produces layout tokens (NEWLINE, INDENT, DEDENT), joins adjacent string
// literals, and rewrites f-strings into a call of str.format by injecting text in front of the
// unread input. It never raises a syntax error: bad input becomes one of the error kinds
// (INVALID, DEDENT_MISMATCH, LONELY_STRING_OPEN, MALFORMED_FSTRING) that the parser reports.
//
// Invariants: the numbering of zy_token_kind_t is fixed (the grammar tables store kinds as
// numbers); keyword kinds are 14 + the keyword's index; augmented-assignment kinds 71..83 run
// parallel to the binary operator kinds 58..70; kinds 61..69 minus 36 are binary op codes.

#include "py/obj.h"
#include "py/reader.h"
#include "py/vstr.h"

enum zy_token_kind_t : uint8_t {
    ZY_TOKEN_END, // 0
    ZY_TOKEN_INVALID,
    ZY_TOKEN_DEDENT_MISMATCH,
    ZY_TOKEN_LONELY_STRING_OPEN,
    ZY_TOKEN_MALFORMED_FSTRING,
    ZY_TOKEN_NEWLINE, // 5
    ZY_TOKEN_INDENT,
    ZY_TOKEN_DEDENT,
    ZY_TOKEN_NAME,
    ZY_TOKEN_INTEGER,
    ZY_TOKEN_FLOAT_OR_IMAG, // 10
    ZY_TOKEN_STRING,
    ZY_TOKEN_BYTES,
    ZY_TOKEN_ELLIPSIS,
    ZY_TOKEN_KW_FALSE, // 14
    ZY_TOKEN_KW_NONE,
    ZY_TOKEN_KW_TRUE,
    ZY_TOKEN_KW___DEBUG__,
    ZY_TOKEN_KW_AND,
    ZY_TOKEN_KW_AS,
    ZY_TOKEN_KW_ASSERT, // 20
    ZY_TOKEN_KW_ASYNC,
    ZY_TOKEN_KW_AWAIT,
    ZY_TOKEN_KW_BREAK,
    ZY_TOKEN_KW_CLASS,
    ZY_TOKEN_KW_CONTINUE,
    ZY_TOKEN_KW_DEF,
    ZY_TOKEN_KW_DEL,
    ZY_TOKEN_KW_ELIF,
    ZY_TOKEN_KW_ELSE,
    ZY_TOKEN_KW_EXCEPT, // 30
    ZY_TOKEN_KW_FINALLY,
    ZY_TOKEN_KW_FOR,
    ZY_TOKEN_KW_FROM,
    ZY_TOKEN_KW_GLOBAL,
    ZY_TOKEN_KW_IF,
    ZY_TOKEN_KW_IMPORT,
    ZY_TOKEN_KW_IN,
    ZY_TOKEN_KW_IS,
    ZY_TOKEN_KW_LAMBDA,
    ZY_TOKEN_KW_NONLOCAL, // 40
    ZY_TOKEN_KW_NOT,
    ZY_TOKEN_KW_OR,
    ZY_TOKEN_KW_PASS,
    ZY_TOKEN_KW_RAISE,
    ZY_TOKEN_KW_RETURN,
    ZY_TOKEN_KW_TRY,
    ZY_TOKEN_KW_WHILE,
    ZY_TOKEN_KW_WITH,
    ZY_TOKEN_KW_YIELD,
    ZY_TOKEN_OP_ASSIGN, // 50, the := operator
    ZY_TOKEN_OP_TILDE,
    ZY_TOKEN_OP_LESS,
    ZY_TOKEN_OP_MORE,
    ZY_TOKEN_OP_DBL_EQUAL,
    ZY_TOKEN_OP_LESS_EQUAL,
    ZY_TOKEN_OP_MORE_EQUAL,
    ZY_TOKEN_OP_NOT_EQUAL,
    ZY_TOKEN_OP_PIPE, // 58
    ZY_TOKEN_OP_CARET,
    ZY_TOKEN_OP_AMPERSAND, // 60
    ZY_TOKEN_OP_DBL_LESS,
    ZY_TOKEN_OP_DBL_MORE,
    ZY_TOKEN_OP_PLUS,
    ZY_TOKEN_OP_MINUS,
    ZY_TOKEN_OP_STAR,
    ZY_TOKEN_OP_AT,
    ZY_TOKEN_OP_DBL_SLASH,
    ZY_TOKEN_OP_SLASH,
    ZY_TOKEN_OP_PERCENT,
    ZY_TOKEN_OP_DBL_STAR,    // 70
    ZY_TOKEN_DEL_PIPE_EQUAL, // 71
    ZY_TOKEN_DEL_CARET_EQUAL,
    ZY_TOKEN_DEL_AMPERSAND_EQUAL,
    ZY_TOKEN_DEL_DBL_LESS_EQUAL,
    ZY_TOKEN_DEL_DBL_MORE_EQUAL,
    ZY_TOKEN_DEL_PLUS_EQUAL,
    ZY_TOKEN_DEL_MINUS_EQUAL,
    ZY_TOKEN_DEL_STAR_EQUAL,
    ZY_TOKEN_DEL_AT_EQUAL,
    ZY_TOKEN_DEL_DBL_SLASH_EQUAL, // 80
    ZY_TOKEN_DEL_SLASH_EQUAL,
    ZY_TOKEN_DEL_PERCENT_EQUAL,
    ZY_TOKEN_DEL_DBL_STAR_EQUAL,
    ZY_TOKEN_DEL_PAREN_OPEN, // 84
    ZY_TOKEN_DEL_PAREN_CLOSE,
    ZY_TOKEN_DEL_BRACKET_OPEN,
    ZY_TOKEN_DEL_BRACKET_CLOSE,
    ZY_TOKEN_DEL_BRACE_OPEN,
    ZY_TOKEN_DEL_BRACE_CLOSE,
    ZY_TOKEN_DEL_COMMA, // 90
    ZY_TOKEN_DEL_COLON,
    ZY_TOKEN_DEL_PERIOD,
    ZY_TOKEN_DEL_SEMICOLON,
    ZY_TOKEN_DEL_EQUAL,      // plain =
    ZY_TOKEN_DEL_MINUS_MORE, // ->
    ZY_TOKEN_NUMBER_OF,
};
static_assert(ZY_TOKEN_KW_YIELD == 49 && ZY_TOKEN_DEL_MINUS_MORE == 95);
static_assert(ZY_TOKEN_NUMBER_OF == 96);
static_assert(ZY_TOKEN_DEL_PIPE_EQUAL - ZY_TOKEN_OP_PIPE == 13);
static_assert(ZY_TOKEN_DEL_DBL_STAR_EQUAL - ZY_TOKEN_OP_DBL_STAR == 13);
static_assert(ZY_TOKEN_OP_DBL_LESS - 36 == ZY_BINARY_OP_LSHIFT);
static_assert(ZY_TOKEN_OP_PERCENT - 36 == ZY_BINARY_OP_MODULO);

// End of input in the look-ahead window, and what a NUL byte of the text becomes.
#define ZY_LEXER_EOF          ((unichar)0)
#define ZY_LEXER_INVALID_BYTE ((unichar)1)

struct zy_lexer_t {
    qstr source_name;
    zy_reader_t reader;

    unichar chr0;
    uint8_t chr1, chr2;

    size_t line;
    size_t column;

    zy_int_t emit_dent;
    zy_int_t nested_bracket_level;

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;

    size_t tok_line;
    size_t tok_column;
    zy_token_kind_t tok_kind;
    vstr_t vstr;

    vstr_t inject_chrs;
    size_t inject_chrs_idx;
    vstr_t fstring_args;
};

zy_lexer_t *zy_lexer_new(qstr source_name, zy_reader_t reader);
zy_lexer_t *zy_lexer_new_from_str_len(qstr source_name, const char *str, size_t len,
                                      size_t free_len);
// Raises OSError when the file cannot be opened.
zy_lexer_t *zy_lexer_new_from_file(qstr filename);

void zy_lexer_free(zy_lexer_t *lex); // accepts null
void zy_lexer_to_next(zy_lexer_t *lex);
