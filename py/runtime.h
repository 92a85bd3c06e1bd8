#pragma once
// Runtime operations that the interpreter loop and native code call on objects without knowing
// their types: the start of a run, name lookup, operators with Python's fallback rules, calls
// (including star arguments), attributes with method binding, iteration, unpacking, import
// hooks, pending events and the family of raise helpers. Raising is building an exception
// object and jumping to the newest handler.
//
// Design note. Every operation dispatches through the slots of the operand's type record;
// ZY_OBJ_NULL from a slot means "not supported here" and lets the caller fall back (in-place
// to plain, plain to reflected, `in` to iteration). Method lookup returns (function, self) in
// dest[0..1] without making a bound-method object; only zy_load_attr allocates one.

#include <cstdarg>
#include "py/obj.h"
#include "py/nlr.h"

struct compressed_string;
struct zy_lexer_t;

// How a resumed generator (or anything driven like one) came back. The interpreter's header
// declares the same enum; whichever is read first defines it.
#ifndef ZY_VM_RETURN_KIND_DEFINED
#define ZY_VM_RETURN_KIND_DEFINED 1
enum zy_vm_return_kind_t {
    ZY_VM_RETURN_NORMAL = 0,
    ZY_VM_RETURN_YIELD = 1,
    ZY_VM_RETURN_EXCEPTION = 2,
};
#endif

// Modes of zy_handle_pending.
#ifndef ZY_HANDLE_PENDING_DEFINED
#define ZY_HANDLE_PENDING_DEFINED 1
enum zy_handle_pending_behaviour_t {
    ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 0,
    ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    ZY_HANDLE_PENDING_CALLBACKS_ONLY = 2,
};
#endif

void zy_init();
void zy_deinit();

// ---- names ----

ZY_NOINLINE zy_obj_t zy_load_name(qstr qst);
zy_obj_t zy_load_global(qstr qst);
// Forgets every remembered global-name lookup (when the map-change epoch wraps).
void zy_load_global_cache_clear();
ZY_NOINLINE zy_obj_t zy_load_build_class();
ZY_NOINLINE void zy_store_name(qstr qst, zy_obj_t obj);
void zy_store_global(qstr qst, zy_obj_t obj);
ZY_NOINLINE void zy_delete_name(qstr qst);
ZY_NOINLINE void zy_delete_global(qstr qst);

// Current scope dictionaries (thread group of the state record).
zy_obj_dict_t *zy_locals_get();
void zy_locals_set(zy_obj_dict_t *d);
zy_obj_dict_t *zy_globals_get();
void zy_globals_set(zy_obj_dict_t *d);

// ---- operators ----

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

// ---- calls ----

// A flat argument array built for a call: n_args positionals then n_kw key/value pairs.
struct zy_call_args_t {
    zy_obj_t fun;
    size_t n_args;
    size_t n_kw;
    size_t n_alloc;
    zy_obj_t *args;
};

zy_obj_t zy_call_function_0(zy_obj_t fun);
zy_obj_t zy_call_function_1(zy_obj_t fun, zy_obj_t arg);
zy_obj_t zy_call_function_2(zy_obj_t fun, zy_obj_t arg1, zy_obj_t arg2);
zy_obj_t zy_call_function_n_kw(zy_obj_t fun, size_t n_args, size_t n_kw, const zy_obj_t *args);
// args[0] = function, args[1] = self or NULL, then the arguments.
zy_obj_t zy_call_method_n_kw(size_t n_args, size_t n_kw, const zy_obj_t *args);
// Star and double-star calls: see zy_call_prepare_args_n_kw_var for the layout of args.
ZY_NOINLINE zy_obj_t zy_call_method_n_kw_var(bool have_self, size_t n_args_n_kw,
                                             const zy_obj_t *args);
// Builds the flat array (on the Python stack) for zy_call_method_n_kw_var; the caller frees
// out_args->args with zy_pystack_free after the call.
void zy_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const zy_obj_t *args,
                                   zy_call_args_t *out_args);
// Calls fun(arg) inside a handler: an exception is printed with its traceback to the
// platform print channel and swallowed (NULL is returned then).
zy_obj_t zy_call_function_1_protected(zy_obj_t fun, zy_obj_t arg);

// Jump-callback records: restore the scope pointers, or call func(arg), when an exception
// unwinds past the frame that pushed them.
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    zy_obj_dict_t *globals;
    zy_obj_dict_t *locals;
};
struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
};
void zy_globals_locals_set_from_nlr_jump_callback(void *ctx);
void zy_call_function_1_from_nlr_jump_callback(void *ctx);

