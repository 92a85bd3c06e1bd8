#pragma once
// The object model: the 32-bit object word, type records and the generic operations every
// part of the interpreter uses on objects.
//
// Design note. A value is one word (zy_obj_t). Small ints (bit 0 set), interned strings
// (low nibble 0110, top 9 bits clear), the immediates None/False/True (low nibble 1110, top 9
// bits clear) and single-precision floats (low bits 10, any other word) live in the word
// itself and never allocate. Every other value is a pointer (low bits 00) to a record whose
// first field is its type. A type record lists only the slots the type has: each of the 12
// slot indexes is 0 (absent) or the 1-based position of the entry in the `slots` tail, so a
// constant type costs one byte per absent slot. Constant types, functions and method tables
// are read-only data; only objects made at run time live on the heap.

#include "py/misc.h"
#include "py/qstr.h"

struct zy_print_t;

// ---- the object word ----

typedef uintptr_t zy_obj_t;
typedef zy_obj_t zy_rom_obj_t; // the same word, used in constant tables

#define ZY_OBJ_NULL           ((zy_obj_t)0)
#define ZY_OBJ_STOP_ITERATION ((zy_obj_t)0)
#define ZY_OBJ_SENTINEL       ((zy_obj_t)4)

// Recognises qstr and immediate words; the result is 0x06 or 0x0E for those.
#define ZY_OBJ_QSTR_IMM_MASK (0xFF80000Fu)

inline bool zy_obj_is_small_int(zy_obj_t o) {
    return (o & 1) != 0;
}
inline zy_int_t ZY_OBJ_SMALL_INT_VALUE(zy_obj_t o) {
    return ((zy_int_t)o) >> 1;
}
inline constexpr zy_obj_t ZY_OBJ_NEW_SMALL_INT(zy_int_t v) {
    return ((zy_uint_t)v << 1) | 1;
}
// A machine int fits in a small int when bits 31 and 30 agree.
inline bool ZY_SMALL_INT_FITS(zy_int_t v) {
    return ((v ^ (v << 1)) & 0x80000000u) == 0;
}
#define ZY_SMALL_INT_MIN ((zy_int_t)(-0x40000000))
#define ZY_SMALL_INT_MAX ((zy_int_t)0x3FFFFFFF)

inline bool zy_obj_is_qstr(zy_obj_t o) {
    return (o & ZY_OBJ_QSTR_IMM_MASK) == 0x06;
}
inline qstr ZY_OBJ_QSTR_VALUE(zy_obj_t o) {
    return o >> 4;
}
inline constexpr zy_obj_t ZY_OBJ_NEW_QSTR(qstr q) {
    return ((zy_obj_t)q << 4) | 6;
}

inline bool zy_obj_is_immediate_obj(zy_obj_t o) {
    return (o & ZY_OBJ_QSTR_IMM_MASK) == 0x0E;
}
inline zy_uint_t ZY_OBJ_IMMEDIATE_OBJ_VALUE(zy_obj_t o) {
    return o >> 4;
}
inline constexpr zy_obj_t ZY_OBJ_NEW_IMMEDIATE_OBJ(zy_uint_t v) {
    return (v << 4) | 0xE;
}

#define zy_const_none  (ZY_OBJ_NEW_IMMEDIATE_OBJ(0))
#define zy_const_false (ZY_OBJ_NEW_IMMEDIATE_OBJ(1))
#define zy_const_true  (ZY_OBJ_NEW_IMMEDIATE_OBJ(3))
inline zy_obj_t zy_obj_new_bool(bool b) {
    return b ? zy_const_true : zy_const_false;
}

