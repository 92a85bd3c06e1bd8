// Minimal definitions of the operations declared in py/vm_ops.h. Every one is weak: the modules
// that implement classes, slices and sets supply strong definitions that take their place at
// link time. Until then these operations raise NotImplementedError.

#include "py/runtime.h"
#include "py/vm_ops.h"
#include "supervisor/shared/translate/translate.h"

#define VM_WEAK __attribute__((weak))

ZY_NORETURN static void fallback_unavailable() {
    zy_raise_NotImplementedError(ZY_MSG(vm_operation_not_available));
}

VM_WEAK void zy_load_super_method(qstr attr, zy_obj_t *dest) {
    (void)attr;
    (void)dest;
    fallback_unavailable();
}

VM_WEAK zy_obj_t zy_obj_new_slice(zy_obj_t start, zy_obj_t stop, zy_obj_t step) {
    (void)start;
    (void)stop;
    (void)step;
    fallback_unavailable();
}

VM_WEAK zy_obj_t zy_obj_new_set(size_t n_args, zy_obj_t *items) {
    (void)n_args;
    (void)items;
    fallback_unavailable();
}

VM_WEAK void zy_obj_set_store(zy_obj_t self_in, zy_obj_t item) {
    (void)self_in;
    (void)item;
    fallback_unavailable();
}
