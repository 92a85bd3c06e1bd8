// Generators and coroutines. Calling a generator (or coroutine) function makes an instance
// that holds a whole frame; resuming it runs the interpreter on that frame until the next
// yield, the return or an escaping exception. Instances are their own iterators.
//
// The wrapper types (with the bytecode function's record) get their call slot here: it binds
// the arguments into a new instance's frame and runs nothing yet.

#include "py/bc.h"
#include "py/compile.h"
#include "py/mpprint.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/vm.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// ---- the wrappers: calling makes an instance ----

static zy_obj_t gen_wrap_make_instance(zy_obj_t self_in, const zy_obj_type_t *type, size_t n_args,
                                       size_t n_kw, const zy_obj_t *args) {
    const zy_obj_fun_bc_t *fun = ZY_OBJ_TO_PTR<const zy_obj_fun_bc_t>(self_in);
    const uint8_t *ip = fun->bytecode;
    size_t n_state, n_exc_stack;
    zy_bc_prelude_sig_decode_state(&ip, &n_state, &n_exc_stack);
    size_t size =
        offsetof(zy_obj_gen_instance_t, code_state) + zy_code_state_size(n_state, n_exc_stack);
    zy_obj_gen_instance_t *o =
        static_cast<zy_obj_gen_instance_t *>(zy_obj_malloc_helper(size, type));
    o->pend_exc = zy_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = (uint16_t)n_state;
    o->code_state.old_globals = nullptr;
    zy_setup_code_state(&o->code_state, n_args, n_kw, args);
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_gen_wrap_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    return gen_wrap_make_instance(self_in, &zy_type_gen_instance, n_args, n_kw, args);
}

zy_obj_t zy_obj_coro_wrap_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    return gen_wrap_make_instance(self_in, &zy_type_coro_instance, n_args, n_kw, args);
}

// ---- resuming ----

static inline bool gen_is_instance(zy_obj_t o) {
    return zy_obj_is_exact_type(o, &zy_type_gen_instance) ||
           zy_obj_is_exact_type(o, &zy_type_coro_instance);
}

// Runs the instance from where it stopped, with inject (or null) raised at that point, and
// records the outcome: the yielded value, the return value or the exception in *ret.
static inline zy_vm_return_kind_t gen_run(zy_obj_gen_instance_t *self, zy_obj_t inject,
                                          zy_obj_t *ret) {
    zy_code_state_t *cs = &self->code_state;
    self->pend_exc = ZY_OBJ_NULL; // running
    cs->old_globals = ZY_STATE_THREAD(dict_globals);
    ZY_STATE_THREAD(dict_globals) = cs->fun_bc->context->module.globals;

    zy_vm_return_kind_t kind = zy_execute_bytecode(cs, inject);

    ZY_STATE_THREAD(dict_globals) = cs->old_globals;
    self->pend_exc = zy_const_none;

    switch (kind) {
    case ZY_VM_RETURN_YIELD:
        *ret = *cs->sp;
        *cs->sp = zy_const_none; // the generator holds no reference to what it yielded
        break;
    case ZY_VM_RETURN_NORMAL:
        cs->ip = nullptr;
        *ret = *cs->sp;
        break;
    case ZY_VM_RETURN_EXCEPTION:
    default:
        cs->ip = nullptr;
        *ret = cs->state[0];
        if (zy_obj_exception_match(*ret, &zy_type_StopIteration)) {
            *ret = zy_obj_new_exception_msg(&zy_type_RuntimeError,
                                            ZY_MSG(generator_raised_stopiteration));
        }
        break;
    }
    return kind;
}

zy_vm_return_kind_t zy_obj_gen_resume(zy_obj_t self_in, zy_obj_t send_value, zy_obj_t throw_value,
                                      zy_obj_t *ret) {
    zy_cstack_check_inline();
    zy_assert(gen_is_instance(self_in));
    zy_obj_gen_instance_t *self = ZY_OBJ_TO_PTR<zy_obj_gen_instance_t>(self_in);
    zy_code_state_t *cs = &self->code_state;

    if (cs->ip == nullptr) {
        // Finished: every further resumption ends at once.
        *ret = zy_const_none;
        return ZY_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == ZY_OBJ_NULL) {
        zy_raise_ValueError(ZY_MSG(vm_generator_already_executing));
    }
    // A throw comes with no send value; it counts as None here.
    if (send_value == ZY_OBJ_NULL) {
        send_value = zy_const_none;
    }
    if (cs->sp != &cs->state[0] - 1) {
        // The slot where the last yield left its value receives the sent value.
        *cs->sp = send_value;
    } else if (send_value != zy_const_none) {
        zy_raise_TypeError(ZY_MSG(vm_cant_send_non_none_to_fresh_gen));
    }

    zy_obj_t pend_exc = self->pend_exc;
    return gen_run(self, pend_exc != zy_const_none ? pend_exc : throw_value, ret);
}

zy_vm_return_kind_t zy_obj_gen_resume_next(zy_obj_t self_in, zy_obj_t *ret) {
    zy_cstack_check_inline();
    zy_obj_gen_instance_t *self = ZY_OBJ_TO_PTR<zy_obj_gen_instance_t>(self_in);
    zy_code_state_t *cs = &self->code_state;
    if (cs->ip == nullptr) {
        *ret = zy_const_none;
        return ZY_VM_RETURN_NORMAL;
    }
    zy_obj_t pend_exc = self->pend_exc;
    if (pend_exc == ZY_OBJ_NULL) {
        zy_raise_ValueError(ZY_MSG(vm_generator_already_executing));
    }
    if (cs->sp != &cs->state[0] - 1) {
        *cs->sp = zy_const_none;
    }
    return gen_run(self, pend_exc != zy_const_none ? pend_exc : ZY_OBJ_NULL, ret);
}

