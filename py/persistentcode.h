#pragma once
// Precompiled modules (.zyc): writing a compiled module's string table, object table and tree
// of raw codes into bytes, and loading them back.
//
// Design note. The file is a 4-byte header (magic 0x5A, version, feature byte, small-int
// width), the string-table and object-table sizes, their entries, then the root raw code with
// its children nested. Every multi-byte number is a varuint. A string entry v is the static
// interned string v >> 1 when v is odd, else v >> 1 bytes of text plus a zero byte. The bytecode
// inside is exactly what the emitter produces, so loading is mostly copying.

#include "py/compile.h"
#include "py/emitglue.h"
#include "py/reader.h"
#include "py/vstr.h"

#define ZYC_MAGIC          (0x5A)
#define ZYC_FOREIGN_MAGIC  (0x59) // files made for an incompatible system
#define ZYC_VERSION        (6)
#define ZYC_SUB_VERSION    (3)
#define ZYC_SMALL_INT_BITS (31)
// Feature byte: sub-version in bits 0-1, architecture in bits 2-5 and 7, bit 6 = flags follow.
#define ZYC_FEATURE_ARCH(f)        (((f) >> 2) & 0x2F)
#define ZYC_FEATURE_SUB_VERSION(f) ((f)&3)
#define ZYC_FEATURE_HAS_ARCH_FLAGS (0x40)

// Object-table entry types.
enum : uint8_t {
    ZY_PERSISTENT_OBJ_FUN_TABLE = 0, // machine code only: not accepted
    ZY_PERSISTENT_OBJ_NONE = 1,
    ZY_PERSISTENT_OBJ_FALSE = 2,
    ZY_PERSISTENT_OBJ_TRUE = 3,
    ZY_PERSISTENT_OBJ_ELLIPSIS = 4,
    ZY_PERSISTENT_OBJ_STR = 5,
    ZY_PERSISTENT_OBJ_BYTES = 6,
    ZY_PERSISTENT_OBJ_INT = 7,
    ZY_PERSISTENT_OBJ_FLOAT = 8,
    ZY_PERSISTENT_OBJ_COMPLEX = 9,
    ZY_PERSISTENT_OBJ_TUPLE = 10,
};

struct zy_compiled_module_t {
    zy_module_context_t *context; // allocated by the caller; the loader fills its constants
    zy_raw_code_t *rc;            // the root raw code
    size_t n_qstr;                // entries of the two tables
    size_t n_obj;
    bool skip_verify = false; // load without the bytecode verifier (disassembling damage)
};

// Loads a module from any reader into cm. The reader is closed however loading ends. Raises
// ValueError for files of another format, version or architecture, and for files that are
// damaged anywhere: truncated, with a count, length or index beyond what the file or its tables
// hold, or with bytecode the verifier refuses (py/bcverify.h).
void zy_raw_code_load(zy_reader_t *reader, zy_compiled_module_t *cm);
void zy_raw_code_load_mem(const uint8_t *buf, size_t len, zy_compiled_module_t *cm);
// As zy_raw_code_load_mem for a module in constant memory that outlives every run (a frozen
// module): the bytecode is used where it lies instead of being copied to the heap.
void zy_raw_code_load_rom(const uint8_t *buf, size_t len, zy_compiled_module_t *cm);
void zy_raw_code_load_file(qstr filename, zy_compiled_module_t *cm);

// Appends the .zyc form of cm to out. Raises ValueError for a constant that has no entry type.
void zy_raw_code_save(const zy_compiled_module_t *cm, vstr_t *out);

// Disassembly: the prelude fields, every instruction with its offset and decoded operand, the
// line table, then the children, recursively. Malformed code is reported, never overrun.
void zy_raw_code_print(const zy_print_t *print, const zy_compiled_module_t *cm);
