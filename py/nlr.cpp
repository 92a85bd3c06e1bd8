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
    longjmp(top->jmpbuf, 1);
}