// A built-in method wrapped so that the first argument must be of the owning native type
// (what `str.upper` gives when looked up on the type itself).
struct zy_obj_checked_fun_t {
    zy_obj_base_t base;
    const zy_obj_type_t *type;
    zy_obj_t fun;
};
extern const zy_obj_type_t zy_type_checked_fun;

// ---- attributes ----

zy_obj_t zy_load_attr(zy_obj_t base, qstr attr);
void zy_load_method(zy_obj_t base, qstr attr, zy_obj_t *dest);
void zy_load_method_maybe(zy_obj_t base, qstr attr, zy_obj_t *dest);
void zy_load_method_protected(zy_obj_t obj, qstr attr, zy_obj_t *dest, bool catch_all_exc);
void zy_convert_member_lookup(zy_obj_t self, const zy_obj_type_t *type, zy_obj_t member,
                              zy_obj_t *dest);
// val NULL deletes the attribute.
void zy_store_attr(zy_obj_t base, qstr attr, zy_obj_t val);

// ---- iteration and unpacking ----

zy_obj_t zy_getiter(zy_obj_t o, zy_obj_iter_buf_t *iter_buf);
zy_obj_t zy_iternext(zy_obj_t o);
zy_obj_t zy_iternext_allow_raise(zy_obj_t o);
zy_vm_return_kind_t zy_resume(zy_obj_t self_in, zy_obj_t send_value, zy_obj_t throw_value,
                              zy_obj_t *ret_val);
// Items are stored last value first (items[0] is the last), as the interpreter pushes them.
ZY_NOINLINE void zy_unpack_sequence(zy_obj_t seq, size_t num, zy_obj_t *items);
ZY_NOINLINE void zy_unpack_ex(zy_obj_t seq, size_t num_in, zy_obj_t *items);

// ---- import hooks ----

ZY_NOINLINE zy_obj_t zy_import_name(qstr name, zy_obj_t fromlist, zy_obj_t level);
ZY_NOINLINE zy_obj_t zy_import_from(zy_obj_t module, qstr name);
ZY_NOINLINE void zy_import_all(zy_obj_t module);

// ---- compile and run ----

// Parses (kind: 0 single/interactive, 1 file, 2 eval) and compiles lex with globals/locals
// installed; runs the module function when globals is non-NULL and returns its result,
// otherwise returns the function. The scope pointers are restored on every path.
zy_obj_t zy_parse_compile_execute(zy_lexer_t *lex, unsigned input_kind, zy_obj_dict_t *globals,
                                  zy_obj_dict_t *locals);

// Native part of an instance of a Python subclass of a built-in type, or the object itself.
zy_obj_t zy_obj_cast_to_native_base(zy_obj_t self_in, const zy_obj_type_t *native_type);

// ---- pending events and the machine-stack guard ----

// Callable from interrupt context: plants the pre-built KeyboardInterrupt as pending.
void zy_sched_keyboard_interrupt();
ZY_NOINLINE void zy_handle_pending(zy_handle_pending_behaviour_t behavior);
void zy_event_handle_nowait();
void zy_event_wait_ms(zy_uint_t timeout_ms);
void zy_event_wait_indefinite();
// -1 disables the interrupt character.
void zy_hal_set_interrupt_char(int c);
// True while an exception (keyboard interrupt) is pending.
bool zy_hal_is_interrupted();

// Raises RuntimeError when the machine stack is nearly used up.
void zy_cstack_check();
void zy_stack_ctrl_init();
void zy_stack_set_top(void *top);
void zy_stack_set_limit(size_t limit);

// ---- the builtins module ----

// Error codes of the errno module.
enum : int {
    ZY_EPERM = 1,
    ZY_ENOENT = 2,
    ZY_EIO = 5,
    ZY_EBADF = 9,
    ZY_EAGAIN = 11,
    ZY_ENOMEM = 12,
    ZY_EACCES = 13,
    ZY_EBUSY = 16,
    ZY_EEXIST = 17,
    ZY_ENODEV = 19,
    ZY_EISDIR = 21,
    ZY_EINVAL = 22,
    ZY_ENOSPC = 28,
    ZY_EROFS = 30,
    ZY_EOPNOTSUPP = 95,
    ZY_ECONNRESET = 104,
    ZY_ENOBUFS = 105,
    ZY_ECONNREFUSED = 111,
    ZY_EADDRINUSE = 112,
    ZY_ECONNABORTED = 113,
    ZY_ETIMEDOUT = 116,
    ZY_EHOSTUNREACH = 118,
    ZY_EINPROGRESS = 119,
    ZY_EALREADY = 120,
    ZY_ENOTCONN = 128,
};

