// The lexer: a three-byte look-ahead window over the reader, layout tokens from an indentation
// stack, literal decoding and the f-string rewrite.
//
// Invariants: chr0 is the current byte and `line`/`column` its position; the window never
// holds a NUL (a NUL of the text is ZY_LEXER_INVALID_BYTE, end of input is ZY_LEXER_EOF) and
// every input ends with a newline before its end. While text is being injected
// (inject_chrs_idx != 0) the next bytes come from inject_chrs before the reader.

#include "py/lexer.h"

#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Produces one token per call from a stream of source bytes. zy_lexer_new fills the window with
// three next_char calls and lexes the first token; after that zy_lexer_to_next skips blanks, hands
// out a pending indent or dedent, or picks the string, name, number or operator routine from the
// bytes in the window. Token text gathers in vstr, which the next call empties, so it must be used
// before then. An f-string leaves its format string as the token and queues a .format(...) call in
// inject_chrs, which fetch_byte serves ahead of the reader, so the call is tokenised like ordinary
// source.
constexpr size_t TAB_SIZE = 8;

bool is_end(const zy_lexer_t *lex) {
    return lex->chr0 == ZY_LEXER_EOF;
}
bool is_physical_newline(const zy_lexer_t *lex) {
    return lex->chr0 == '\n';
}
bool is_char(const zy_lexer_t *lex, unichar c) {
    return lex->chr0 == c;
}
bool is_char_or(const zy_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}
bool is_char_following(const zy_lexer_t *lex, unichar c) {
    return lex->chr1 == c;
}

