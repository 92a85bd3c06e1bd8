// The friendly REPL's knowledge of Python text: the continuation rule (does typed input need
// another line?) and name completion over the interned strings.

#include "shared/runtime/repl.h"

#include <cstring>

#include "py/mpprint.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/zystate.h"

namespace {

// ---- continuation ----

// The words that open a compound statement: until an empty line ends it, such input goes on.
constexpr const char *compound_keywords[] = {"if",   "while", "for",   "try",
                                             "with", "def",   "class", "async"};

bool is_identifier_byte(char c) {
    return unichar_isident((uint8_t)c) || (uint8_t)c >= 0x80;
}

bool starts_with_word(const char *text, const char *word) {
    size_t n = strlen(word);
    return strncmp(text, word, n) == 0 && !is_identifier_byte(text[n]);
}

enum class quote_t : uint8_t { none, single, dbl, triple_single, triple_dbl };

} // namespace

bool zy_repl_continue_with_input(const char *text) {
    if (text[0] == '\0') {
        return false;
    }
    bool compound = text[0] == '@';
    for (const char *word : compound_keywords) {
        compound = compound || starts_with_word(text, word);
    }

    quote_t quote = quote_t::none;
    int paren = 0, bracket = 0, brace = 0;
    const char *p = text;
    for (; *p != '\0'; p++) {
        char c = *p;
        if (c == '\'' || c == '"') {
            quote_t one = c == '\'' ? quote_t::single : quote_t::dbl;
            quote_t three = c == '\'' ? quote_t::triple_single : quote_t::triple_dbl;
            bool run_of_three = p[1] == c && p[2] == c;
            if (run_of_three && (quote == quote_t::none || quote == three)) {
                // Opens or closes a triple quote of this kind.
                quote = quote == three ? quote_t::none : three;
                p += 2;
            } else if (quote == quote_t::none || quote == one) {
                quote = quote == one ? quote_t::none : one;
            }
            // Inside any other quote (the other kind, or a triple quote) a lone quote is text.
        } else if (c == '\\' && quote != quote_t::none &&
                   (p[1] == '\'' || p[1] == '"' || p[1] == '\\')) {
            p++; // an escaped quote or backslash
        } else if (quote == quote_t::none) {
            switch (c) {
            case '(':
                paren++;
                break;
            case ')':
                paren--;
                break;
            case '[':
                bracket++;
                break;
            case ']':
                bracket--;
                break;
            case '{':
                brace++;
                break;
            case '}':
                brace--;
                break;
            default:
                break;
            }
        }
    }
    if (quote == quote_t::triple_single || quote == quote_t::triple_dbl) {
        return true;
    }
    if (quote == quote_t::none && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    char last = p[-1];
    return last == '\\' || (compound && last != '\n');
}

// ---- completion ----

namespace {

constexpr char import_text[] = "import ";
constexpr size_t import_len = sizeof(import_text) - 1;
constexpr size_t LIST_SLOT = 16;            // names in a listing start at multiples of this column
constexpr size_t LIST_LINE = 4 * LIST_SLOT; // and never pass this one

// Names of the built-in modules (both tables), for completing an import.
struct module_names_t {
    qstr names[128];
    size_t n;
};

// Loads attr of obj without letting anything escape: errors are swallowed and warnings are
// silenced while the attribute code runs. dest[0] is null when there is no such attribute.
void load_quietly(zy_obj_t obj, qstr attr, zy_obj_t *dest) {
    constexpr int WARNINGS_IGNORE = 2;
    zy_obj_t action = ZY_STATE_VM(warnings_action);
    ZY_STATE_VM(warnings_action) = ZY_OBJ_NEW_SMALL_INT(WARNINGS_IGNORE);
    zy_load_method_protected(obj, attr, dest, true);
    ZY_STATE_VM(warnings_action) = action;
}

// Whether q is a completion: an attribute of obj, or with obj null a built-in module.
bool is_candidate(zy_obj_t obj, qstr q, const module_names_t &modules) {
    if (obj == ZY_OBJ_NULL) {
        for (size_t i = 0; i < modules.n; i++) {
            if (modules.names[i] == q) {
                return true;
            }
        }
        return false;
    }
    zy_obj_t dest[2];
    load_quietly(obj, q, dest);
    return dest[0] != ZY_OBJ_NULL;
}

bool matches_prefix(qstr q, const char *prefix, size_t prefix_len, const char **str, size_t *len) {
    *str = reinterpret_cast<const char *>(qstr_data(q, len));
    if (*len < prefix_len || memcmp(*str, prefix, prefix_len) != 0) {
        return false;
    }
    // With nothing typed yet, private names stay out of the way.
    return prefix_len > 0 || (*len > 0 && (*str)[0] != '_');
}

void print_spaces(const zy_print_t *print, size_t n) {
    static const char spaces[] = "                ";
    while (n > 0) {
        size_t k = n < sizeof(spaces) - 1 ? n : sizeof(spaces) - 1;
        zy_print_strn(print, spaces, k, 0, ' ', 0);
        n -= k;
    }
}

} // namespace

int zy_repl_autocomplete(const char *text, size_t len, const zy_print_t *print,
                         const char **completion) {
    const char *end = text + len;
    const char *word = end;
    while (word > text && (unichar_isident((uint8_t)word[-1]) || word[-1] == '.')) {
        word--;
    }

    // Every component before the last names an attribute, starting from __main__.
    zy_obj_t obj = zy_module_get_builtin(ZY_QSTR___main__, false);
    const char *prefix = word;
    for (;;) {
        const char *dot = static_cast<const char *>(memchr(prefix, '.', (size_t)(end - prefix)));
        if (dot == nullptr) {
            break;
        }
        qstr q = qstr_find_strn(prefix, (size_t)(dot - prefix));
        if (q == ZY_QSTRnull) {
            return 0;
        }
        zy_obj_t dest[2];
        load_quietly(obj, q, dest);
        if (dest[0] == ZY_OBJ_NULL) {
            return 0;
        }
        obj = dest[0];
        prefix = dot + 1;
    }
    size_t prefix_len = (size_t)(end - prefix);

    module_names_t modules;
    modules.n = 0;
    if (len > import_len - 1 && memcmp(text, import_text, import_len) == 0) {
        obj = ZY_OBJ_NULL; // complete a module name
        modules.n = zy_builtin_module_names(modules.names, ZY_ARRAY_SIZE(modules.names));
    }

    qstr first = ZY_QSTRnull, last = ZY_QSTRnull;
    const char *first_str = nullptr;
    size_t common = 0; // length of the prefix that all candidates share
    size_t total = QSTR_TOTAL();
    for (qstr q = 2; q < total; q++) {
        const char *str;
        size_t n;
        if (!matches_prefix(q, prefix, prefix_len, &str, &n) || !is_candidate(obj, q, modules)) {
            continue;
        }
        if (first == ZY_QSTRnull) {
            first = q;
            first_str = str;
            common = n;
        } else {
            size_t k = prefix_len;
            while (k < common && k < n && str[k] == first_str[k]) {
                k++;
            }
            common = k;
        }
        last = q;
    }

    if (first == ZY_QSTRnull) {
        // Nothing fits: the first word of the input may still be the start of "import ".
        size_t word_len = (size_t)(end - word);
        if (word == text && word_len >= 1 && word_len < import_len &&
            memcmp(word, import_text, word_len) == 0) {
            *completion = import_text + word_len;
            return (int)(import_len - word_len);
        }
        return 0;
    }
    if (first == last || common > prefix_len) {
        *completion = first_str + prefix_len;
        return (int)(common - prefix_len);
    }

    // Several names and nothing more in common: list them in columns.
    size_t column = LIST_LINE; // so that the first name starts a new line
    for (qstr q = first; q <= last; q++) {
        const char *str;
        size_t n;
        if (!matches_prefix(q, prefix, prefix_len, &str, &n) || !is_candidate(obj, q, modules)) {
            continue;
        }
        size_t start = (column + 2 + LIST_SLOT - 1) / LIST_SLOT * LIST_SLOT;
        if (start + n > LIST_LINE) {
            zy_print_str(print, "\n");
            column = 0;
        } else {
            print_spaces(print, start - column);
            column = start;
        }
        zy_print_strn(print, str, n, 0, ' ', 0);
        column += n;
    }
    zy_print_str(print, "\n");
    return -1;
}
