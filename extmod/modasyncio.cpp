// The _asyncio module: the part of an event loop that runs on every scheduling step. A Task is
// a coroutine with its scheduling state; a TaskQueue is a pairing heap of tasks ordered by the
// wrapping 29-bit millisecond tick at which each should run. The Python asyncio package drives
// both; Task(coro, globals) tells this module where that package keeps the running task
// (cur_task), the main run queue (_task_queue) and its CancelledError.
//
// A task's state is True while it runs with nobody waiting for it, a TaskQueue of the tasks
// waiting for it, None once it finished with nobody having waited, and False once it finished
// and was waited on. Its data is what the scheduler hands it next: None, an exception to
// throw, or (while it waits for another task) that task.

#include "py/objmodule.h"
#include "py/pairheap.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

struct zy_obj_task_t {
    zy_pairheap_t pairheap;
    zy_obj_t coro;
    zy_obj_t data;
    zy_obj_t state;
    zy_obj_t ph_key; // a small int: the tick at which the task should run
};

struct zy_obj_task_queue_t {
    zy_obj_base_t base;
    zy_obj_task_t *heap;
};

extern const zy_obj_type_t task_type;
extern const zy_obj_type_t task_queue_type;

// ---- ticks ----

constexpr zy_int_t TICKS_PERIOD = 1 << 29;
constexpr zy_int_t TICKS_HALF = 1 << 28;

// The clock of supervisor.ticks_ms(): milliseconds modulo 2^29, starting 65.536 s before a wrap.
zy_obj_t ticks_now() {
    return ZY_OBJ_NEW_SMALL_INT((zy_int_t)((supervisor_ticks_ms64() - 65536) & (TICKS_PERIOD - 1)));
}

zy_int_t ticks_diff(zy_obj_t a, zy_obj_t b) {
    zy_int_t d = ZY_OBJ_SMALL_INT_VALUE(a) - ZY_OBJ_SMALL_INT_VALUE(b);
    return ((d + TICKS_HALF) & (TICKS_PERIOD - 1)) - TICKS_HALF;
}

// The heap node is the first part of a task, so the two convert without touching the
// record (the heap of an empty queue is null).
zy_pairheap_t *node_of(zy_obj_task_t *t) {
    return reinterpret_cast<zy_pairheap_t *>(t);
}
zy_obj_task_t *task_of(zy_pairheap_t *node) {
    return reinterpret_cast<zy_obj_task_t *>(node);
}

bool task_lt(const zy_pairheap_t *a, const zy_pairheap_t *b) {
    return ticks_diff(reinterpret_cast<const zy_obj_task_t *>(a)->ph_key,
                      reinterpret_cast<const zy_obj_task_t *>(b)->ph_key) < 0;
}

// ---- the asyncio package's context ----

zy_obj_t context_get(qstr name) {
    zy_obj_t ctx = ZY_STATE_VM(asyncio_context);
    if (ctx == ZY_OBJ_NULL) {
        zy_raise_RuntimeError(ZY_MSG(asyncio_no_context));
    }
    zy_map_elem_t *elem =
        zy_map_lookup(zy_obj_dict_get_map(ctx), ZY_OBJ_NEW_QSTR(name), ZY_MAP_LOOKUP);
    if (elem == nullptr) {
        zy_raise_msg_varg(&zy_type_AttributeError, ZY_MSG(asyncio_context_lacks_q), name);
    }
    return elem->value;
}

// ---- TaskQueue ----

zy_obj_task_queue_t *queue_self(zy_obj_t o) {
    return ZY_OBJ_TO_PTR<zy_obj_task_queue_t>(o);
}

zy_obj_task_t *queue_arg_task(zy_obj_t o) {
    return ZY_OBJ_TO_PTR<zy_obj_task_t>(zy_arg_validate_type(o, &task_type, ZY_QSTR_task));
}

zy_obj_t task_queue_new() {
    zy_obj_task_queue_t *q = zy_obj_malloc<zy_obj_task_queue_t>(&task_queue_type);
    q->heap = nullptr;
    return ZY_OBJ_FROM_PTR(q);
}

zy_obj_t task_queue_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args) {
    (void)type;
    (void)args;
    zy_arg_check_num(n_args, n_kw, 0, 0, false);
    return task_queue_new();
}

void task_queue_push_task(zy_obj_task_queue_t *q, zy_obj_task_t *t, zy_obj_t key) {
    t->data = zy_const_none;
    t->ph_key = key;
    q->heap = task_of(zy_pairheap_push(task_lt, node_of(q->heap), node_of(t)));
}

void task_queue_remove_task(zy_obj_task_queue_t *q, zy_obj_task_t *t) {
    q->heap = task_of(zy_pairheap_delete(task_lt, node_of(q->heap), node_of(t)));
}