bool is_ascii_letter(unichar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit_chr(unichar c) {
    return c >= '0' && c <= '9';
}
bool is_hex_chr(unichar c) {
    return is_digit_chr(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a byte that passed is_hex_chr. Setting bit 0x20 folds upper case to lower: 'F' (0x46)
// becomes 0x66, which gives 15.
unichar hex_value(unichar c) {
    if (c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}
// The range 9 to 13 includes the newline, so skip_whitespace must test for a newline before it
// asks here; otherwise line ends would vanish as plain blanks.
bool is_whitespace_chr(unichar c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
// Identifier bytes: ASCII letters, '_' and every byte of 0x80 or above (UTF-8 passes through).
bool is_head_of_identifier(unichar c) {
    return is_ascii_letter(c) || c == '_' || c >= 0x80;
}
bool is_tail_of_identifier(unichar c) {
    return is_head_of_identifier(c) || is_digit_chr(c);
}

// Needs all three window bytes: a two-letter prefix (rb, rf, br, fr) is only a prefix when the
// third byte is a quote. Prefixes match in lower case only.
bool is_string_or_bytes(const zy_lexer_t *lex) {
    unichar c0 = lex->chr0;
    unichar c1 = lex->chr1;
    unichar c2 = lex->chr2;
    if (c0 == '\'' || c0 == '"') {
        return true;
    }
    if ((c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') && (c1 == '\'' || c1 == '"')) {
        return true;
    }
    if (((c0 == 'r' && (c1 == 'b' || c1 == 'f')) || (c0 == 'b' && c1 == 'r') ||
         (c0 == 'f' && c1 == 'r')) &&
        (c2 == '\'' || c2 == '"')) {
        return true;
    }
    return false;
}

// Supplies the byte that enters the window at chr2. A non-zero inject_chrs_idx is the sole sign
// that injected text is pending, which is why index 0 can never be a read position during an
// injection.
uint8_t fetch_byte(zy_lexer_t *lex) {
    if (lex->inject_chrs_idx != 0) {
        uint8_t c = (uint8_t)lex->inject_chrs.buf[lex->inject_chrs_idx++];
        // Once drained, both fields go back to zero so the next call reads from the reader again.
        // It goes on exactly where it stopped, because the injected text ended with the saved
        // window.
        if (lex->inject_chrs_idx >= lex->inject_chrs.len) {
            lex->inject_chrs.len = 0;
            lex->inject_chrs_idx = 0;
        }
        return c; // injected text and the saved window are already converted
    }
    zy_uint_t c = lex->reader.readbyte(lex->reader.data);
    if (c == ZY_READER_EOF) {
        return (uint8_t)ZY_LEXER_EOF;
    }
    if (c == 0) {
        return (uint8_t)ZY_LEXER_INVALID_BYTE; // a NUL of the text must not end the input
    }
    return (uint8_t)c;
}

// Advances one byte. The position is updated from the byte being left, so line and column describe
// the new chr0 afterwards.
void next_char(zy_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        // Moves to the next tab stop: from column 1 or 3 a tab leads to column 9, from column 9 to
        // column 17. Indentation is measured from this column, so a leading tab counts as eight
        // spaces.
        lex->column = (((lex->column - 1 + TAB_SIZE) / TAB_SIZE) * TAB_SIZE) + 1;
    } else {
        lex->column += 1;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = fetch_byte(lex);

    // CR LF and a lone CR both count as one newline.
    if (lex->chr1 == '\r') {
        // The conversion waits until the CR reaches chr1, since only then is the byte after it in
        // the window to tell CR LF from a lone CR. No CR from the reader therefore reaches chr0.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = fetch_byte(lex);
        }
    }

    // Every input ends with a newline.
    if (lex->chr2 == ZY_LEXER_EOF && lex->chr1 != ZY_LEXER_EOF && lex->chr1 != '\n') {
        // For the input "a" the window becomes 'a', newline, end. The test on chr1 keeps a second
        // newline from being added, and an empty input gets none at all.
        lex->chr2 = '\n';
    }
}

// The stack holds the widths of the open blocks in strictly rising order, as a width is pushed
// only when it exceeds the top.
void indent_push(zy_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew<uint16_t>(lex->indent_level, lex->alloc_indent_level +
                                                                     ZYLO_ALLOC_LEXEL_INDENT_INC);
        lex->alloc_indent_level += ZYLO_ALLOC_LEXEL_INDENT_INC;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

size_t indent_top(const zy_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

// The bottom entry, 0, is never popped: the only caller pops while the new width is below the top,
// and no width is below 0.
void indent_pop(zy_lexer_t *lex) {
    lex->num_indent_level -= 1;
}

// Returns true when it stopped at a newline (only possible with stop_at_newline set and no
// bracket open).
bool skip_whitespace(zy_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_physical_newline(lex)) {
            // Inside brackets a newline is only a blank, so an expression can span lines without
            // producing NEWLINE, INDENT or DEDENT. The newline is left unread when stopping, for
            // the caller to handle.
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_whitespace_chr(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            // Stops in front of the newline, so a comment after code still lets its line end
            // normally.
            while (!is_end(lex) && !is_physical_newline(lex)) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && is_char_following(lex, '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// Copies the expression of an f-string replacement field into fstring_args. The current byte
// is the first byte after the '{'. Returns false for an empty expression.
bool lex_fstring_field(zy_lexer_t *lex) {
    // The parentheses make each field a single argument: the field {a, b} is passed as the tuple
    // (a, b), not as two arguments.
    vstr_add_byte(&lex->fstring_args, '(');
    size_t i = lex->fstring_args.len;
    unsigned nested = 0;
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        // Only outside nested brackets can a byte end the expression, so the ':' in {a[1:2]}
        // belongs to the slice. A '!' ends it only as a conversion, with r or s followed by ':' or
        // '}', which leaves != alone.
        if (nested == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') &&
                (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            nested += 1;
        } else if ((c == ']' || c == '}') && nested > 0) {
            nested -= 1;
        }
        vstr_add_byte(&lex->fstring_args, (uint8_t)c);
        next_char(lex);
    }
    size_t len = lex->fstring_args.len - i;
    if (len == 0) {
        vstr_cut_tail_bytes(&lex->fstring_args, 1); // the '(' of the empty field
        return false;
    }
    if (lex->fstring_args.buf[lex->fstring_args.len - 1] == '=') {
        // Self-documenting field: the text of the expression, '=' included, is literal text.
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + i, len);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_byte(&lex->fstring_args, ')');
    vstr_add_byte(&lex->fstring_args, ',');
    // Only the brace goes into the format string here; the caller copies the rest as ordinary
    // text. For {x!r:>4} the arguments receive "(x)," and the format string ends up as "{!r:>4}".
    vstr_add_byte(&lex->vstr, '{');
    return true;
}

// Decodes one escape sequence of a non-raw literal; chr0 is the byte after the backslash and
// is left on the last byte of the escape. Returns false when the escape makes the token
// invalid.
bool lex_escape(zy_lexer_t *lex, bool is_bytes) {
    unichar c = lex->chr0;
    switch (c) {
    case ZY_LEXER_EOF:
        return true; // the caller sees the end and reports the open literal
    case '\n':
        return true; // line continuation inside a literal: nothing is appended
    case '\\':
    case '\'':
    case '"':
        break;
    case 'a':
        c = 0x07;
        break;
    case 'b':
        c = 0x08;
        break;
    case 't':
        c = 0x09;
        break;
    case 'n':
        c = 0x0a;
        break;
    case 'v':
        c = 0x0b;
        break;
    case 'f':
        c = 0x0c;
        break;
    case 'r':
        c = 0x0d;
        break;
    case 'N':
        zy_raise_NotImplementedError(ZY_MSG(lexer_unicode_name_escape));
    case 'u':
    case 'U':
        if (is_bytes) {
            // Not an escape in bytes: kept as written.
            vstr_add_byte(&lex->vstr, '\\');
            break;
        }
        [[fallthrough]];
    case 'x': {
        // x takes exactly 2 digits, u 4 and U 8; eight digits of 4 bits just fill 32 bits.
        size_t n = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        unichar num = 0;
        for (size_t k = 0; k < n; ++k) {
            // Looks at chr1 before advancing, so a bad digit is not consumed. For "\x4g" chr0
            // stays on the 4, and a closing quote in the place of a digit is still seen as the end
            // of the literal.
            if (!is_hex_chr(lex->chr1)) {
                return false;
            }
            next_char(lex);
            num = (num << 4) | hex_value(lex->chr0);
        }
        c = num;
        break;
    }
    default:
        if (c >= '0' && c <= '7') {
            unichar num = c - '0';
            // Takes at most two more octal digits: \101 gives 1, then 8, then 65, which is 'A'.
            for (int k = 1; k < 3 && lex->chr1 >= '0' && lex->chr1 <= '7'; ++k) {
                next_char(lex);
                num = (num << 3) | (lex->chr0 - '0');
            }
            c = num;
        } else {
            // Not an escape: the backslash stays.
            vstr_add_byte(&lex->vstr, '\\');
        }
        break;
    }
    // Rejects values beyond the last Unicode code point, 0x10ffff, which \U can spell.
    if (c >= 0x110000) {
        return false;
    }
    if (is_bytes) {
        // A bytes literal holds single bytes, so the octal escape \777 (511) is invalid there but
        // is a character in a string.
        if (c > 0xff) {
            return false;
        }
        vstr_add_byte(&lex->vstr, (uint8_t)c);
    } else {
        vstr_add_char(&lex->vstr, c);
    }
    return true;
}

// Outcome of one literal. For invalid and malformed_fstring the literal was still read up to its
// closing quote; lonely means the line or the input ended first.
enum class literal_result : uint8_t { ok, invalid, malformed_fstring, lonely };

// One literal of a run; chr0 is the opening quote.
literal_result parse_string_literal(zy_lexer_t *lex, bool is_raw, bool is_fstring, bool is_bytes) {
    literal_result result = literal_result::ok;
    unichar quote_char = lex->chr0;
    next_char(lex);
    size_t num_quotes = 1;
    // Two more quotes after the first open a triple-quoted literal. With just one more, the
    // literal is empty and the loop below takes that quote as the closing one.
    if (is_char(lex, quote_char) && is_char_following(lex, quote_char)) {
        next_char(lex);
        next_char(lex);
        num_quotes = 3;
    }
    // Added once per run, so the fields of all f-strings in the run become arguments of one call.
    // It is added even without fields, because the call is what turns "{{" back into "{".
    if (is_fstring && lex->fstring_args.len == 0) {
        vstr_add_str(&lex->fstring_args, ".format(");
    }

    size_t n_closing = 0;
    while (!is_end(lex) && (num_quotes > 1 || !is_physical_newline(lex)) &&
           n_closing < num_quotes) {
        // Quotes are appended before it is known whether they close the literal. In """a"b""" the
        // single quote raises n_closing to 1, the b resets it to 0 and the quote stays as content;
        // the real closing quotes are cut off after the loop.
        if (is_char(lex, quote_char)) {
            n_closing += 1;
            vstr_add_byte(&lex->vstr, (uint8_t)quote_char);
        } else {
            n_closing = 0;
            if (is_fstring && is_char(lex, '{')) {
                if (is_char_following(lex, '{')) {
                    // Both braces are kept because the text is a format string; str.format reduces
                    // them to one.
                    vstr_add_strn(&lex->vstr, "{{", 2);
                    next_char(lex);
                } else {
                    next_char(lex);
                    if (!lex_fstring_field(lex) && result == literal_result::ok) {
                        result = literal_result::malformed_fstring;
                    }
                    // The byte that stopped the field (':', '}', '!') is ordinary text.
                    continue;
                }
            } else if (is_char(lex, '\\')) {
                next_char(lex);
                if (is_raw) {
                    // The backslash and the next byte are kept as they are, so an escaped
                    // quote does not end the literal.
                    vstr_add_byte(&lex->vstr, '\\');
                    if (is_end(lex)) {
                        break;
                    }
                    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                } else {
                    if (is_end(lex)) {
                        break;
                    }
                    // The first problem is recorded but scanning goes on to the closing quote, so
                    // the rest of the literal is not lexed as code.
                    if (!lex_escape(lex, is_bytes) && result == literal_result::ok) {
                        result = literal_result::invalid;
                    }
                }
            } else {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            }
        }
        next_char(lex);
    }

    if (n_closing < num_quotes) {
        return literal_result::lonely;
    }
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
    return result;
}

// Puts fstring_args (closed with ')') in front of the unread input.
void inject_fstring_args(zy_lexer_t *lex) {
    // Completes the call text: f"{x}" yields the token text "{}" and the injected source
    // ".format((x),)".
    vstr_add_byte(&lex->fstring_args, ')');
    if (lex->inject_chrs_idx == 0) {
        // Save the window: it is read again after the injected text.
        vstr_add_byte(&lex->inject_chrs, (uint8_t)lex->chr0);
        vstr_add_byte(&lex->inject_chrs, lex->chr1);
        vstr_add_byte(&lex->inject_chrs, lex->chr2);
    } else {
        // The window bytes were taken from inject_chrs just before the index.
        zy_assert(lex->inject_chrs_idx >= 3);
        // Happens when an f-string is met inside injected text, as for f"{f'{x}'}". Stepping back
        // makes the three window bytes unread again, so the new text goes in front of them without
        // saving them twice.
        lex->inject_chrs_idx -= 3;
    }
    size_t n = lex->fstring_args.len;
    char *dest = vstr_ins_blank_bytes(&lex->inject_chrs, lex->inject_chrs_idx, n);
    memcpy(dest, lex->fstring_args.buf, n);
    vstr_reset(&lex->fstring_args);
    const uint8_t *p = (const uint8_t *)lex->inject_chrs.buf + lex->inject_chrs_idx;
    // Reloads the window from the new text. That text starts with ".format(", so all three bytes
    // come from it and the old window follows later.
    lex->chr0 = p[0];
    lex->chr1 = p[1];
    lex->chr2 = p[2];
    // The three bytes just loaded count as read, which gives the rule that the index is at least 3
    // while an injection is active.
    lex->inject_chrs_idx += 3;
    if (lex->inject_chrs_idx >= lex->inject_chrs.len) {
        lex->inject_chrs.len = 0;
        lex->inject_chrs_idx = 0;
    }
}

// A run of adjacent literals of one kind becomes one token.
void lex_string_run(zy_lexer_t *lex) {
    zy_token_kind_t kind = ZY_TOKEN_STRING;
    literal_result worst = literal_result::ok;
    bool first = true;
    do {
        bool is_raw = false;
        bool is_bytes = false;
        bool is_fstring = false;
        size_t n_prefix = 0;
        if (!is_char_or(lex, '\'', '"')) {
            unichar c0 = lex->chr0;
            unichar c1 = lex->chr1;
            // The loop is entered only when is_string_or_bytes holds, so without a quote in chr1
            // the prefix must have two letters.
            n_prefix = (c1 == '\'' || c1 == '"') ? 1 : 2;
            for (size_t k = 0; k < n_prefix; ++k) {
                unichar p = k == 0 ? c0 : c1;
                is_raw |= p == 'r';
                is_bytes |= p == 'b';
                is_fstring |= p == 'f';
            }
        }
        zy_token_kind_t this_kind = is_bytes ? ZY_TOKEN_BYTES : ZY_TOKEN_STRING;
        if (first) {
            kind = this_kind;
        } else if (this_kind != kind) {
            // The prefix has not been consumed yet, so the next call finds that literal whole.
            break; // that literal starts the next token
        }
        for (size_t k = 0; k < n_prefix; ++k) {
            next_char(lex);
        }
        literal_result r = parse_string_literal(lex, is_raw, is_fstring, is_bytes);
        if (r != literal_result::ok && worst == literal_result::ok) {
            worst = r;
        }
        // An unclosed literal overrides any earlier problem and ends the run, since there is no
        // sound point from which to look for another literal.
        if (r == literal_result::lonely) {
            worst = r;
            break;
        }
        // Outside brackets this stops at the end of the line, so literals on separate lines join
        // only within brackets or after a backslash.
        skip_whitespace(lex, true);
        first = false;
    } while (is_string_or_bytes(lex));

    switch (worst) {
    case literal_result::ok:
        lex->tok_kind = kind;
        break;
    case literal_result::invalid:
        lex->tok_kind = ZY_TOKEN_INVALID;
        break;
    case literal_result::malformed_fstring:
        lex->tok_kind = ZY_TOKEN_MALFORMED_FSTRING;
        break;
    case literal_result::lonely:
        lex->tok_kind = ZY_TOKEN_LONELY_STRING_OPEN;
        break;
    }

    // Must come after the last skip_whitespace: the call is put in front of chr0, which is by now
    // the first byte after the run. Injecting also empties fstring_args, so the next run starts
    // afresh.
    if (lex->fstring_args.len > 0) {
        inject_fstring_args(lex);
    }
}

// Sorted; index i gives the kind ZY_TOKEN_KW_FALSE + i.
constexpr const char *tok_kw[] = {
    "False", "None",  "True",     "__debug__", "and",    "as",   "assert", "async",  "await",
    "break", "class", "continue", "def",       "del",    "elif", "else",   "except", "finally",
    "for",   "from",  "global",   "if",        "import", "in",   "is",     "lambda", "nonlocal",
    "not",   "or",    "pass",     "raise",     "return", "try",  "while",  "with",   "yield",
};
// These two checks tie the table to the enum: a keyword added to only one of them would shift
// every later kind.
static_assert(ZY_ARRAY_SIZE(tok_kw) == 36);
static_assert(ZY_TOKEN_KW_FALSE + 35 == ZY_TOKEN_KW_YIELD);

// Operators and delimiters. Each plain character is a token's first byte; a following "eX"
// means "optionally followed by X, and a match ends the token"; "cX" means "optionally followed
// by X, and only a match lets the alternatives after it be tried".
constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// Runs parallel to tok_enc: one entry for each first byte and one for each e or c pair, in the
// same order. '!' and '.' have none, as lex_operator handles them by hand.
constexpr zy_token_kind_t tok_enc_kind[] = {
    ZY_TOKEN_DEL_PAREN_OPEN,
    ZY_TOKEN_DEL_PAREN_CLOSE,
    ZY_TOKEN_DEL_BRACKET_OPEN,
    ZY_TOKEN_DEL_BRACKET_CLOSE,
    ZY_TOKEN_DEL_BRACE_OPEN,
    ZY_TOKEN_DEL_BRACE_CLOSE,
    ZY_TOKEN_DEL_COMMA,
    ZY_TOKEN_DEL_SEMICOLON,
    ZY_TOKEN_OP_TILDE,
    ZY_TOKEN_DEL_COLON,
    ZY_TOKEN_OP_ASSIGN,
    ZY_TOKEN_OP_LESS,
    ZY_TOKEN_OP_LESS_EQUAL,
    ZY_TOKEN_OP_DBL_LESS,
    ZY_TOKEN_DEL_DBL_LESS_EQUAL,
    ZY_TOKEN_OP_MORE,
    ZY_TOKEN_OP_MORE_EQUAL,
    ZY_TOKEN_OP_DBL_MORE,
    ZY_TOKEN_DEL_DBL_MORE_EQUAL,
    ZY_TOKEN_OP_STAR,
    ZY_TOKEN_DEL_STAR_EQUAL,
    ZY_TOKEN_OP_DBL_STAR,
    ZY_TOKEN_DEL_DBL_STAR_EQUAL,
    ZY_TOKEN_OP_PLUS,
    ZY_TOKEN_DEL_PLUS_EQUAL,
    ZY_TOKEN_OP_MINUS,
    ZY_TOKEN_DEL_MINUS_EQUAL,
    ZY_TOKEN_DEL_MINUS_MORE,
    ZY_TOKEN_OP_AMPERSAND,
    ZY_TOKEN_DEL_AMPERSAND_EQUAL,
    ZY_TOKEN_OP_PIPE,
    ZY_TOKEN_DEL_PIPE_EQUAL,
    ZY_TOKEN_OP_SLASH,
    ZY_TOKEN_DEL_SLASH_EQUAL,
    ZY_TOKEN_OP_DBL_SLASH,
    ZY_TOKEN_DEL_DBL_SLASH_EQUAL,
    ZY_TOKEN_OP_PERCENT,
    ZY_TOKEN_DEL_PERCENT_EQUAL,
    ZY_TOKEN_OP_CARET,
    ZY_TOKEN_DEL_CARET_EQUAL,
    ZY_TOKEN_OP_AT,
    ZY_TOKEN_DEL_AT_EQUAL,
    ZY_TOKEN_DEL_EQUAL,
    ZY_TOKEN_OP_DBL_EQUAL,
};
static_assert(ZY_ARRAY_SIZE(tok_enc_kind) == 44);

// Walks tok_enc as lex_operator does, so that the assertion below catches a table changed without
// the other.
constexpr size_t tok_enc_count() {
    size_t n = 0;
    for (const char *t = tok_enc; *t != 0; ++t) {
        if (*t == 'e' || *t == 'c') {
            ++t;
        }
        if (*t != '!' && *t != '.') {
            ++n;
        }
    }
    return n;
}
static_assert(tok_enc_count() == ZY_ARRAY_SIZE(tok_enc_kind));

// Finds the first byte in tok_enc while counting entries, then extends the match. The letters e
// and c can serve as markers because bytes that start a name never get here.
void lex_operator(zy_lexer_t *lex) {
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    for (; *t != 0 && !is_char(lex, (uint8_t)*t); t += 1) {
        // Steps over the byte that belongs to a pair, so it is not mistaken for the first byte of
        // an operator.
        if (*t == 'e' || *t == 'c') {
            t += 1;
        }
        tok_enc_index += 1;
    }
    // Consumed before the match is judged, so an unknown byte also makes progress and yields one
    // INVALID token instead of the same one forever.
    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = ZY_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = ZY_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = ZY_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        // Two periods alone give two PERIOD tokens. A period before a digit does not arrive here,
        // as it starts a number.
        if (is_char(lex, '.') && is_char_following(lex, '.')) {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = ZY_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = ZY_TOKEN_DEL_PERIOD;
        }
    } else {
        // Take the longest operator: try the pairs after the first byte in order.
        t += 1;
        // For ">>=" the '>' is entry 15. The pair "e=" (16) misses and, being an e, lets the
        // search go on; "c>" (17) matches and goes on; "e=" (18) matches and ends it. For a lone
        // '>' the miss on "c>" stops the search, and entry 15 stands.
        size_t t_index = tok_enc_index;
        while (*t == 'c' || *t == 'e') {
            t_index += 1;
            if (is_char(lex, (uint8_t)t[1])) {
                next_char(lex);
                tok_enc_index = t_index;
                if (*t == 'e') {
                    break;
                }
            } else if (*t == 'c') {
                break;
            }
            t += 2;
        }
        lex->tok_kind = tok_enc_kind[tok_enc_index];
        if (lex->tok_kind == ZY_TOKEN_DEL_PAREN_OPEN ||
            lex->tok_kind == ZY_TOKEN_DEL_BRACKET_OPEN ||
            lex->tok_kind == ZY_TOKEN_DEL_BRACE_OPEN) {
            // skip_whitespace reads this level to decide whether a newline ends the logical line.
            lex->nested_bracket_level += 1;
        } else if (lex->tok_kind == ZY_TOKEN_DEL_PAREN_CLOSE ||
                   lex->tok_kind == ZY_TOKEN_DEL_BRACKET_CLOSE ||
                   lex->tok_kind == ZY_TOKEN_DEL_BRACE_CLOSE) {
            lex->nested_bracket_level -= 1;
        }
    }
}

// Gathers the longest run that could be a number and sorts it into integer or float/imaginary. It
// does not check validity: 12abc becomes one INTEGER token with that text.
void lex_number(zy_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = ZY_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = ZY_TOKEN_INTEGER;
        if (is_char(lex, '0')) {
            unichar c1 = lex->chr1 | 0x20;
            // In a prefixed number an e is not an exponent. 0x1e+1 is therefore the integer 0x1e,
            // an operator and 1, while 1e+1 is a single float.
            forced_integer = c1 == 'b' || c1 == 'o' || c1 == 'x';
        }
    }
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    while (!is_end(lex)) {
        if (!forced_integer && is_char_or(lex, 'e', 'E')) {
            lex->tok_kind = ZY_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            // A sign belongs to the number only directly after the exponent letter; anywhere else
            // it ends the number.
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
        } else if (is_ascii_letter(lex->chr0) || is_digit_chr(lex->chr0) || is_char(lex, '.')) {
            if (is_char_or(lex, 'j', 'J') || is_char(lex, '.')) {
                lex->tok_kind = ZY_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            next_char(lex);
        } else if (is_char(lex, '_')) {
            // Dropped from the text, so 1_000 is stored as 1000.
            next_char(lex); // digit separator
        } else {
            break;
        }
    }
}

void lex_name(zy_lexer_t *lex) {
    lex->tok_kind = ZY_TOKEN_NAME;
    do {
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    } while (!is_end(lex) && is_tail_of_identifier(lex->chr0));

    const char *s = lex->vstr.buf;
    size_t len = lex->vstr.len;
    for (size_t i = 0; i < ZY_ARRAY_SIZE(tok_kw); ++i) {
        const char *kw = tok_kw[i];
        size_t kw_len = strlen(kw);
        // Compares the common length first and lets the shorter word sort first. "format" agrees
        // with "for" but is longer, so the search goes on; at "from" it sorts lower, the search
        // stops and the word remains a NAME.
        int cmp = memcmp(s, kw, len < kw_len ? len : kw_len);
        if (cmp == 0) {
            cmp = len < kw_len ? -1 : len > kw_len ? 1 : 0;
        }
        if (cmp == 0) {
            lex->tok_kind = (zy_token_kind_t)(ZY_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == ZY_TOKEN_KW___DEBUG__) {
                // __debug__ is settled here, so its own token kind never leaves the lexer: it
                // reads as True at optimisation level 0 and as False otherwise.
                lex->tok_kind =
                    ZY_STATE_VM(zy_optimise_value) == 0 ? ZY_TOKEN_KW_TRUE : ZY_TOKEN_KW_FALSE;
            }
            break;
        }
        if (cmp < 0) {
            break; // the table is sorted: no later keyword can match
        }
    }
}

} // namespace

void zy_lexer_to_next(zy_lexer_t *lex) {
    vstr_reset(&lex->vstr);

    bool had_physical_newline = skip_whitespace(lex, true);

    // Recorded before blank lines are skipped, so a NEWLINE token carries the position where its
    // line ended, not that of the next code.
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    // emit_dent counts the layout tokens still owed, negative for dedents and positive for an
    // indent. They are paid one per call, after the NEWLINE that found them and before any token
    // of the new line.
    if (lex->emit_dent < 0) {
        lex->tok_kind = ZY_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = ZY_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        // Blank and comment-only lines produce nothing.
        skip_whitespace(lex, false);
        lex->tok_kind = ZY_TOKEN_NEWLINE;
        // The width of the next line that has code, since blank lines are already skipped. At the
        // end of input it is 0 after the final newline, so all open blocks are closed before END.
        size_t num_spaces = lex->column - 1;
        if (num_spaces == indent_top(lex)) {
        } else if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            lex->emit_dent += 1;
        } else {
            // With widths 0, 4, 8 on the stack, a line indented by 0 pops two entries and owes two
            // DEDENTs. A line indented by 2 also pops both but matches no open block, so
            // DEDENT_MISMATCH takes the place of NEWLINE.
            while (num_spaces < indent_top(lex)) {
                indent_pop(lex);
                lex->emit_dent -= 1;
            }
            if (num_spaces != indent_top(lex)) {
                lex->tok_kind = ZY_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = ZY_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        // Must be tried before names, because the prefixes b, f, r and u are also valid first
        // letters of an identifier.
        lex_string_run(lex);
    } else if (is_head_of_identifier(lex->chr0)) {
        lex_name(lex);
    } else if (is_digit_chr(lex->chr0) || (is_char(lex, '.') && is_digit_chr(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

// Takes over the reader, which zy_lexer_free closes, and returns with the first token already
// current, so callers look at it before calling zy_lexer_to_next.
zy_lexer_t *zy_lexer_new(qstr source_name, zy_reader_t reader) {
    zy_lexer_t *lex = m_new<zy_lexer_t>(1);
    // Zeroing also makes the window read as end of input and the injection inactive, which the
    // first next_char calls depend on.
    memset(lex, 0, sizeof(*lex));
    lex->source_name = source_name;
    lex->reader = reader;
    lex->line = 1;
    lex->column = (size_t)-2; // three reads fill the window and bring it to 1
    lex->alloc_indent_level = ZYLO_ALLOC_LEXER_INDENT_INIT;
    lex->indent_level = m_new<uint16_t>(ZYLO_ALLOC_LEXER_INDENT_INIT);
    vstr_init(&lex->vstr, ZYLO_ALLOC_LEXER_VSTR_INIT);
    vstr_init(&lex->inject_chrs, 0);
    vstr_init(&lex->fstring_args, 0);

    // The base level 0 lets indent_top be called at any time and matches code at the left margin.
    lex->num_indent_level = 1;
    lex->indent_level[0] = 0;

    next_char(lex);
    next_char(lex);
    next_char(lex);

    zy_lexer_to_next(lex);

    // A first token that does not start in column 1 is an unexpected indent.
    if (lex->tok_kind != ZY_TOKEN_NEWLINE && lex->tok_column != 1) {
        lex->tok_kind = ZY_TOKEN_INDENT;
    }
    return lex;
}

// The text is not copied, so it must stay valid until the lexer is freed. free_len decides whether
// closing the reader frees it.
zy_lexer_t *zy_lexer_new_from_str_len(qstr source_name, const char *str, size_t len,
                                      size_t free_len) {
    zy_reader_t reader;
    zy_reader_new_mem(&reader, (const uint8_t *)str, len, free_len);
    return zy_lexer_new(source_name, reader);
}

// The reader is opened first, so a failed open leaves no lexer behind.
zy_lexer_t *zy_lexer_new_from_file(qstr filename) {
    zy_reader_t reader;
    zy_reader_new_file(&reader, filename);
    return zy_lexer_new(filename, reader);
}

void zy_lexer_free(zy_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    // Comes first because the reader's callbacks and data pointer are stored inside the lexer that
    // is freed last.
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->inject_chrs);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}

// ---- the memory reader ----

namespace {

// Keeps returning the end mark once the text is used up, as the lexer may read again after the end
// while its window drains.
zy_uint_t zy_reader_mem_readbyte(void *data) {
    zy_reader_mem_t *reader = static_cast<zy_reader_mem_t *>(data);
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return ZY_READER_EOF;
}

void zy_reader_mem_close(void *data) {
    zy_reader_mem_t *reader = static_cast<zy_reader_mem_t *>(data);
    // free_len acts only as an ownership flag here: 0 or the ROM mark leaves the buffer alone, and
    // any other value frees it whole from beg.
    if (reader->free_len > 0 && reader->free_len != ZY_READER_IS_ROM) {
        m_free(const_cast<uint8_t *>(reader->beg));
    }
    m_free(reader);
}

} // namespace

// The small state record is allocated here and released by the close callback, so a reader set up
// this way must be closed exactly once.
void zy_reader_new_mem(zy_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    zy_reader_mem_t *rm = m_new<zy_reader_mem_t>(1);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = zy_reader_mem_readbyte;
    reader->close = zy_reader_mem_close;
}