// Floats: (bits & ~3 | 2) + 0x80800000; every NaN becomes the canonical quiet NaN's word.
#define ZY_OBJ_FLOAT_NAN_WORD ((zy_obj_t)0x00400002u)
inline bool zy_obj_is_float(zy_obj_t o) {
    return (o & 3) == 2 && (o & 0xFF800007u) != 6;
}
inline constexpr zy_obj_t zy_obj_float_encode_bits(uint32_t u) {
    return ((u & 0x7F800000u) == 0x7F800000u && (u & 0x007FFFFFu) != 0)
               ? ZY_OBJ_FLOAT_NAN_WORD
               : (zy_obj_t)(((u & ~3u) | 2u) + 0x80800000u);
}
inline constexpr uint32_t zy_obj_float_decode_bits(zy_obj_t o) {
    uint32_t u = (uint32_t)(o - 0x80800000u) & ~3u;
    return u | ((u >> 2) & 3u);
}
inline zy_obj_t zy_obj_new_float(zy_float_t f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return zy_obj_float_encode_bits(u);
}
inline zy_float_t zy_obj_float_get(zy_obj_t o) {
    uint32_t u = zy_obj_float_decode_bits(o);
    zy_float_t f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

inline bool zy_obj_is_obj(zy_obj_t o) {
    return (o & 3) == 0 && o != 0;
}
template <typename T = void> inline T *ZY_OBJ_TO_PTR(zy_obj_t o) {
    return reinterpret_cast<T *>(o);
}
inline zy_obj_t ZY_OBJ_FROM_PTR(const void *p) {
    return reinterpret_cast<zy_obj_t>(p);
}
#define ZY_ROM_PTR(p)  ((zy_rom_obj_t)(p))
#define ZY_ROM_QSTR(q) (ZY_OBJ_NEW_QSTR(q))
#define ZY_ROM_INT(i)  (ZY_OBJ_NEW_SMALL_INT(i))

// ---- operation codes ----

enum zy_print_kind_t : unsigned {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

enum zy_unary_op_t : uint8_t {
    ZY_UNARY_OP_POSITIVE,
    ZY_UNARY_OP_NEGATIVE,
    ZY_UNARY_OP_INVERT,
    ZY_UNARY_OP_NOT,
    ZY_UNARY_OP_BOOL,
    ZY_UNARY_OP_LEN,
    ZY_UNARY_OP_HASH,
    ZY_UNARY_OP_ABS,
    ZY_UNARY_OP_INT_MAYBE,
    ZY_UNARY_OP_FLOAT_MAYBE,
    ZY_UNARY_OP_COMPLEX_MAYBE,
    ZY_UNARY_OP_SIZEOF,
    ZY_UNARY_OP_NUM_RUNTIME,
};

// The in-place, plain and reversed blocks run in the same order: plain = in-place + 13,
// reversed = plain + 15.
enum zy_binary_op_t : uint8_t {
    ZY_BINARY_OP_LESS,
    ZY_BINARY_OP_MORE,
    ZY_BINARY_OP_EQUAL,
    ZY_BINARY_OP_LESS_EQUAL,
    ZY_BINARY_OP_MORE_EQUAL,
    ZY_BINARY_OP_NOT_EQUAL,
    ZY_BINARY_OP_IN,
    ZY_BINARY_OP_IS,
    ZY_BINARY_OP_EXCEPTION_MATCH,
    ZY_BINARY_OP_INPLACE_OR,
    ZY_BINARY_OP_INPLACE_XOR,
    ZY_BINARY_OP_INPLACE_AND,
    ZY_BINARY_OP_INPLACE_LSHIFT,
    ZY_BINARY_OP_INPLACE_RSHIFT,
    ZY_BINARY_OP_INPLACE_ADD,
    ZY_BINARY_OP_INPLACE_SUBTRACT,
    ZY_BINARY_OP_INPLACE_MULTIPLY,
    ZY_BINARY_OP_INPLACE_MAT_MULTIPLY,
    ZY_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    ZY_BINARY_OP_INPLACE_TRUE_DIVIDE,
    ZY_BINARY_OP_INPLACE_MODULO,
    ZY_BINARY_OP_INPLACE_POWER,
    ZY_BINARY_OP_OR,
    ZY_BINARY_OP_XOR,
    ZY_BINARY_OP_AND,
    ZY_BINARY_OP_LSHIFT,
    ZY_BINARY_OP_RSHIFT,
    ZY_BINARY_OP_ADD,
    ZY_BINARY_OP_SUBTRACT,
    ZY_BINARY_OP_MULTIPLY,
    ZY_BINARY_OP_MAT_MULTIPLY,
    ZY_BINARY_OP_FLOOR_DIVIDE,
    ZY_BINARY_OP_TRUE_DIVIDE,
    ZY_BINARY_OP_MODULO,
    ZY_BINARY_OP_POWER,
    ZY_BINARY_OP_DIVMOD,
    ZY_BINARY_OP_CONTAINS,
    ZY_BINARY_OP_REVERSE_OR,
    ZY_BINARY_OP_REVERSE_XOR,
    ZY_BINARY_OP_REVERSE_AND,
    ZY_BINARY_OP_REVERSE_LSHIFT,
    ZY_BINARY_OP_REVERSE_RSHIFT,
    ZY_BINARY_OP_REVERSE_ADD,
    ZY_BINARY_OP_REVERSE_SUBTRACT,
    ZY_BINARY_OP_REVERSE_MULTIPLY,
    ZY_BINARY_OP_REVERSE_MAT_MULTIPLY,
    ZY_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    ZY_BINARY_OP_REVERSE_TRUE_DIVIDE,
    ZY_BINARY_OP_REVERSE_MODULO,
    ZY_BINARY_OP_REVERSE_POWER,
    ZY_BINARY_OP_NOT_IN,
    ZY_BINARY_OP_IS_NOT,
};
static_assert(ZY_BINARY_OP_OR == ZY_BINARY_OP_INPLACE_OR + 13);
static_assert(ZY_BINARY_OP_REVERSE_OR == ZY_BINARY_OP_OR + 15);
static_assert(ZY_BINARY_OP_REVERSE_POWER == ZY_BINARY_OP_POWER + 15);
static_assert(ZY_BINARY_OP_IS_NOT == 51);

// ---- type records ----

struct zy_obj_type_t;
struct zy_obj_dict_t;
struct zy_buffer_info_t;

struct zy_obj_base_t {
    const zy_obj_type_t *type;
};

// Four words supplied by callers of getiter so that common iterators need no heap block.
struct zy_obj_iter_buf_t {
    zy_obj_base_t base;
    zy_obj_t buf[3];
};

typedef zy_obj_t (*zy_make_new_fun_t)(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const zy_obj_t *args);
typedef void (*zy_print_fun_t)(const zy_print_t *print, zy_obj_t o, zy_print_kind_t kind);
typedef zy_obj_t (*zy_call_fun_t)(zy_obj_t fun, size_t n_args, size_t n_kw, const zy_obj_t *args);
typedef zy_obj_t (*zy_unary_op_fun_t)(zy_unary_op_t op, zy_obj_t o);
typedef zy_obj_t (*zy_binary_op_fun_t)(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs);
typedef void (*zy_attr_fun_t)(zy_obj_t self, qstr attr, zy_obj_t *dest);
typedef zy_obj_t (*zy_subscr_fun_t)(zy_obj_t self, zy_obj_t index, zy_obj_t value);
typedef zy_obj_t (*zy_getiter_fun_t)(zy_obj_t self, zy_obj_iter_buf_t *iter_buf);
typedef zy_obj_t (*zy_iternext_fun_t)(zy_obj_t self);
typedef int (*zy_buffer_fun_t)(zy_obj_t self, zy_buffer_info_t *bufinfo, zy_uint_t flags);

struct zy_getiter_iternext_custom_t {
    zy_getiter_fun_t getiter;
    zy_iternext_fun_t iternext;
};

// One slot entry; which member is live is fixed by the slot it fills (the iter slot uses the
// member its type flags name).
union zy_type_slot_t {
    zy_make_new_fun_t make_new;
    zy_print_fun_t print;
    zy_call_fun_t call;
    zy_unary_op_fun_t unary_op;
    zy_binary_op_fun_t binary_op;
    zy_attr_fun_t attr;
    zy_subscr_fun_t subscr;
    zy_getiter_fun_t getiter;
    zy_iternext_fun_t iternext;
    const zy_getiter_iternext_custom_t *iter_custom;
    zy_buffer_fun_t buffer;
    const void *protocol;
    const void *parent; // a type record, or a tuple of them
    const zy_obj_dict_t *locals_dict;
};

struct zy_obj_type_t {
    zy_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    zy_type_slot_t slots[];
};
static_assert(offsetof(zy_obj_type_t, slots) == 20);

// A type record with room for every slot: Python classes made at run time use this, with the
// fixed numbering below.
struct zy_obj_full_type_t {
    zy_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[12];
    zy_type_slot_t slots[12];
};
static_assert(offsetof(zy_obj_full_type_t, slots) == offsetof(zy_obj_type_t, slots));

enum : uint16_t {
    ZY_TYPE_FLAG_NONE = 0x0000,
    ZY_TYPE_FLAG_IS_SUBCLASSED = 0x0001,
    ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS = 0x0002,
    ZY_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x0004,
    ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = 0x0008,
    ZY_TYPE_FLAG_EQ_HAS_NEQ_TEST = 0x0010,
    ZY_TYPE_FLAG_BINDS_SELF = 0x0020,
    ZY_TYPE_FLAG_BUILTIN_FUN = 0x0040,
    ZY_TYPE_FLAG_ITER_IS_GETITER = 0x0000,
    ZY_TYPE_FLAG_ITER_IS_ITERNEXT = 0x0080,
    ZY_TYPE_FLAG_ITER_IS_CUSTOM = 0x0100,
    ZY_TYPE_FLAG_ITER_IS_STREAM = 0x0180,
    ZY_TYPE_FLAG_INSTANCE_TYPE = 0x0200,
    ZY_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE = 0x0400,
    ZY_TYPE_FLAG_PRINT_JSON = 0x0800,
};
#define ZY_TYPE_FLAG_ITER_MASK (0x0180)

// Slot access. GET_SLOT must only be used when HAS_SLOT is true.
#define ZY_OBJ_TYPE_HAS_SLOT(t, f)   ((t)->slot_index_##f != 0)
#define ZY_OBJ_TYPE_SLOT_ENTRY(t, f) ((t)->slots[(t)->slot_index_##f - 1])
#define ZY_OBJ_TYPE_GET_SLOT(t, f)   (ZY_OBJ_TYPE_SLOT_ENTRY(t, f).f)
#define ZY_OBJ_TYPE_GET_SLOT_OR_NULL(t, f)                                                         \
    (ZY_OBJ_TYPE_HAS_SLOT(t, f) ? ZY_OBJ_TYPE_GET_SLOT(t, f) : nullptr)

// Slot identities used by the constant type definitions below; getiter, iternext and
// iter_custom all fill the iter slot.
enum zy_type_slot_id_t : uint8_t {
    ZY_TYPE_SLOT_ID_make_new,
    ZY_TYPE_SLOT_ID_print,
    ZY_TYPE_SLOT_ID_call,
    ZY_TYPE_SLOT_ID_unary_op,
    ZY_TYPE_SLOT_ID_binary_op,
    ZY_TYPE_SLOT_ID_attr,
    ZY_TYPE_SLOT_ID_subscr,
    ZY_TYPE_SLOT_ID_iter,
    ZY_TYPE_SLOT_ID_buffer,
    ZY_TYPE_SLOT_ID_protocol,
    ZY_TYPE_SLOT_ID_parent,
    ZY_TYPE_SLOT_ID_locals_dict,
    ZY_TYPE_SLOT_ID_getiter = ZY_TYPE_SLOT_ID_iter,
    ZY_TYPE_SLOT_ID_iternext = ZY_TYPE_SLOT_ID_iter,
    ZY_TYPE_SLOT_ID_iter_custom = ZY_TYPE_SLOT_ID_iter,
};

// Position (1-based) of a slot in a definition's list, or 0 when the list lacks it.
template <size_t N>
constexpr uint8_t zy_type_slot_pos(zy_type_slot_id_t id, const zy_type_slot_id_t (&ids)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (ids[i] == id) {
            return (uint8_t)(i + 1);
        }
    }
    return 0;
}

#define ZY_PP_CAT_(a, b) a##b
#define ZY_PP_CAT(a, b)  ZY_PP_CAT_(a, b)
#define ZY_PP_NPAIRS(...)                                                                          \
    ZY_PP_NPAIRS_(__VA_ARGS__, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3,   \
                  2, 2, 1, 1)
#define ZY_PP_NPAIRS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17,  \
                      _18, _19, _20, _21, _22, _23, _24, N, ...)                                   \
    N
