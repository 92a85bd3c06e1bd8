// Non-local exit over setjmp/longjmp. The handler list and the jump-callback list live in the
// thread group of the state record.

#include "py/nlr.h"
#include "py/zystate.h"

void nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = ZY_STATE_THREAD(nlr_top);
    buf->ret_val = nullptr;
    buf->pystack = ZY_STATE_THREAD(pystack_cur);
    ZY_STATE_THREAD(nlr_top) = buf;
}

void nlr_pop() {
    nlr_buf_t *top = ZY_STATE_THREAD(nlr_top);
    zy_assert(top != nullptr);
    ZY_STATE_THREAD(nlr_top) = top->prev;
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = ZY_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    ZY_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *top = ZY_STATE_THREAD(nlr_jump_callback_top);
    zy_assert(top != nullptr);
    ZY_STATE_THREAD(nlr_jump_callback_top) = top->prev;
    if (run_callback) {
        top->fun(top);
    }
}

// Nodes and handlers both sit in the downward-growing machine stack, so the nodes registered
// after buf was pushed are exactly those at lower addresses than buf.
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    nlr_jump_callback_node_t *top = ZY_STATE_THREAD(nlr_jump_callback_top);
    while (top != nullptr && (uintptr_t)top < (uintptr_t)nlr) {
        ZY_STATE_THREAD(nlr_jump_callback_top) = top->prev;
        top->fun(top);
        top = ZY_STATE_THREAD(nlr_jump_callback_top);
    }
}

void nlr_jump(void *val) {
    nlr_buf_t *top = ZY_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    ZY_STATE_THREAD(pystack_cur) = top->pystack;
    ZY_STATE_THREAD(nlr_top) = top->prev;
    nlr_longjmp(top->jmpbuf);
}

#if NLR_OWN_JMPBUF
// buf[0..3]: ebx, esi, edi, ebp; buf[4]: the stack pointer after the return; buf[5]: the
// return address. The jump restores them and returns 1 from the saving call.
__asm__(".text\n"
        ".globl nlr_setjmp_i386\n"
        ".type nlr_setjmp_i386, @function\n"
        "nlr_setjmp_i386:\n"
        "    movl 4(%esp), %eax\n"
        "    movl %ebx, 0(%eax)\n"
        "    movl %esi, 4(%eax)\n"
        "    movl %edi, 8(%eax)\n"
        "    movl %ebp, 12(%eax)\n"
        "    leal 4(%esp), %ecx\n"
        "    movl %ecx, 16(%eax)\n"
        "    movl (%esp), %ecx\n"
        "    movl %ecx, 20(%eax)\n"
        "    xorl %eax, %eax\n"
        "    ret\n"
        ".size nlr_setjmp_i386, .-nlr_setjmp_i386\n"
        ".globl nlr_longjmp_i386\n"
        ".type nlr_longjmp_i386, @function\n"
        "nlr_longjmp_i386:\n"
        "    movl 4(%esp), %edx\n"
        "    movl 0(%edx), %ebx\n"
        "    movl 4(%edx), %esi\n"
        "    movl 8(%edx), %edi\n"
        "    movl 12(%edx), %ebp\n"
        "    movl 16(%edx), %esp\n"
        "    movl $1, %eax\n"
        "    jmp *20(%edx)\n"
        ".size nlr_longjmp_i386, .-nlr_longjmp_i386\n");
#endif
