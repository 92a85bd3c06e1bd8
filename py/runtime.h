#pragma once
// Runtime operations that native code calls on objects without knowing their types: operators,
// calls, attribute lookup, and the family of raise helpers. Raising is building an exception
// object and jumping to the newest handler.

#include <cstdarg>
#include "py/obj.h"
#include "py/nlr.h"

struct compressed_string;

void zy_init();
void zy_deinit();

zy_obj_t zy_unary_op(zy_unary_op_t op, zy_obj_t arg);
zy_obj_t zy_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs);

// Special-method names (qstr numbers, all in the static pool) per operation code.
extern const uint8_t zy_unary_op_method_name[ZY_UNARY_OP_NUM_RUNTIME];
extern const uint8_t zy_binary_op_method_name[ZY_BINARY_OP_NOT_IN];

// Generic subscript wrappers shared by method tables: __getitem__, __setitem__, __delitem__.
extern const zy_obj_fun_builtin_fixed_t zy_op_getitem_obj;
extern const zy_obj_fun_builtin_fixed_t zy_op_setitem_obj;
extern const zy_obj_fun_builtin_fixed_t zy_op_delitem_obj;

zy_obj_t zy_obj_new_bound_meth(zy_obj_t meth, zy_obj_t self);
// str or bytes object: one whose type's binary op is the string binary op.
bool zy_obj_is_str_or_bytes(zy_obj_t o);

zy_obj_t zy_call_function_0(zy_obj_t fun);
zy_obj_t zy_call_function_1(zy_obj_t fun, zy_obj_t arg);
zy_obj_t zy_call_function_2(zy_obj_t fun, zy_obj_t arg1, zy_obj_t arg2);
zy_obj_t zy_call_function_n_kw(zy_obj_t fun, size_t n_args, size_t n_kw, const zy_obj_t *args);
zy_obj_t zy_call_method_n_kw(size_t n_args, size_t n_kw, const zy_obj_t *args);
zy_obj_t zy_call_function_1_protected(zy_obj_t fun, zy_obj_t arg);

zy_obj_t zy_load_attr(zy_obj_t base, qstr attr);
void zy_load_method(zy_obj_t base, qstr attr, zy_obj_t *dest);
void zy_load_method_maybe(zy_obj_t base, qstr attr, zy_obj_t *dest);
void zy_convert_member_lookup(zy_obj_t self, const zy_obj_type_t *type, zy_obj_t member,
                              zy_obj_t *dest);
void zy_store_attr(zy_obj_t base, qstr attr, zy_obj_t val);

zy_obj_t zy_getiter(zy_obj_t o, zy_obj_iter_buf_t *iter_buf);
zy_obj_t zy_iternext(zy_obj_t o);
zy_obj_t zy_iternext_allow_raise(zy_obj_t o);

// Native part of an instance of a Python subclass of a built-in type, or the object itself.
zy_obj_t zy_obj_cast_to_native_base(zy_obj_t self_in, const zy_obj_type_t *native_type);

// Machine-stack guard: raises RuntimeError when the stack is nearly used up.
void zy_cstack_check();
void zy_stack_ctrl_init();
void zy_stack_set_top(void *top);
void zy_stack_set_limit(size_t limit);
// True while an exception (keyboard interrupt) is pending.
bool zy_hal_is_interrupted();

// ---- exceptions ----

struct zy_obj_traceback_t {
    zy_obj_base_t base;
    uint16_t alloc;
    uint16_t len;
    size_t *data;
};

struct zy_obj_exception_t {
    zy_obj_base_t base;
    zy_obj_tuple_t *args;
    zy_obj_traceback_t *traceback;
    zy_obj_t cause;
    zy_obj_t context;
    uint8_t suppress_context;
    uint8_t marked;
};
static_assert(sizeof(zy_obj_exception_t) == 6 * sizeof(zy_obj_t));

// The built-in exception family, in one table. Its names are pasted together, so they are
// listed here for the interned-string generator:
// ZY_QSTR_BaseException ZY_QSTR_Exception ZY_QSTR_ArithmeticError ZY_QSTR_OverflowError
// ZY_QSTR_ZeroDivisionError ZY_QSTR_AssertionError ZY_QSTR_AttributeError ZY_QSTR_EOFError
// ZY_QSTR_ImportError ZY_QSTR_MemoryError ZY_QSTR_NameError ZY_QSTR_StopAsyncIteration
// ZY_QSTR_StopIteration ZY_QSTR_TypeError ZY_QSTR_LookupError ZY_QSTR_IndexError ZY_QSTR_KeyError
// ZY_QSTR_OSError ZY_QSTR_ConnectionError ZY_QSTR_BrokenPipeError ZY_QSTR_TimeoutError
// ZY_QSTR_RuntimeError ZY_QSTR_NotImplementedError ZY_QSTR_SyntaxError ZY_QSTR_IndentationError
// ZY_QSTR_ValueError ZY_QSTR_UnicodeError ZY_QSTR_Warning ZY_QSTR_FutureWarning
// ZY_QSTR_GeneratorExit ZY_QSTR_KeyboardInterrupt ZY_QSTR_ReloadException ZY_QSTR_SystemExit
#define ZY_EXCEPTION_TYPES(X)                                                                    \
    X(BaseException, nullptr)                                                                     \
    X(Exception, BaseException)                                                                   \
    X(ArithmeticError, Exception)                                                                 \
    X(OverflowError, ArithmeticError)                                                             \
    X(ZeroDivisionError, ArithmeticError)                                                         \
    X(AssertionError, Exception)                                                                  \
    X(AttributeError, Exception)                                                                  \
    X(EOFError, Exception)                                                                        \
    X(ImportError, Exception)                                                                     \
    X(MemoryError, Exception)                                                                     \
    X(NameError, Exception)                                                                       \
    X(StopAsyncIteration, Exception)                                                              \
    X(StopIteration, Exception)                                                                   \
    X(TypeError, Exception)                                                                       \
    X(LookupError, Exception)                                                                     \
    X(IndexError, LookupError)                                                                    \
    X(KeyError, LookupError)                                                                      \
    X(OSError, Exception)                                                                         \
    X(ConnectionError, OSError)                                                                   \
    X(BrokenPipeError, ConnectionError)                                                           \
    X(TimeoutError, OSError)                                                                      \
    X(RuntimeError, Exception)                                                                    \
    X(NotImplementedError, RuntimeError)                                                          \
    X(SyntaxError, Exception)                                                                     \
    X(IndentationError, SyntaxError)                                                              \
    X(ValueError, Exception)                                                                      \
    X(UnicodeError, ValueError)                                                                   \
    X(Warning, Exception)                                                                         \
    X(FutureWarning, Warning)                                                                     \
    X(GeneratorExit, BaseException)                                                               \
    X(KeyboardInterrupt, BaseException)                                                           \
    X(ReloadException, BaseException)                                                             \
    X(SystemExit, BaseException)