zy_obj_t task_queue_peek(zy_obj_t self_in) {
    zy_obj_task_queue_t *q = queue_self(self_in);
    return q->heap == nullptr ? zy_const_none : ZY_OBJ_FROM_PTR(q->heap);
}
ZY_DEFINE_CONST_FUN_OBJ_1(task_queue_peek_obj, task_queue_peek);

zy_obj_t task_queue_push(size_t n_args, const zy_obj_t *args) {
    zy_obj_task_t *t = queue_arg_task(args[1]);
    zy_obj_t key = n_args > 2 ? args[2] : ticks_now();
    if (!zy_obj_is_small_int(key)) {
        // The scheduler always passes ticks; anything else would corrupt the heap's order.
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_key,
                                (qstr)ZY_QSTR_int, (qstr)zy_obj_get_type_qstr(key));
    }
    if (t->pairheap.next != nullptr || t->pairheap.child != nullptr ||
        queue_self(args[0])->heap == t) {
        // Queued twice, the heap would link into itself.
        zy_raise_RuntimeError(ZY_MSG(asyncio_task_already_queued));
    }
    task_queue_push_task(queue_self(args[0]), t, key);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(task_queue_push_obj, 2, 3, task_queue_push);

zy_obj_t task_queue_pop(zy_obj_t self_in) {
    zy_obj_task_queue_t *q = queue_self(self_in);
    zy_obj_task_t *head = q->heap;
    if (head == nullptr) {
        zy_raise_IndexError(ZY_MSG(asyncio_empty_queue));
    }
    q->heap = task_of(zy_pairheap_pop(task_lt, node_of(head)));
    return ZY_OBJ_FROM_PTR(head);
}
ZY_DEFINE_CONST_FUN_OBJ_1(task_queue_pop_obj, task_queue_pop);

zy_obj_t task_queue_remove(zy_obj_t self_in, zy_obj_t task_in) {
    zy_obj_task_queue_t *q = queue_self(self_in);
    zy_obj_task_t *t = queue_arg_task(task_in);
    if (q->heap != nullptr) {
        task_queue_remove_task(q, t);
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(task_queue_remove_obj, task_queue_remove);

const zy_rom_map_elem_t task_queue_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_peek), ZY_ROM_PTR(&task_queue_peek_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_push), ZY_ROM_PTR(&task_queue_push_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pop), ZY_ROM_PTR(&task_queue_pop_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_remove), ZY_ROM_PTR(&task_queue_remove_obj)},
};
ZY_DEFINE_CONST_DICT(task_queue_locals_dict, task_queue_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(task_queue_type, ZY_QSTR_TaskQueue, ZY_TYPE_FLAG_NONE, make_new,
                         task_queue_make_new, locals_dict, &task_queue_locals_dict);

// ---- Task ----

zy_obj_task_t *task_self(zy_obj_t o) {
    return ZY_OBJ_TO_PTR<zy_obj_task_t>(o);
}

bool task_is_done(const zy_obj_task_t *t) {
    return t->state == zy_const_none || t->state == zy_const_false;
}

zy_obj_t task_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                       const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 1, 2, false);
    zy_obj_task_t *t = zy_obj_malloc<zy_obj_task_t>(&task_type);
    zy_pairheap_init_node(node_of(t));
    t->coro = args[0];
    t->data = zy_const_none;
    t->state = zy_const_true;
    t->ph_key = ZY_OBJ_NEW_SMALL_INT(0);
    if (n_args > 1) {
        if (!zy_obj_is_dict_or_ordereddict(args[1])) {
            zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_globals,
                                    (qstr)ZY_QSTR_dict, (qstr)zy_obj_get_type_qstr(args[1]));
        }
        ZY_STATE_VM(asyncio_context) = args[1];
    }
    return ZY_OBJ_FROM_PTR(t);
}

zy_obj_t task_done(zy_obj_t self_in) {
    return zy_obj_new_bool(task_is_done(task_self(self_in)));
}
ZY_DEFINE_CONST_FUN_OBJ_1(task_done_obj, task_done);

