#pragma once
// str and bytes: constructors, accessors, the helpers their methods share with bytearray, and
// the two formatting engines (the `%` operator and `format`).
//
// Design note. A str is either an interned qstr word or a zy_obj_str_t record; bytes are always
// records. Records never change their data after construction, so data may be shared between
// a str and a bytes (encode/decode) and may live in read-only memory (qstr text). A bytearray
// (zy_obj_array_t) keeps its length and data pointer at the same offsets as zy_obj_str_t's
// `len` and `data`, so the read-only accessors ending in _no_check work on all three. Text data
// is always well-formed UTF-8; every builder that may receive outside bytes checks it.

#include "py/obj.h"
#include "py/vstr.h"

struct zy_print_t;

// ---- construction ----

// UTF-8 check (UnicodeError), then the interned string when one exists, else a heap copy.
zy_obj_t zy_obj_new_str_from_cstr(const char *text);
// Always the interned form (the qstr is made when needed).
zy_obj_t zy_obj_new_str_via_qstr(const char *data, size_t len);
// Takes the builder's buffer (left empty): for str the interned string when one exists, else
// a heap object (or a bytearray) adopting the shrunk, NUL-terminated buffer.
zy_obj_t zy_obj_new_str_type_from_vstr(const zy_obj_type_t *type, vstr_t *vstr);
zy_obj_t zy_obj_new_str_from_vstr(vstr_t *vstr);      // checks UTF-8
zy_obj_t zy_obj_new_str_from_utf8_vstr(vstr_t *vstr); // caller vouches for UTF-8
zy_obj_t zy_obj_new_bytes_from_vstr(vstr_t *vstr);
zy_obj_t zy_obj_new_bytes_of_zeros(size_t len);
// str (interned when the text is interned), bytes or bytearray holding a copy of data.
zy_obj_t zy_obj_new_str_of_type(const zy_obj_type_t *type, const uint8_t *data, size_t len);
// As zy_obj_new_str_of_type, for a piece [data, data + len) of the text of a receiver of that
// type that starts and ends on character boundaries, so a str needs no UTF-8 check; ascii
// tells that the receiver is known to be ASCII (str_is_ascii), which the piece inherits.
zy_obj_t str_new_piece(const zy_obj_type_t *type, const uint8_t *data, size_t len, bool ascii);
// A new str or bytes holding the same text as the heap record self_in (not a bytearray): the
// interned string for text that is interned, else a record sharing self_in's data and hash.
zy_obj_t str_new_sharing(zy_obj_t self_in);

// ---- access ----

// The bits of zy_obj_str_t's hash field that hold the one-byte hash (0: not computed yet); the
// bits above them are flags of the text.
constexpr size_t STR_HASH_MASK = 0xFF;
// Large hash tables place strings by a wider hash of the text (str_wide_hash): 21 more bits of
// the word the one-byte hash is cut from, kept in the top bits of the hash field, with a flag
// that says they are there. A record whose flag is clear has them computed on first use.
constexpr size_t STR_KNOWN_WIDE = 0x400;
constexpr unsigned STR_WIDE_SHIFT = 11;
constexpr size_t STR_WIDE_BITS = 0x1FFFFF; // 32 - STR_WIDE_SHIFT bits
static_assert(STR_WIDE_SHIFT + 21 == 32 && (STR_KNOWN_WIDE >> 1) == 0x200);

// The wide hash of a text from the full hash word (qstr_compute_hash_full): the one-byte hash
// in the low byte, 21 more bits of the word above it.
constexpr size_t str_wide_hash_of_full(size_t full) {
    size_t low = full & 0xFF;
    return (((full >> 8) & STR_WIDE_BITS) << 8) | (low == 0 ? 1 : low);
}
// The hash field of a record for a text with that full hash word, plus flags.
constexpr size_t str_hash_field_of_full(size_t full, size_t flags) {
    size_t low = full & 0xFF;
    return (low == 0 ? 1 : low) | STR_KNOWN_WIDE | (((full >> 8) & STR_WIDE_BITS) << STR_WIDE_SHIFT) |
           flags;
}
// The wide hash of any str or bytes (a qstr's is computed from its text each time).
size_t zy_obj_str_get_wide_hash(zy_obj_t self_in);