// Resumes and turns the outcome into a result: the yielded value, a raise, or on completion
// either StopIteration (methods) or the stop-iteration marker (iteration).
static zy_obj_t gen_resume_and_raise(zy_obj_t self_in, zy_obj_t send_value, zy_obj_t throw_value,
                                     bool raise_stop_iteration) {
    zy_obj_t ret;
    switch (zy_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
    case ZY_VM_RETURN_NORMAL:
        if (raise_stop_iteration) {
            zy_raise_StopIteration(ret == zy_const_none ? ZY_OBJ_NULL : ret);
        }
        ZY_STATE_VM(stop_iteration_arg) = ret == zy_const_none ? ZY_OBJ_NULL : ret;
        return ZY_OBJ_STOP_ITERATION;
    case ZY_VM_RETURN_YIELD:
        return ret;
    case ZY_VM_RETURN_EXCEPTION:
    default:
        nlr_raise(ret);
    }
}

static zy_obj_t gen_instance_iternext(zy_obj_t self_in) {
    zy_obj_t ret;
    switch (zy_obj_gen_resume_next(self_in, &ret)) {
    case ZY_VM_RETURN_YIELD:
        return ret;
    case ZY_VM_RETURN_NORMAL:
        ZY_STATE_VM(stop_iteration_arg) = ret == zy_const_none ? ZY_OBJ_NULL : ret;
        return ZY_OBJ_STOP_ITERATION;
    case ZY_VM_RETURN_EXCEPTION:
    default:
        nlr_raise(ret);
    }
}

// ---- methods ----

static zy_obj_t gen_instance_send(zy_obj_t self_in, zy_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, ZY_OBJ_NULL, true);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(exc) or throw(type, value[, traceback]): the value, when given and not None, is what
// is raised inside the generator.
static zy_obj_t gen_instance_throw(size_t n_args, const zy_obj_t *args) {
    zy_obj_t exc = args[1];
    if (n_args > 2 && args[2] != zy_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], zy_const_none, exc, true);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

// The GeneratorExit that close() throws. A fresh one is taken from the heap so that the
// traceback it collects is reachable by the collector; when the heap has no room, the one
// static instance is re-initialised and used instead.
static zy_obj_exception_t gen_exit_static;

static zy_obj_t gen_exit_instance() {
    zy_obj_exception_t *o =
        static_cast<zy_obj_exception_t *>(m_malloc_maybe(sizeof(zy_obj_exception_t)));
    if (o == nullptr) {
        o = &gen_exit_static;
    }
    o->base.type = &zy_type_GeneratorExit;
    o->args = const_cast<zy_obj_tuple_t *>(&zy_const_empty_tuple_obj);
    o->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
    o->cause = ZY_OBJ_NULL;
    o->context = ZY_OBJ_NULL;
    o->suppress_context = 0;
    o->marked = 0;
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t gen_instance_close(zy_obj_t self_in) {
    zy_obj_t ret;
    switch (zy_obj_gen_resume(self_in, zy_const_none, gen_exit_instance(), &ret)) {
    case ZY_VM_RETURN_YIELD:
        zy_raise_RuntimeError(ZY_MSG(vm_generator_ignored_generatorexit));
    case ZY_VM_RETURN_EXCEPTION:
        if (zy_obj_exception_match(ret, &zy_type_GeneratorExit)) {
            return zy_const_none;
        }
        nlr_raise(ret);
    case ZY_VM_RETURN_NORMAL:
    default:
        return zy_const_none;
    }
}
static ZY_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

// Schedules exc to be raised inside the generator at its next resumption, whatever is sent;
// returns what was scheduled before (None when nothing was).
static zy_obj_t gen_instance_pend_throw(zy_obj_t self_in, zy_obj_t exc) {
    zy_obj_gen_instance_t *self = ZY_OBJ_TO_PTR<zy_obj_gen_instance_t>(self_in);
    if (self->pend_exc == ZY_OBJ_NULL) {
        zy_raise_ValueError(ZY_MSG(vm_generator_already_executing));
    }
    zy_obj_t prev = self->pend_exc;
    self->pend_exc = exc;
    return prev;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static zy_obj_t coro_instance_await(zy_obj_t self_in) {
    return self_in;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static void gen_instance_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_gen_instance_t *self = ZY_OBJ_TO_PTR<zy_obj_gen_instance_t>(self_in);
    const char *fmt = self->base.type == &zy_type_coro_instance ? "<coroutine object '%q' at %p>"
                                                                : "<generator object '%q' at %p>";
    zy_printf(print, fmt, zy_obj_fun_bc_get_name(self->code_state.fun_bc), ZY_OBJ_TO_PTR(self_in));
}

static const zy_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_close), ZY_ROM_PTR(&gen_instance_close_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_send), ZY_ROM_PTR(&gen_instance_send_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_throw), ZY_ROM_PTR(&gen_instance_throw_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pend_throw), ZY_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static ZY_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

static const zy_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_close), ZY_ROM_PTR(&gen_instance_close_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_send), ZY_ROM_PTR(&gen_instance_send_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_throw), ZY_ROM_PTR(&gen_instance_throw_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pend_throw), ZY_ROM_PTR(&gen_instance_pend_throw_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___await__), ZY_ROM_PTR(&coro_instance_await_obj)},
};
static ZY_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_gen_instance, ZY_QSTR_generator, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_instance_print, iternext, gen_instance_iternext, locals_dict,
                         &gen_instance_locals_dict);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_coro_instance, ZY_QSTR_coroutine, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_instance_print, iternext, gen_instance_iternext, locals_dict,
                         &coro_instance_locals_dict);
