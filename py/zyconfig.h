#pragma once
// Build options of the interpreter core. Every option has a default here; a port may override
// one by defining it before this header is read (through the compiler command line).

#include <cstdint>

// Board word: every object word, pointer and heap block is 32 bits wide on both targets.
static_assert(sizeof(void *) == 4, "Zarnic is built for 32-bit words (use -m32 on the host)");

// Interned strings: entries the first dynamic pool is sized from (it doubles this).
#ifndef ZYLO_ALLOC_QSTR_ENTRIES_INIT
#define ZYLO_ALLOC_QSTR_ENTRIES_INIT (10)
#endif
// Interned strings: minimum size of a chunk that holds the bytes of run-time names.
#ifndef ZYLO_ALLOC_QSTR_CHUNK_INIT
#define ZYLO_ALLOC_QSTR_CHUNK_INIT (128)
#endif
// Collector: entries of the mark stack (overflow is recovered by rescanning).
#ifndef ZYLO_ALLOC_GC_STACK_SIZE
#define ZYLO_ALLOC_GC_STACK_SIZE (64)
#endif
// Collector: bytes per heap block.
#ifndef ZYLO_BYTES_PER_BLOCK
#define ZYLO_BYTES_PER_BLOCK (16)
#endif
// Python stack: every frame allocation is rounded up to this.
#ifndef ZYLO_PYSTACK_ALIGN
#define ZYLO_PYSTACK_ALIGN (8)
#endif
// Map lookup cache: bytes (one slot position each) in the state record.
#ifndef ZYLO_OPT_MAP_LOOKUP_CACHE_SIZE
#define ZYLO_OPT_MAP_LOOKUP_CACHE_SIZE (128)
#endif
// Default first heap area and Python stack sizes taken from the port heap at each run.
#ifndef ZYLO_DEFAULT_HEAP_START_SIZE
#define ZYLO_DEFAULT_HEAP_START_SIZE (8192)
#endif
#ifndef ZYLO_DEFAULT_PYSTACK_SIZE
#define ZYLO_DEFAULT_PYSTACK_SIZE (2048)
#endif
// Bytes of machine stack kept free below the recursion limit for error handling.
#ifndef ZYLO_STACK_RESERVE
#define ZYLO_STACK_RESERVE (1024)
#endif
// Readline history slots kept in the state record.
#ifndef ZYLO_READLINE_HIST_SIZE
#define ZYLO_READLINE_HIST_SIZE (8)
#endif
// Test builds: collect before every allocation (walks missing roots) when non-zero.
#ifndef ZYLO_DEBUG_GC_STRESS
#define ZYLO_DEBUG_GC_STRESS (0)
#endif
// Test builds: a counter that, when set at run time, fails the N-th allocation.
#ifndef ZYLO_DEBUG_ALLOC_FAIL
#define ZYLO_DEBUG_ALLOC_FAIL (1)
#endif

// Compiler: growth steps of the lexer, parser and scope tables.
// initial entries of the indentation stack
#ifndef ZYLO_ALLOC_LEXER_INDENT_INIT
#define ZYLO_ALLOC_LEXER_INDENT_INIT (10)
#endif
// entries added when the indentation stack is full
#ifndef ZYLO_ALLOC_LEXEL_INDENT_INC
#define ZYLO_ALLOC_LEXEL_INDENT_INC (8)
#endif
// initial capacity of the token text
#ifndef ZYLO_ALLOC_LEXER_VSTR_INIT
#define ZYLO_ALLOC_LEXER_VSTR_INIT (32)
#endif
// initial entries of the rule stack
#ifndef ZYLO_ALLOC_PARSE_RULE_INIT
#define ZYLO_ALLOC_PARSE_RULE_INIT (64)
#endif
// entries added when the rule stack is full
#ifndef ZYLO_ALLOC_PARSE_RULE_INC
#define ZYLO_ALLOC_PARSE_RULE_INC (16)
#endif
// initial entries of the result stack
#ifndef ZYLO_ALLOC_PARSE_RESULT_INIT
#define ZYLO_ALLOC_PARSE_RESULT_INIT (32)
#endif
// entries added when the result stack is full
#ifndef ZYLO_ALLOC_PARSE_RESULT_INC
#define ZYLO_ALLOC_PARSE_RESULT_INC (16)
#endif
// smallest data size of a parse-tree chunk
#ifndef ZYLO_ALLOC_PARSE_CHUNK_INIT
#define ZYLO_ALLOC_PARSE_CHUNK_INIT (16)
#endif
// string literals up to this length are interned
#ifndef ZYLO_ALLOC_PARSE_INTERN_STRING_LEN
#define ZYLO_ALLOC_PARSE_INTERN_STRING_LEN (10)
#endif
#ifndef ZYLO_ALLOC_SCOPE_ID_INIT
#define ZYLO_ALLOC_SCOPE_ID_INIT (4)
#endif
#ifndef ZYLO_ALLOC_SCOPE_ID_INC
#define ZYLO_ALLOC_SCOPE_ID_INC (6)
#endif
// Bytes of the fixed buffer that holds an import's candidate file path (terminator included).
#ifndef ZYLO_ALLOC_PATH_MAX
#define ZYLO_ALLOC_PATH_MAX (96)
#endif

// Assertions: on in host builds (tests notice a broken invariant), off on the board and in
// the host's release build for measurement (ZARNIC_ASSERTS=OFF).
#ifndef ZYLO_ASSERT_ENABLED
#if defined(ZARNIC_FIRMWARE)
#define ZYLO_ASSERT_ENABLED (0)
#else
#define ZYLO_ASSERT_ENABLED (1)
#endif
#endif

// ---- the drive shown to a computer (mass storage) ----
// INQUIRY identification of the drive: vendor (at most 8 characters) and product (at most 16).
#ifndef ZARNIC_USB_MSC_VENDOR_ID
#define ZARNIC_USB_MSC_VENDOR_ID "Zarnic"
#endif
#ifndef ZARNIC_USB_MSC_PRODUCT_ID
#define ZARNIC_USB_MSC_PRODUCT_ID "APARD32690"
#endif
