#pragma once
// Non-local exit: the one way errors travel. nlr_push records a resume point and links a
// handler; nlr_jump delivers a value (normally an exception) to the newest handler, running
// the jump callbacks of the frames it abandons and restoring the Python stack pointer.
//
// Invariants: handler records and callback nodes live in the machine-stack frames of the code
// that pushed them; a jump does not run C++ destructors, so no object with a non-trivial
// destructor may live in a frame a jump can cross; locals changed after nlr_push and read
// after a jump must be volatile.

#include <setjmp.h>
#include "py/misc.h"

// On the i686 host the resume point is saved by a small routine of our own: the six words the
// calling convention needs (callee-saved registers, stack pointer, return address), with no
// signal mask, no pointer mangling and a record a sixth the size of the C library's, which
// keeps every interpreter frame small. Other targets and the sanitizer builds (whose run-time
// follows the C library's jumps) use setjmp/longjmp.
#if defined(__i386__) && defined(__GNUC__) && !defined(ZARNIC_SANITIZE)
#define NLR_OWN_JMPBUF (1)
typedef void *nlr_jmp_buf_t[6];
extern "C" int nlr_setjmp_i386(nlr_jmp_buf_t buf) __attribute__((returns_twice));
extern "C" ZY_NORETURN void nlr_longjmp_i386(nlr_jmp_buf_t buf);
#define nlr_setjmp(b)  nlr_setjmp_i386(b)
#define nlr_longjmp(b) nlr_longjmp_i386(b)
#else
#define NLR_OWN_JMPBUF (0)
typedef jmp_buf nlr_jmp_buf_t;
#define nlr_setjmp(b)  setjmp(b)
#define nlr_longjmp(b) longjmp((b), 1)
#endif

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val; // the delivered value, normally an exception object
    nlr_jmp_buf_t jmpbuf;
    uint8_t *pystack;
};

struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);

struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Links buf as the newest handler; used by the nlr_push macro only.
void nlr_push_tail(nlr_buf_t *buf);

// Returns 0 when the handler is linked, and 1 a second time when a jump arrives; the handler
// is unlinked then and buf.ret_val holds the delivered value.
#define nlr_push(buf) (nlr_push_tail(buf), nlr_setjmp((buf)->jmpbuf))

void nlr_pop();
ZY_NORETURN void nlr_jump(void *val);
ZY_NORETURN void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

// Raise an object: nlr_jump with the object's pointer.
#define nlr_raise(val) (nlr_jump(ZY_OBJ_TO_PTR(val)))