// No type check: str, bytes or bytearray (a bytearray keeps len and data where a record does).
inline const char *zy_obj_str_get_data_no_check(zy_obj_t self_in, size_t *len) {
    if (zy_obj_is_qstr(self_in)) {
        return reinterpret_cast<const char *>(qstr_data(ZY_OBJ_QSTR_VALUE(self_in), len));
    }
    const zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(self_in);
    *len = s->len;
    return reinterpret_cast<const char *>(s->data);
}
// The qstr of a str (a heap str is interned on the spot); TypeError for anything else.
qstr zy_obj_str_get_qstr(zy_obj_t self_in);
// Interns the text of any str or bytes.
zy_obj_t zy_obj_str_intern_checked(zy_obj_t self_in);
int zy_obj_str_get_buffer(zy_obj_t self_in, zy_buffer_info_t *bufinfo, zy_uint_t flags);

// TypeError "can't convert 'T' object to str implicitly" (bytes when the object is a str).
ZY_NORETURN void bad_implicit_conversion(zy_obj_t self_in);
// Method arguments must have the receiver's type; bytes and bytearray count as one type.
// The same type passes at once; the rest is decided out of line.
void str_check_arg_type_other(const zy_obj_type_t *self_type, zy_obj_t arg);
inline void str_check_arg_type(const zy_obj_type_t *self_type, zy_obj_t arg) {
    if (zy_obj_get_type(arg) != self_type) {
        str_check_arg_type_other(self_type, arg);
    }
}
// Python index to a pointer into data: code points for str, bytes otherwise. Out of range is
// IndexError, or the nearer end of the data when is_slice.
const uint8_t *str_index_to_ptr(const zy_obj_type_t *type, const uint8_t *self_data,
                                size_t self_len, zy_obj_t index, bool is_slice);
// Whether the text of a str has only ASCII bytes, so that character and byte positions agree;
// false for bytes and bytearray. A heap str remembers the answer.
bool str_is_ascii(zy_obj_t self_in);
// str_index_to_ptr for a str receiver whose text is known to be ASCII when ascii is true: the
// same results and errors without walking the text.
const uint8_t *str_index_to_ptr_ascii(const uint8_t *self_data, size_t self_len, zy_obj_t index,
                                      bool is_slice, bool ascii);
// Naive search; direction 1 forward from 0, -1 backward from hlen - nlen. NULL when absent.
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle,
                             size_t nlen, int direction);

// ---- printed forms ----

// Quoted form (without the b prefix of bytes); bytes escape 0x80-0xFF, text passes it through.
void zy_str_print_quoted(const zy_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
void zy_str_print_json(const zy_print_t *print, const uint8_t *data, size_t len);

// ---- slots and methods ----

zy_obj_t zy_obj_str_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args);
zy_obj_t zy_obj_new_str_iterator(zy_obj_t str, zy_obj_iter_buf_t *iter_buf);
zy_obj_t zy_obj_new_bytes_iterator(zy_obj_t str, zy_obj_iter_buf_t *iter_buf);

// The shared method table (32 entries) and its views; bytes and str use theirs internally.
extern const zy_rom_map_elem_t array_bytearray_str_bytes_locals_table[32];
extern const zy_obj_dict_t zy_obj_array_locals_dict;     // append, extend
extern const zy_obj_dict_t zy_obj_bytearray_locals_dict; // append .. islower

// The byte-array layer's methods and constructors (py/objarray.cpp), referenced by the shared
// table and by the builders above.
extern const zy_obj_fun_builtin_fixed_t array_append_obj;
extern const zy_obj_fun_builtin_fixed_t array_extend_obj;
extern const zy_obj_type_t zy_type_bytearray;
zy_obj_t zy_obj_new_bytearray(size_t n, const void *items);
zy_obj_t zy_obj_new_bytearray_by_ref(size_t n, void *items);