#define ZY_DECLARE_EXC_TYPE(name, parent) extern const zy_obj_type_t zy_type_##name;
ZY_EXCEPTION_TYPES(ZY_DECLARE_EXC_TYPE)
#undef ZY_DECLARE_EXC_TYPE

extern const zy_obj_traceback_t zy_const_empty_traceback_obj;

zy_obj_t zy_obj_exception_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args);
zy_obj_t zy_obj_new_exception(const zy_obj_type_t *exc_type);
zy_obj_t zy_obj_new_exception_arg1(const zy_obj_type_t *exc_type, zy_obj_t arg);
zy_obj_t zy_obj_new_exception_args(const zy_obj_type_t *exc_type, size_t n_args,
                                   const zy_obj_t *args);
zy_obj_t zy_obj_new_exception_msg(const zy_obj_type_t *exc_type, const compressed_string *msg);
zy_obj_t zy_obj_new_exception_msg_varg(const zy_obj_type_t *exc_type,
                                       const compressed_string *fmt, ...);
zy_obj_t zy_obj_new_exception_msg_vlist(const zy_obj_type_t *exc_type,
                                        const compressed_string *fmt, va_list args);
bool zy_obj_is_exception_type(zy_obj_t self_in);
bool zy_obj_is_native_exception_instance(zy_obj_t self_in);
bool zy_obj_is_exception_instance(zy_obj_t self_in);
zy_obj_exception_t *zy_obj_exception_get_native(zy_obj_t self_in);
bool zy_obj_exception_match(zy_obj_t exc, const zy_obj_type_t *exc_type);
zy_obj_t zy_obj_exception_get_value(zy_obj_t self_in);
void zy_obj_exception_clear_traceback(zy_obj_t self_in);
void zy_obj_exception_add_traceback(zy_obj_t self_in, qstr file, size_t line, qstr block);
bool zy_obj_is_subclass_fast(zy_obj_t object, zy_obj_t classinfo);
void zy_obj_print_exception_with_limit(const zy_print_t *print, zy_obj_t exc, zy_int_t limit);
// Short text of an errno value (as the errno module names it), or NULL when unknown.
const char *zy_errno_to_str(zy_int_t code);

ZY_NORETURN void zy_raise_msg(const zy_obj_type_t *exc_type, const compressed_string *msg);
ZY_NORETURN void zy_raise_msg_varg(const zy_obj_type_t *exc_type, const compressed_string *fmt,
                                   ...);
ZY_NORETURN void zy_raise_msg_vlist(const zy_obj_type_t *exc_type, const compressed_string *fmt,
                                    va_list args);
ZY_NORETURN void zy_raise_ValueError(const compressed_string *msg);
ZY_NORETURN void zy_raise_ValueError_varg(const compressed_string *fmt, ...);
ZY_NORETURN void zy_raise_TypeError(const compressed_string *msg);
ZY_NORETURN void zy_raise_TypeError_varg(const compressed_string *fmt, ...);
ZY_NORETURN void zy_raise_AttributeError(const compressed_string *msg);
ZY_NORETURN void zy_raise_AttributeError_varg(const compressed_string *fmt, ...);
ZY_NORETURN void zy_raise_RuntimeError(const compressed_string *msg);
ZY_NORETURN void zy_raise_RuntimeError_varg(const compressed_string *fmt, ...);
ZY_NORETURN void zy_raise_IndexError(const compressed_string *msg);
ZY_NORETURN void zy_raise_IndexError_varg(const compressed_string *fmt, ...);
ZY_NORETURN void zy_raise_NotImplementedError(const compressed_string *msg);
ZY_NORETURN void zy_raise_NotImplementedError_varg(const compressed_string *fmt, ...);
ZY_NORETURN void zy_raise_type_arg(const zy_obj_type_t *exc_type, zy_obj_t arg);
ZY_NORETURN void zy_raise_OSError(int errno_);
ZY_NORETURN void zy_raise_StopIteration(zy_obj_t arg);
ZY_NORETURN void zy_raise_ZeroDivisionError();
ZY_NORETURN void zy_raise_TypeError_int_conversion(zy_obj_t arg);
ZY_NORETURN void zy_raise_recursion_depth();