struct zy_obj_module_t;
extern const zy_obj_type_t zy_type_module;
extern const zy_obj_module_t zy_module_builtins;
extern const zy_obj_module_t zy_module_traceback;
extern const zy_obj_dict_t zy_module_builtins_globals;
extern const zy_obj_fun_builtin_var_t zy_builtin_compile_obj;
extern const zy_obj_fun_builtin_var_t zy_builtin_eval_obj;
extern const zy_obj_fun_builtin_var_t zy_builtin_exec_obj;
extern const zy_obj_fun_builtin_var_t zy_builtin___build_class___obj;
extern const zy_obj_fun_builtin_var_t zy_builtin___import___obj;
extern const zy_obj_fun_builtin_fixed_t zy_builtin_next_obj;
extern const zy_obj_fun_builtin_fixed_t zy_builtin___repl_print___obj;
extern const zy_obj_dict_t zy_errorcode_dict;
// Name of an error code as the errno module has it ("ENOENT"), or 0 when unknown.
qstr zy_errno_to_str(zy_obj_t errno_val);
// Descriptive text of an error code into buf (or its symbolic name), or NULL for nothing.
const char *zy_common_errno_to_str(zy_obj_t errno_val, char *buf, size_t len);
// The default import routine (the module search lives with the import machinery).
zy_obj_t zy_builtin___import___default(size_t n_args, const zy_obj_t *args);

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
#define ZY_EXCEPTION_TYPES(X)                                                                      \
    X(BaseException, nullptr)                                                                      \
    X(Exception, BaseException)                                                                    \
    X(ArithmeticError, Exception)                                                                  \
    X(OverflowError, ArithmeticError)                                                              \
    X(ZeroDivisionError, ArithmeticError)                                                          \
    X(AssertionError, Exception)                                                                   \
    X(AttributeError, Exception)                                                                   \
    X(EOFError, Exception)                                                                         \
    X(ImportError, Exception)                                                                      \
    X(MemoryError, Exception)                                                                      \
    X(NameError, Exception)                                                                        \
    X(StopAsyncIteration, Exception)                                                               \
    X(StopIteration, Exception)                                                                    \
    X(TypeError, Exception)                                                                        \
    X(LookupError, Exception)                                                                      \
    X(IndexError, LookupError)                                                                     \
    X(KeyError, LookupError)                                                                       \
    X(OSError, Exception)                                                                          \
    X(ConnectionError, OSError)                                                                    \
    X(BrokenPipeError, ConnectionError)                                                            \
    X(TimeoutError, OSError)                                                                       \
    X(RuntimeError, Exception)                                                                     \
    X(NotImplementedError, RuntimeError)                                                           \
    X(SyntaxError, Exception)                                                                      \
    X(IndentationError, SyntaxError)                                                               \
    X(ValueError, Exception)                                                                       \
    X(UnicodeError, ValueError)                                                                    \
    X(Warning, Exception)                                                                          \
    X(FutureWarning, Warning)                                                                      \
    X(GeneratorExit, BaseException)                                                                \
    X(KeyboardInterrupt, BaseException)                                                            \
    X(ReloadException, BaseException)                                                              \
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
zy_obj_t zy_obj_new_exception_msg_varg(const zy_obj_type_t *exc_type, const compressed_string *fmt,
                                       ...);
zy_obj_t zy_obj_new_exception_msg_vlist(const zy_obj_type_t *exc_type, const compressed_string *fmt,
                                        va_list args);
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
void zy_obj_exception_get_traceback(zy_obj_t self_in, size_t *n, size_t **values);
void zy_obj_exception_initialize0(zy_obj_exception_t *o, const zy_obj_type_t *type);
extern const zy_obj_type_t zy_type_traceback;

// An exception class is called with no arguments; a non-exception gives a TypeError object.
zy_obj_t zy_make_raise_obj(zy_obj_t o);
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
ZY_NORETURN void zy_raise_OSError_errno_str(int errno_, zy_obj_t errno_str);
ZY_NORETURN void zy_raise_StopIteration(zy_obj_t arg);
ZY_NORETURN void zy_raise_ZeroDivisionError();
ZY_NORETURN void zy_raise_TypeError_int_conversion(zy_obj_t arg);
ZY_NORETURN void zy_raise_recursion_depth();