#define ZY_TS_ID_1(a, b)       ZY_TYPE_SLOT_ID_##a
#define ZY_TS_ID_2(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_1(__VA_ARGS__)
#define ZY_TS_ID_3(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_2(__VA_ARGS__)
#define ZY_TS_ID_4(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_3(__VA_ARGS__)
#define ZY_TS_ID_5(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_4(__VA_ARGS__)
#define ZY_TS_ID_6(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_5(__VA_ARGS__)
#define ZY_TS_ID_7(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_6(__VA_ARGS__)
#define ZY_TS_ID_8(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_7(__VA_ARGS__)
#define ZY_TS_ID_9(a, b, ...)  ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_8(__VA_ARGS__)
#define ZY_TS_ID_10(a, b, ...) ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_9(__VA_ARGS__)
#define ZY_TS_ID_11(a, b, ...) ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_10(__VA_ARGS__)
#define ZY_TS_ID_12(a, b, ...) ZY_TYPE_SLOT_ID_##a, ZY_TS_ID_11(__VA_ARGS__)
#define ZY_TS_VAL_1(a, b)                                                                          \
    { .a = b }
#define ZY_TS_VAL_2(a, b, ...)  {.a = b}, ZY_TS_VAL_1(__VA_ARGS__)
#define ZY_TS_VAL_3(a, b, ...)  {.a = b}, ZY_TS_VAL_2(__VA_ARGS__)
#define ZY_TS_VAL_4(a, b, ...)  {.a = b}, ZY_TS_VAL_3(__VA_ARGS__)
#define ZY_TS_VAL_5(a, b, ...)  {.a = b}, ZY_TS_VAL_4(__VA_ARGS__)
#define ZY_TS_VAL_6(a, b, ...)  {.a = b}, ZY_TS_VAL_5(__VA_ARGS__)
#define ZY_TS_VAL_7(a, b, ...)  {.a = b}, ZY_TS_VAL_6(__VA_ARGS__)
#define ZY_TS_VAL_8(a, b, ...)  {.a = b}, ZY_TS_VAL_7(__VA_ARGS__)
#define ZY_TS_VAL_9(a, b, ...)  {.a = b}, ZY_TS_VAL_8(__VA_ARGS__)
#define ZY_TS_VAL_10(a, b, ...) {.a = b}, ZY_TS_VAL_9(__VA_ARGS__)
#define ZY_TS_VAL_11(a, b, ...) {.a = b}, ZY_TS_VAL_10(__VA_ARGS__)
#define ZY_TS_VAL_12(a, b, ...) {.a = b}, ZY_TS_VAL_11(__VA_ARGS__)