// The entries of the shared table (bodies in objstr_methods.cpp and objstr_format.cpp).
extern const zy_obj_fun_builtin_var_t bytes_hex_as_str_obj;
extern const zy_rom_obj_static_class_method_t bytes_fromhex_classmethod_obj;
extern const zy_obj_fun_builtin_var_t bytes_decode_obj;
extern const zy_obj_fun_builtin_var_t str_find_obj;
extern const zy_obj_fun_builtin_var_t str_rfind_obj;
extern const zy_obj_fun_builtin_var_t str_index_obj;
extern const zy_obj_fun_builtin_var_t str_rindex_obj;
extern const zy_obj_fun_builtin_fixed_t str_join_obj;
extern const zy_obj_fun_builtin_var_t str_split_obj;
extern const zy_obj_fun_builtin_var_t str_splitlines_obj;
extern const zy_obj_fun_builtin_var_t str_rsplit_obj;
extern const zy_obj_fun_builtin_var_t str_startswith_obj;
extern const zy_obj_fun_builtin_var_t str_endswith_obj;
extern const zy_obj_fun_builtin_var_t str_strip_obj;
extern const zy_obj_fun_builtin_var_t str_lstrip_obj;
extern const zy_obj_fun_builtin_var_t str_rstrip_obj;
extern const zy_obj_fun_builtin_var_t str_format_obj;
extern const zy_obj_fun_builtin_var_t str_replace_obj;
extern const zy_obj_fun_builtin_var_t str_count_obj;
extern const zy_obj_fun_builtin_fixed_t str_partition_obj;
extern const zy_obj_fun_builtin_fixed_t str_rpartition_obj;
extern const zy_obj_fun_builtin_fixed_t str_center_obj;
extern const zy_obj_fun_builtin_fixed_t str_lower_obj;
extern const zy_obj_fun_builtin_fixed_t str_upper_obj;
extern const zy_obj_fun_builtin_fixed_t str_isspace_obj;
extern const zy_obj_fun_builtin_fixed_t str_isalpha_obj;
extern const zy_obj_fun_builtin_fixed_t str_isdigit_obj;
extern const zy_obj_fun_builtin_fixed_t str_isupper_obj;
extern const zy_obj_fun_builtin_fixed_t str_islower_obj;
extern const zy_obj_fun_builtin_var_t str_encode_obj;

// Method bodies shared with the byte-array layer (args[0] is the receiver).
zy_obj_t zy_obj_str_split(size_t n_args, const zy_obj_t *args);

// ---- formatting ----

// The format method: args[0] is the template (str, bytes or bytearray), then the positional
// values; kwargs the keyword values (may be NULL).
zy_obj_t zy_obj_str_format(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs);
// Formats [str, top) into a new builder. *arg_i is the automatic-numbering state shared with
// nested fields: >= 0 the next automatic index, -1 once manual numbering has been used.
vstr_t zy_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args,
                                const zy_obj_t *args, zy_map_t *kwargs);
// The % operator: template % values. dict is the mapping for %(name) or NULL.
zy_obj_t str_modulo_format(zy_obj_t pattern, size_t n_args, const zy_obj_t *args, zy_obj_t dict);

// ---- slices ----
// The slice object (a[b:c:d], slice()) and the normalisation of its bounds against a length.

struct zy_obj_slice_t {
    zy_obj_base_t base;
    zy_obj_t start;
    zy_obj_t stop;
    zy_obj_t step;
};

struct zy_bound_slice_t {
    zy_int_t start;
    zy_int_t stop;
    zy_int_t step;
};

extern const zy_obj_type_t zy_type_slice;
zy_obj_t zy_obj_new_slice(zy_obj_t start, zy_obj_t stop, zy_obj_t step);
void zy_obj_slice_indices(zy_obj_t self_in, zy_int_t length, zy_bound_slice_t *result);
// Normalises and adjusts the bounds for copying; true only when the step is 1, in which case
// [start, stop) is the contiguous range.
bool zy_seq_get_fast_slice_indexes(size_t len, zy_obj_t slice, zy_bound_slice_t *indexes);
