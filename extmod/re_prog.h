#pragma once
// The regular-expression engine behind the re module: a compiler from pattern text to a small
// byte program, and a recursive backtracking matcher that runs it over the bytes of a subject.
//
// Design note. A program is a byte string of instructions, each one opcode byte, most with one
// operand byte; every jump offset is one signed byte counted from the end of its two-byte
// instruction, which bounds how much code a repeat or an alternative may span. Every program
// begins with a non-greedy skip loop (RSplit +3, Any, Jmp -5) and Save 0, and ends with
// Save 1, Match, so a search runs from offset 0 and an anchored match from the Save 0 at
// offset RE_PROG_MATCH_START. Capture slots 2k and 2k+1 hold the start and end of group k.
// The matcher recurses at every Split, RSplit and Save, checking the machine stack each time;
// it never allocates.

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    RE_OP_CHAR = 0x01,        // operand: the byte
    RE_OP_ANY = 0x02,         // no operand
    RE_OP_CLASS = 0x03,       // operand: count n, then n (lo, hi) pairs
    RE_OP_CLASS_NOT = 0x04,   // as RE_OP_CLASS
    RE_OP_NAMED_CLASS = 0x05, // operand: d D s S w W
    RE_OP_CONSUMERS = 0x50,   // opcodes below this one consume one subject byte
    RE_OP_BOL = 0x50,
    RE_OP_EOL = 0x51,
    RE_OP_JMP = 0x60,    // operand: signed offset
    RE_OP_SPLIT = 0x61,  // next instruction first, then the target
    RE_OP_RSPLIT = 0x62, // the target first, then the next instruction
    RE_OP_SAVE = 0x7e,   // operand: capture slot
    RE_OP_MATCH = 0x7f,
};

// Bytes of the fixed prefix (skip loop and Save 0) and suffix (Save 1, Match).
constexpr int RE_PROG_PREFIX = 7;
constexpr int RE_PROG_SUFFIX = 3;
// Where an anchored match starts: the prefix's Save 0.
constexpr int RE_PROG_MATCH_START = 5;

struct re_prog_t {
    int bytelen; // bytes of code
    int len;     // instructions
    int sub;     // capturing groups
    uint8_t insts[];
};

// How compiling a pattern went.
enum class re_compile_result_t : uint8_t {
    OK,
    BAD_PATTERN,   // trailing backslash, nothing to repeat, unclosed group or class, ...
    UNMATCHED_END, // a ')' with no group to close
};

// Sizing pass: the bytes of program a pattern needs (*size), or the error that stops it.
re_compile_result_t re_prog_size(const uint8_t *pattern, size_t len, int *size);
// Code generation into prog, which has room for the size the sizing pass gave.
re_compile_result_t re_prog_compile(const uint8_t *pattern, size_t len, re_prog_t *prog);

// The subject: Bol matches at begin_line only; matching starts at begin and never reads past
// end. In text mode (a str subject) every instruction that consumes one byte consumes the
// whole UTF-8 character that byte starts, so positions stay on character boundaries.
struct re_subject_t {
    const uint8_t *begin_line;
    const uint8_t *begin;
    const uint8_t *end;
    bool text;
};

// Runs prog from offset start (0 for a search, RE_PROG_MATCH_START for an anchored match).
// caps has n_caps slots, which the caller has cleared; a Save beyond them is skipped. Raises
// RuntimeError (the machine-stack guard) when the recursion gets too deep.
bool re_prog_exec(const re_prog_t *prog, int start, const re_subject_t *subject,
                  const uint8_t **caps, int n_caps);

// Named classes by their letter (d, s, w and the complements): only ASCII bytes classify.
bool re_named_class_match(uint8_t letter, uint8_t c);