#define ZY_TS_IDX(ids, f) zy_type_slot_pos(ZY_TYPE_SLOT_ID_##f, ids)

// Defines a constant type record. The variadic part is a list of (slot, value) pairs, written
// in the order the slots should be numbered, e.g.
//   ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bool, ZY_QSTR_bool, ZY_TYPE_FLAG_PRINT_JSON,
//                            make_new, bool_make_new, print, bool_print);
// The iter slot is named getiter, iternext or iter_custom after what it holds.
#define ZY_DEFINE_CONST_OBJ_TYPE(_name, _qstr, _flags, ...)                                        \
    static constexpr zy_type_slot_id_t _name##_slot_ids[] = {                                      \
        ZY_PP_CAT(ZY_TS_ID_, ZY_PP_NPAIRS(__VA_ARGS__))(__VA_ARGS__)};                             \
    const zy_obj_type_t _name = {{&zy_type_type},                                                  \
                                 (uint16_t)(_flags),                                               \
                                 (uint16_t)(_qstr),                                                \
                                 ZY_TS_IDX(_name##_slot_ids, make_new),                            \
                                 ZY_TS_IDX(_name##_slot_ids, print),                               \
                                 ZY_TS_IDX(_name##_slot_ids, call),                                \
                                 ZY_TS_IDX(_name##_slot_ids, unary_op),                            \
                                 ZY_TS_IDX(_name##_slot_ids, binary_op),                           \
                                 ZY_TS_IDX(_name##_slot_ids, attr),                                \
                                 ZY_TS_IDX(_name##_slot_ids, subscr),                              \
                                 ZY_TS_IDX(_name##_slot_ids, iter),                                \
                                 ZY_TS_IDX(_name##_slot_ids, buffer),                              \
                                 ZY_TS_IDX(_name##_slot_ids, protocol),                            \
                                 ZY_TS_IDX(_name##_slot_ids, parent),                              \
                                 ZY_TS_IDX(_name##_slot_ids, locals_dict),                         \
                                 {ZY_PP_CAT(ZY_TS_VAL_, ZY_PP_NPAIRS(__VA_ARGS__))(__VA_ARGS__)}}

// ---- common object records ----

struct zy_obj_tuple_t {
    zy_obj_base_t base;
    size_t len;
    zy_obj_t items[];
};

struct zy_obj_list_t {
    zy_obj_base_t base;
    size_t alloc;
    size_t len;
    zy_obj_t *items;
};

// str and bytes share this layout; hash 0 means "not computed yet".
struct zy_obj_str_t {
    zy_obj_base_t base;
    size_t hash;
    size_t len;
    const uint8_t *data;
};

struct zy_obj_singleton_t {
    zy_obj_base_t base;
    qstr name;
};

// Buffer protocol (flags for zy_get_buffer).
enum : unsigned {
    ZY_BUFFER_READ = 1,
    ZY_BUFFER_WRITE = 2,
    ZY_BUFFER_RW = 3,
    ZY_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};
struct zy_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};

// ---- maps, sets and dictionaries ----

struct zy_map_elem_t {
    zy_obj_t key;
    zy_obj_t value;
};
typedef zy_map_elem_t zy_rom_map_elem_t;

struct zy_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : 29;
    size_t alloc;
    zy_map_elem_t *table;
};

enum zy_map_lookup_kind_t : uint8_t {
    ZY_MAP_LOOKUP = 0,
    ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    ZY_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
};

struct zy_set_t {
    size_t alloc;
    size_t used;
    zy_obj_t *table;
};

struct zy_obj_dict_t {
    zy_obj_base_t base;
    zy_map_t map;
};

// A constant, fixed, ordered, all-qstr dictionary over a constant table.
#define ZY_DEFINE_CONST_DICT(_name, _table)                                                        \
    const zy_obj_dict_t _name = {                                                                  \
        {&zy_type_dict},                                                                           \
        {1, 1, 1, ZY_ARRAY_SIZE(_table), ZY_ARRAY_SIZE(_table), (zy_map_elem_t *)(_table)}}
// Constant maps (not dict objects), e.g. module globals.
#define ZY_DEFINE_CONST_MAP(_name, _table)                                                         \
    const zy_map_t _name = {                                                                       \
        1, 1, 1, ZY_ARRAY_SIZE(_table), ZY_ARRAY_SIZE(_table), (zy_map_elem_t *)(_table)}

inline bool zy_map_slot_is_filled(const zy_map_t *map, size_t pos) {
    zy_assert(pos < map->alloc);
    return map->table[pos].key != ZY_OBJ_NULL && map->table[pos].key != ZY_OBJ_SENTINEL;
}
inline bool zy_set_slot_is_filled(const zy_set_t *set, size_t pos) {
    return set->table[pos] != ZY_OBJ_NULL && set->table[pos] != ZY_OBJ_SENTINEL;
}

void zy_map_init(zy_map_t *map, size_t n);
void zy_map_init_fixed_table(zy_map_t *map, size_t n, const zy_obj_t *table);
zy_map_t *zy_map_new(size_t n);
void zy_map_deinit(zy_map_t *map);
void zy_map_free(zy_map_t *map);
zy_map_elem_t *zy_map_lookup(zy_map_t *map, zy_obj_t index, zy_map_lookup_kind_t lookup_kind);
void zy_map_clear(zy_map_t *map);
void zy_map_rehash(zy_map_t *map);
void zy_map_dump(zy_map_t *map);

void zy_set_init(zy_set_t *set, size_t n);
zy_obj_t zy_set_lookup(zy_set_t *set, zy_obj_t index, zy_map_lookup_kind_t lookup_kind);
void zy_set_rehash(zy_set_t *set);
zy_obj_t zy_set_remove_first(zy_set_t *set);
void zy_set_clear(zy_set_t *set);

enum zy_dict_view_kind_t : uint8_t {
    ZY_DICT_VIEW_ITEMS = 0,
    ZY_DICT_VIEW_KEYS = 1,
    ZY_DICT_VIEW_VALUES = 2,
};

zy_obj_t zy_obj_new_dict(size_t n_args);
void zy_obj_dict_init(zy_obj_dict_t *dict, size_t n_args);
size_t zy_obj_dict_len(zy_obj_t self_in);
zy_obj_t zy_obj_dict_get(zy_obj_t self_in, zy_obj_t index);
zy_obj_t zy_obj_dict_store(zy_obj_t self_in, zy_obj_t key, zy_obj_t value);
zy_obj_t zy_obj_dict_delete(zy_obj_t self_in, zy_obj_t key);
zy_obj_t zy_obj_dict_copy(zy_obj_t self_in);
bool zy_obj_is_dict_or_ordereddict(zy_obj_t o);
inline zy_map_t *zy_obj_dict_get_map(zy_obj_t dict) {
    return &ZY_OBJ_TO_PTR<zy_obj_dict_t>(dict)->map;
}

// ---- built-in functions ----

typedef zy_obj_t (*zy_fun_0_t)();
typedef zy_obj_t (*zy_fun_1_t)(zy_obj_t);
typedef zy_obj_t (*zy_fun_2_t)(zy_obj_t, zy_obj_t);
typedef zy_obj_t (*zy_fun_3_t)(zy_obj_t, zy_obj_t, zy_obj_t);
typedef zy_obj_t (*zy_fun_var_t)(size_t n, const zy_obj_t *args);
typedef zy_obj_t (*zy_fun_kw_t)(size_t n, const zy_obj_t *args, zy_map_t *kw_args);

// Function signature word: (n_args_min << 17) | (n_args_max << 1) | takes_kw.
#define ZY_OBJ_FUN_ARGS_MAX (0xFFFF)
#define ZY_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw)                                      \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) |               \
                ((takes_kw) ? 1 : 0)))

struct zy_obj_fun_builtin_fixed_t {
    zy_obj_base_t base;
    union {
        zy_fun_0_t _0;
        zy_fun_1_t _1;
        zy_fun_2_t _2;
        zy_fun_3_t _3;
    } fun;
};

struct zy_obj_fun_builtin_var_t {
    zy_obj_base_t base;
    uint32_t sig;
    union {
        zy_fun_var_t var;
        zy_fun_kw_t kw;
    } fun;
};

extern const zy_obj_type_t zy_type_fun_builtin_0;
extern const zy_obj_type_t zy_type_fun_builtin_1;
extern const zy_obj_type_t zy_type_fun_builtin_2;
extern const zy_obj_type_t zy_type_fun_builtin_3;
extern const zy_obj_type_t zy_type_fun_builtin_var;

#define ZY_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name)                                              \
    const zy_obj_fun_builtin_fixed_t obj_name = {{&zy_type_fun_builtin_0}, {._0 = fun_name}}
#define ZY_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name)                                              \
    const zy_obj_fun_builtin_fixed_t obj_name = {{&zy_type_fun_builtin_1}, {._1 = fun_name}}
#define ZY_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name)                                              \
    const zy_obj_fun_builtin_fixed_t obj_name = {{&zy_type_fun_builtin_2}, {._2 = fun_name}}
#define ZY_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name)                                              \
    const zy_obj_fun_builtin_fixed_t obj_name = {{&zy_type_fun_builtin_3}, {._3 = fun_name}}
#define ZY_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name)                                \
    const zy_obj_fun_builtin_var_t obj_name = {                                                    \
        {&zy_type_fun_builtin_var},                                                                \
        ZY_OBJ_FUN_MAKE_SIG(n_args_min, ZY_OBJ_FUN_ARGS_MAX, false),                               \
        {.var = fun_name}}
#define ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name)            \
    const zy_obj_fun_builtin_var_t obj_name = {{&zy_type_fun_builtin_var},                         \
                                               ZY_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), \
                                               {.var = fun_name}}
#define ZY_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                                 \
    const zy_obj_fun_builtin_var_t obj_name = {                                                    \
        {&zy_type_fun_builtin_var},                                                                \
        ZY_OBJ_FUN_MAKE_SIG(n_args_min, ZY_OBJ_FUN_ARGS_MAX, true),                                \
        {.kw = fun_name}}

// staticmethod / classmethod wrappers, usable in constant method tables.
struct zy_rom_obj_static_class_method_t {
    zy_obj_base_t base;
    zy_obj_t fun;
};
#define ZY_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun)                                            \
    const zy_rom_obj_static_class_method_t obj_name = {{&zy_type_staticmethod}, ZY_ROM_PTR(fun)}
#define ZY_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun)                                             \
    const zy_rom_obj_static_class_method_t obj_name = {{&zy_type_classmethod}, ZY_ROM_PTR(fun)}

// ---- built-in types and constant objects ----

extern const zy_obj_type_t zy_type_type;
extern const zy_obj_type_t zy_type_object;
extern const zy_obj_type_t zy_type_NoneType;
extern const zy_obj_type_t zy_type_bool;
extern const zy_obj_type_t zy_type_int;
extern const zy_obj_type_t zy_type_str;
extern const zy_obj_type_t zy_type_bytes;
extern const zy_obj_type_t zy_type_float;
extern const zy_obj_type_t zy_type_complex;
extern const zy_obj_type_t zy_type_tuple;
extern const zy_obj_type_t zy_type_list;
extern const zy_obj_type_t zy_type_dict;
extern const zy_obj_type_t zy_type_ordereddict;
extern const zy_obj_type_t zy_type_dict_view;
extern const zy_obj_type_t zy_type_dict_view_it;
extern const zy_obj_type_t zy_type_singleton;
extern const zy_obj_type_t zy_type_staticmethod;
extern const zy_obj_type_t zy_type_classmethod;
extern const zy_obj_type_t zy_type_polymorph_iter;

extern const zy_obj_singleton_t zy_const_ellipsis_obj;
extern const zy_obj_singleton_t zy_const_notimplemented_obj;
extern const zy_obj_tuple_t zy_const_empty_tuple_obj;
extern const zy_obj_str_t zy_const_empty_bytes_obj;
extern const zy_obj_dict_t zy_const_empty_dict_obj;
#define zy_const_empty_tuple    (ZY_OBJ_FROM_PTR(&zy_const_empty_tuple_obj))

// A tuple's hash is this seed plus the sum, wrapping, of its items' hashes (so it does not
// depend on their order), as a small int.
inline zy_uint_t zy_obj_tuple_hash_seed() {
    return (zy_uint_t)(uintptr_t)&zy_const_empty_tuple_obj;
}

// The hash of a tuple whose items are all small ints (each its own hash), in *hash; false,
// with *hash untouched, when some item is not.
inline bool zy_obj_tuple_hash_of_small_ints(const zy_obj_tuple_t *t, zy_obj_t *hash) {
    zy_uint_t sum = zy_obj_tuple_hash_seed();
    for (size_t i = 0; i < t->len; ++i) {
        if (!zy_obj_is_small_int(t->items[i])) {
            return false;
        }
        sum += (zy_uint_t)ZY_OBJ_SMALL_INT_VALUE(t->items[i]);
    }
    *hash = ZY_OBJ_NEW_SMALL_INT((zy_int_t)sum);
    return true;
}
#define zy_const_empty_bytes    (ZY_OBJ_FROM_PTR(&zy_const_empty_bytes_obj))
#define zy_const_ellipsis       (ZY_OBJ_FROM_PTR(&zy_const_ellipsis_obj))
#define zy_const_notimplemented (ZY_OBJ_FROM_PTR(&zy_const_notimplemented_obj))

// ---- generic operations (all may raise) ----

// Type of a qstr or immediate word, indexed by bits 3-4 of the word.
extern const zy_obj_type_t *const zy_obj_immediate_type_table[4];
// The type of any object word; pointer objects, the most common case, are tested first.
inline const zy_obj_type_t *zy_obj_get_type(zy_obj_t o) {
    if ((o & 3) == 0) {
        zy_assert(o != ZY_OBJ_NULL);
        return ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type;
    }
    if (zy_obj_is_small_int(o)) {
        return &zy_type_int;
    }
    if ((o & 7) == 6 && (o & 0xFF800000u) == 0) {
        return zy_obj_immediate_type_table[(o >> 3) & 3];
    }
    return &zy_type_float;
}
const char *zy_obj_get_type_str(zy_obj_t o);
inline qstr zy_obj_get_type_qstr(zy_obj_t o) {
    return zy_obj_get_type(o)->name;
}

// A pointer object of exactly this type.
inline bool zy_obj_is_exact_type(zy_obj_t o, const zy_obj_type_t *t) {
    return zy_obj_is_obj(o) && ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type == t;
}
inline bool zy_obj_is_type(zy_obj_t o, const zy_obj_type_t *t) {
    return zy_obj_get_type(o) == t;
}
inline bool zy_obj_is_str(zy_obj_t o) {
    return zy_obj_is_qstr(o) || zy_obj_is_exact_type(o, &zy_type_str);
}
inline bool zy_obj_is_int(zy_obj_t o) {
    return zy_obj_is_small_int(o) || zy_obj_is_exact_type(o, &zy_type_int);
}
inline bool zy_obj_is_bool(zy_obj_t o) {
    return o == zy_const_false || o == zy_const_true;
}

void *zy_obj_malloc_helper(size_t num_bytes, const zy_obj_type_t *type);
void *zy_obj_malloc_with_finaliser_helper(size_t num_bytes, const zy_obj_type_t *type);
template <typename T> inline T *zy_obj_malloc(const zy_obj_type_t *type) {
    return static_cast<T *>(zy_obj_malloc_helper(sizeof(T), type));
}
template <typename T, typename E> inline T *zy_obj_malloc_var(size_t n, const zy_obj_type_t *type) {
    return static_cast<T *>(zy_obj_malloc_helper(sizeof(T) + sizeof(E) * n, type));
}
template <typename T> inline T *zy_obj_malloc_with_finaliser(const zy_obj_type_t *type) {
    return static_cast<T *>(zy_obj_malloc_with_finaliser_helper(sizeof(T), type));
}

void zy_obj_print_helper(const zy_print_t *print, zy_obj_t o, zy_print_kind_t kind);
void zy_obj_print(zy_obj_t o, zy_print_kind_t kind);
void zy_obj_print_exception(const zy_print_t *print, zy_obj_t exc);

bool zy_obj_is_true(zy_obj_t arg);
bool zy_obj_is_callable(zy_obj_t o_in);
zy_obj_t zy_obj_equal_not_equal(zy_binary_op_t op, zy_obj_t o1, zy_obj_t o2);
bool zy_obj_equal(zy_obj_t o1, zy_obj_t o2);
// Values whose operations run no Python code and that cannot change: immediate words (small
// ints, qstrs, floats, None, bools), exact str, bytes and int objects, and exact tuples of such
// (nested at most `depth` levels).
bool zy_obj_is_plain_value(zy_obj_t o, int depth);

zy_int_t zy_obj_get_int(zy_obj_t arg);
zy_int_t zy_obj_get_int_truncated(zy_obj_t arg);
bool zy_obj_get_int_maybe(zy_obj_t arg, zy_int_t *value);
zy_float_t zy_obj_get_float(zy_obj_t self_in);
bool zy_obj_get_float_maybe(zy_obj_t arg, zy_float_t *value);
void zy_obj_get_complex(zy_obj_t self_in, zy_float_t *real, zy_float_t *imag);
bool zy_obj_get_complex_maybe(zy_obj_t self_in, zy_float_t *real, zy_float_t *imag);
void zy_obj_get_array(zy_obj_t o, size_t *len, zy_obj_t **items);
void zy_obj_get_array_fixed_n(zy_obj_t o, size_t len, zy_obj_t **items);
size_t zy_get_index(const zy_obj_type_t *type, size_t len, zy_obj_t index, bool is_slice);
zy_obj_t zy_obj_id(zy_obj_t o_in);
zy_obj_t zy_obj_len(zy_obj_t o_in);
zy_obj_t zy_obj_len_maybe(zy_obj_t o_in);
zy_obj_t zy_obj_subscr(zy_obj_t base, zy_obj_t index, zy_obj_t val);
zy_obj_t zy_identity(zy_obj_t self);
bool zy_get_buffer(zy_obj_t obj, zy_buffer_info_t *bufinfo, zy_uint_t flags);
void zy_get_buffer_raise(zy_obj_t obj, zy_buffer_info_t *bufinfo, zy_uint_t flags);

zy_int_t zy_small_int_modulo(zy_int_t dividend, zy_int_t divisor);
zy_int_t zy_small_int_floor_divide(zy_int_t num, zy_int_t denom);

// ---- objects of the basic types ----

zy_obj_t zy_obj_new_tuple(size_t n, const zy_obj_t *items);
// A tuple known to be garbage, kept where the collector sees it (so it stays allocated) and
// handed to the next zy_obj_new_tuple of the same length with its items given: see
// objtuple.cpp. Null when no such slot is offered.
extern zy_obj_tuple_t **zy_obj_tuple_spare;
zy_obj_t zy_obj_new_list(size_t n, const zy_obj_t *items);
zy_obj_t zy_obj_list_append(zy_obj_t self_in, zy_obj_t arg);
zy_obj_t zy_obj_new_str(const char *data, size_t len); // interns short names
zy_obj_t zy_obj_new_str_copy(const zy_obj_type_t *type, const uint8_t *data, size_t len);
zy_obj_t zy_obj_new_bytes(const uint8_t *data, size_t len);
zy_obj_t zy_obj_new_int(zy_int_t value);
zy_obj_t zy_obj_new_int_from_uint(zy_uint_t value);
zy_obj_t zy_obj_new_int_from_ll(long long value);
// Bytes and length of a str or bytes object or a qstr word.
const char *zy_obj_str_get_data(zy_obj_t self_in, size_t *len);
const char *zy_obj_str_get_str(zy_obj_t self_in);
size_t zy_obj_str_get_hash(zy_obj_t self_in);
bool zy_obj_str_equal(zy_obj_t s1, zy_obj_t s2);
zy_obj_t zy_obj_str_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs);
zy_obj_t zy_obj_tuple_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf);
zy_obj_t zy_obj_tuple_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                               const zy_obj_t *args);
// Values of big int objects (exact type int, not small ints).
zy_int_t zy_obj_int_get_checked(zy_obj_t self_in);   // OverflowError when it does not fit
zy_int_t zy_obj_int_get_truncated(zy_obj_t self_in); // the low machine word
zy_float_t zy_obj_int_as_float(zy_obj_t self_in);
zy_obj_t zy_obj_new_complex(zy_float_t real, zy_float_t imag);
void zy_obj_complex_get(zy_obj_t self_in, zy_float_t *real, zy_float_t *imag);
// A Python class instance is callable when its class defines __call__.
bool zy_obj_instance_is_callable(zy_obj_t self_in);

// ---- argument checking ----

enum : uint16_t {
    ZY_ARG_BOOL = 0x001,
    ZY_ARG_INT = 0x002,
    ZY_ARG_OBJ = 0x003,
    ZY_ARG_KIND_MASK = 0x0FF,
    ZY_ARG_REQUIRED = 0x100,
    ZY_ARG_KW_ONLY = 0x200,
};

union zy_arg_val_t {
    bool u_bool;
    zy_int_t u_int;
    zy_obj_t u_obj;
    zy_rom_obj_t u_rom_obj;
};

struct zy_arg_t {
    uint16_t qst;
    uint16_t flags;
    zy_arg_val_t defval;
};

void zy_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
inline void zy_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max,
                             bool takes_kw) {
    zy_arg_check_num_sig(n_args, n_kw, ZY_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw));
}
void zy_arg_parse_all(size_t n_pos, const zy_obj_t *pos, zy_map_t *kws, size_t n_allowed,
                      const zy_arg_t *allowed, zy_arg_val_t *out_vals);
void zy_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const zy_obj_t *args, size_t n_allowed,
                               const zy_arg_t *allowed, zy_arg_val_t *out_vals);

zy_int_t zy_arg_validate_int(zy_int_t i, zy_int_t required_i, qstr arg_name);
zy_int_t zy_arg_validate_int_min(zy_int_t i, zy_int_t min, qstr arg_name);
zy_int_t zy_arg_validate_int_max(zy_int_t i, zy_int_t max, qstr arg_name);
zy_int_t zy_arg_validate_int_range(zy_int_t i, zy_int_t min, zy_int_t max, qstr arg_name);
size_t zy_arg_validate_length(size_t len, size_t required_len, qstr arg_name);
size_t zy_arg_validate_length_min(size_t len, size_t min, qstr arg_name);
size_t zy_arg_validate_length_max(size_t len, size_t max, qstr arg_name);
size_t zy_arg_validate_length_range(size_t len, size_t min, size_t max, qstr arg_name);
zy_int_t zy_arg_validate_index_range(zy_int_t i, zy_int_t min, zy_int_t max, qstr arg_name);
zy_obj_t zy_arg_validate_type(zy_obj_t obj, const zy_obj_type_t *type, qstr arg_name);
zy_obj_t zy_arg_validate_type_string(zy_obj_t obj, qstr arg_name);
ZY_NORETURN void zy_arg_error_invalid(qstr arg_name);
ZY_NORETURN void zy_arg_error_unimpl_kw();