zy_obj_t task_cancel(zy_obj_t self_in) {
    zy_obj_task_t *self = task_self(self_in);
    if (task_is_done(self)) {
        return zy_const_false;
    }
    if (self_in == context_get(ZY_QSTR_cur_task)) {
        zy_raise_RuntimeError(ZY_MSG(asyncio_cancel_self));
    }
    // A task waiting for another task sits in that task's waiting queue.
    zy_obj_t data = self->data;
    while (zy_obj_is_type(data, &task_type)) {
        data = task_self(data)->state;
    }
    zy_obj_t run_queue = context_get(ZY_QSTR__task_queue);
    zy_obj_t dest[3];
    zy_load_method_maybe(data, ZY_QSTR_remove, dest);
    if (dest[0] != ZY_OBJ_NULL) {
        // Waiting in some queue: out of it, and due now on the run queue.
        dest[2] = self_in;
        zy_call_method_n_kw(1, 0, dest);
        task_queue_push_task(queue_self(run_queue), self, ticks_now());
    } else if (zy_obj_is_type(run_queue, &task_queue_type)) {
        zy_obj_t now = ticks_now();
        if (ticks_diff(self->ph_key, now) > 0) {
            // Sleeping until later: due now instead. A task already due stays where it is.
            task_queue_remove_task(queue_self(run_queue), self);
            task_queue_push_task(queue_self(run_queue), self, now);
        }
    }
    self->data = context_get(ZY_QSTR_CancelledError);
    return zy_const_true;
}
ZY_DEFINE_CONST_FUN_OBJ_1(task_cancel_obj, task_cancel);

// Awaiting a task: from now on its end is waited for.
zy_obj_t task_getiter(zy_obj_t self_in, zy_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    zy_obj_task_t *self = task_self(self_in);
    if (task_is_done(self)) {
        self->state = zy_const_false;
    } else if (self->state == zy_const_true) {
        self->state = task_queue_new();
    } else if (!zy_obj_is_type(self->state, &task_queue_type)) {
        zy_raise_RuntimeError(ZY_MSG(asyncio_cant_wait));
    }
    return self_in;
}

zy_obj_t task_await(zy_obj_t self_in) {
    return task_getiter(self_in, nullptr);
}
ZY_DEFINE_CONST_FUN_OBJ_1(task_await_obj, task_await);

// One resumption of the task that awaits this one.
zy_obj_t task_iternext(zy_obj_t self_in) {
    zy_obj_task_t *self = task_self(self_in);
    if (task_is_done(self)) {
        if (self->data == zy_const_none) {
            return ZY_OBJ_STOP_ITERATION;
        }
        // The result travels as the exception the scheduler stored (StopIteration(value)).
        nlr_raise(self->data);
    }
    if (!zy_obj_is_type(self->state, &task_queue_type)) {
        task_getiter(self_in, nullptr);
    }
    zy_obj_t cur = context_get(ZY_QSTR_cur_task);
    if (!zy_obj_is_type(cur, &task_type)) {
        zy_raise_RuntimeError(ZY_MSG(asyncio_no_current_task));
    }
    zy_obj_task_t *cur_task = task_self(cur);
    task_queue_push_task(queue_self(self->state), cur_task, ticks_now());
    cur_task->data = self_in;
    return zy_const_none;
}

const zy_getiter_iternext_custom_t task_getiter_iternext = {task_getiter, task_iternext};

void task_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    zy_obj_task_t *self = task_self(self_in);
    if (dest[0] == ZY_OBJ_NULL) {
        switch (attr) {
        case ZY_QSTR_coro:
            dest[0] = self->coro;
            break;
        case ZY_QSTR_data:
            dest[0] = self->data;
            break;
        case ZY_QSTR_state:
            dest[0] = self->state;
            break;
        case ZY_QSTR_ph_key:
            dest[0] = self->ph_key;
            break;
        default:
            dest[1] = ZY_OBJ_SENTINEL; // the methods
            break;
        }
    } else if (dest[1] != ZY_OBJ_NULL) {
        if (attr == ZY_QSTR_data) {
            self->data = dest[1];
            dest[0] = ZY_OBJ_NULL;
        } else if (attr == ZY_QSTR_state) {
            self->state = dest[1];
            dest[0] = ZY_OBJ_NULL;
        }
    }
}

const zy_rom_map_elem_t task_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_done), ZY_ROM_PTR(&task_done_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_cancel), ZY_ROM_PTR(&task_cancel_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___await__), ZY_ROM_PTR(&task_await_obj)},
};
ZY_DEFINE_CONST_DICT(task_locals_dict, task_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(task_type, ZY_QSTR_Task, ZY_TYPE_FLAG_ITER_IS_CUSTOM, make_new,
                         task_make_new, attr, task_attr, iter_custom, &task_getiter_iternext,
                         locals_dict, &task_locals_dict);

} // namespace

static const zy_rom_map_elem_t asyncio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR__asyncio)},
    {ZY_ROM_QSTR(ZY_QSTR_TaskQueue), ZY_ROM_PTR(&task_queue_type)},
    {ZY_ROM_QSTR(ZY_QSTR_Task), ZY_ROM_PTR(&task_type)},
};
ZY_DEFINE_CONST_DICT(asyncio_module_globals, asyncio_module_globals_table);
extern const zy_obj_module_t zy_module_asyncio;
const zy_obj_module_t zy_module_asyncio = {{&zy_type_module},
                                           const_cast<zy_obj_dict_t *>(&asyncio_module_globals)};
