// Exceptions: the built-in family, construction that never raises MemoryError itself (falling
// back to the emergency objects in the state record), attributes, tracebacks and printing.

#include "py/runtime.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// Builds, inspects and prints exception objects. The built-in types share one constructor, and its
// address is how the other functions recognise a native record; an instance of a Python subclass
// is first reduced to its native part by zy_obj_exception_get_native. An exception with a message
// goes from format to heap string to a one-item args tuple, and loses the parts for which memory
// runs out. Tracebacks grow by three words per entry (file, line, block), and print_with_limit
// reads them back after following the chain of causes and contexts.
static_assert(sizeof(zy_state_emergency_exc_t) >= sizeof(zy_obj_exception_t));
// When allocation fails, the emergency records are used as if they were the real objects, so each
// must be at least as large as the type laid over it.
static_assert(sizeof(zy_state_emergency_tb_t) >= sizeof(zy_obj_traceback_t));

static void traceback_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<%q object at %p>", (qstr)ZY_QSTR_traceback, ZY_OBJ_TO_PTR(o_in));
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_traceback, ZY_QSTR_traceback, ZY_TYPE_FLAG_NONE, print,
                         traceback_print);

// Shared by exceptions that have no traceback yet. It is const, so code that adds entries must
// recognise it by address and put a fresh record in its place first, as
// zy_obj_exception_add_traceback does.
const zy_obj_traceback_t zy_const_empty_traceback_obj = {{&zy_type_traceback}, 0, 0, nullptr};

// ---- classification ----

bool zy_obj_is_native_exception_instance(zy_obj_t self_in) {
    if (!zy_obj_is_obj(self_in)) {
        return false;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(self_in)->type;
    return ZY_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           ZY_OBJ_TYPE_GET_SLOT(type, make_new) == zy_obj_exception_make_new;
}

bool zy_obj_is_exception_type(zy_obj_t self_in) {
    if (!zy_obj_is_exact_type(self_in, &zy_type_type)) {
        return false;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<const zy_obj_type_t>(self_in);
    // The constructor test settles the built-in types without a walk up the parents. A class
    // written in Python has a different make_new and is decided by the subclass test below.
    if (ZY_OBJ_TYPE_HAS_SLOT(type, make_new) &&
        ZY_OBJ_TYPE_GET_SLOT(type, make_new) == zy_obj_exception_make_new) {
        return true;
    }
    return zy_obj_is_subclass_fast(self_in, ZY_OBJ_FROM_PTR(&zy_type_BaseException));
}

// For an instance of a Python class, a fitting class is not enough: the native part must be an
// exception record too, because zy_obj_exception_get_native goes on to hand out that part.
bool zy_obj_is_exception_instance(zy_obj_t self_in) {
    return zy_obj_is_native_exception_instance(self_in) ||
           (zy_obj_is_obj(self_in) &&
            zy_obj_is_exception_type(ZY_OBJ_FROM_PTR(zy_obj_get_type(self_in))) &&
            zy_obj_is_native_exception_instance(
                zy_obj_cast_to_native_base(self_in, &zy_type_BaseException)));
}

// The argument must already be known to be an exception instance; this is asserted, not reported
// as a Python error. The result points at the record inside the instance, so changes made through
// it belong to the instance.
zy_obj_exception_t *zy_obj_exception_get_native(zy_obj_t self_in) {
    zy_assert(zy_obj_is_exception_instance(self_in));
    if (zy_obj_is_native_exception_instance(self_in)) {
        return ZY_OBJ_TO_PTR<zy_obj_exception_t>(self_in);
    }
    return ZY_OBJ_TO_PTR<zy_obj_exception_t>(
        zy_obj_cast_to_native_base(self_in, &zy_type_BaseException));
}

// exc may be an instance or a class. An instance is replaced by its type, and a class goes into
// the subclass test as it is.
bool zy_obj_exception_match(zy_obj_t exc, const zy_obj_type_t *exc_type) {
    if (zy_obj_is_exception_instance(exc)) {
        exc = ZY_OBJ_FROM_PTR(zy_obj_get_type(exc));
    }
    return zy_obj_is_subclass_fast(exc, ZY_OBJ_FROM_PTR(exc_type));
}

// ---- construction ----

zy_obj_t zy_obj_exception_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 0, ZY_OBJ_FUN_ARGS_MAX, false);
    zy_obj_exception_t *o =
        static_cast<zy_obj_exception_t *>(m_malloc_maybe(sizeof(zy_obj_exception_t)));
    // There is one emergency record in the VM state, so the next exception that needs it
    // overwrites the previous one. The memset removes what that one left behind.
    if (o == nullptr) {
        o = reinterpret_cast<zy_obj_exception_t *>(&ZY_STATE_VM(zy_emergency_exception_obj));
        memset(o, 0, sizeof(*o));
    }
    o->base.type = type;
    o->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
    o->cause = ZY_OBJ_NULL;
    o->context = ZY_OBJ_NULL;
    o->suppress_context = 0;
    o->marked = 0;
    zy_obj_tuple_t *tuple = nullptr;
    if (n_args > 0) {
        tuple = static_cast<zy_obj_tuple_t *>(
            m_malloc_maybe(sizeof(zy_obj_tuple_t) + n_args * sizeof(zy_obj_t)));
    }
    // Reached with no arguments and also when the tuple could not be allocated. In the second case
    // the exception keeps its type and loses its arguments.
    if (tuple == nullptr) {
        o->args = const_cast<zy_obj_tuple_t *>(&zy_const_empty_tuple_obj);
    } else {
        tuple->base.type = &zy_type_tuple;
        tuple->len = n_args;
        // The arguments are copied, so callers may pass a short-lived array;
        // zy_obj_new_exception_arg1 passes the address of its own parameter.
        memcpy(tuple->items, args, n_args * sizeof(zy_obj_t));
        o->args = tuple;
    }
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_exception(const zy_obj_type_t *exc_type) {
    return zy_obj_new_exception_args(exc_type, 0, nullptr);
}

zy_obj_t zy_obj_new_exception_arg1(const zy_obj_type_t *exc_type, zy_obj_t arg) {
    return zy_obj_new_exception_args(exc_type, 1, &arg);
}

zy_obj_t zy_obj_new_exception_args(const zy_obj_type_t *exc_type, size_t n_args,
                                   const zy_obj_t *args) {
    // Meant for the built-in types only; a class written in Python has to be called to make an
    // instance.
    zy_assert(ZY_OBJ_TYPE_GET_SLOT(exc_type, make_new) == zy_obj_exception_make_new);
    return zy_obj_exception_make_new(exc_type, n_args, 0, args);
}

// msg is handled as a format without arguments, so a percent sign in it acts as a directive.
zy_obj_t zy_obj_new_exception_msg(const zy_obj_type_t *exc_type, const compressed_string *msg) {
    return zy_obj_new_exception_msg_varg(exc_type, msg);
}

zy_obj_t zy_obj_new_exception_msg_varg(const zy_obj_type_t *exc_type, const compressed_string *fmt,
                                       ...) {
    va_list args;
    va_start(args, fmt);
    zy_obj_t exc = zy_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

// A printer into a heap buffer that grows while the heap allows and then truncates.
struct exc_msg_printer_t {
    char *buf;
    size_t alloc;
    size_t len;
};

static void exc_msg_print_strn(void *data, const char *str, size_t len) {
    exc_msg_printer_t *p = static_cast<exc_msg_printer_t *>(data);
    // Room is needed for the text plus one byte for the terminator. With alloc 20 and len 15, ten
    // more characters need 26, so the buffer is asked to grow to 20 + 10 + 16 = 46, which leaves
    // slack for later pieces.
    if (p->len + len + 1 > p->alloc) {
        size_t want = p->alloc + len + 16;
        char *grown = static_cast<char *>(m_realloc_maybe(p->buf, want, true));
        if (grown != nullptr) {
            p->buf = grown;
            p->alloc = want;
        } else {
            // The heap refused, so the piece is cut to what still fits. In the same example 20 -
            // 15 - 1 = 4 characters are copied and the last byte stays free for the terminator.
            len = p->alloc - p->len - 1;
        }
    }
    memcpy(p->buf + p->len, str, len);
    p->len += len;
}

zy_obj_t zy_obj_new_exception_msg_vlist(const zy_obj_type_t *exc_type, const compressed_string *fmt,
                                        va_list args) {
    zy_assert(fmt != nullptr);
    // Without a usable heap no text can be built, so the exception is made with its type alone.
    // The same happens below when the string object cannot be allocated.
    if (!gc_alloc_possible()) {
        return zy_obj_new_exception(exc_type);
    }
    zy_obj_str_t *o_str = static_cast<zy_obj_str_t *>(m_malloc_maybe(sizeof(zy_obj_str_t)));
    if (o_str == nullptr) {
        return zy_obj_new_exception(exc_type);
    }
    exc_msg_printer_t printer;
    // The length of the decompressed format is a first estimate. Expanded arguments may need more,
    // and the printer then grows the buffer.
    printer.alloc = decompress_length(fmt);
    printer.buf = static_cast<char *>(m_malloc_maybe(printer.alloc));
    printer.len = 0;
    // The string object exists but its text buffer does not, so the message becomes an empty
    // string and args still has one item.
    if (printer.buf == nullptr) {
        o_str->base.type = &zy_type_str;
        o_str->data = reinterpret_cast<const uint8_t *>("");
        o_str->len = 0;
        o_str->hash = qstr_compute_hash(o_str->data, 0);
    } else {
        zy_print_t print = {&printer, exc_msg_print_strn};
        va_list copy;
        // The formatter consumes the copy, which leaves args as the caller passed it.
        va_copy(copy, args);
        zy_vcprintf(&print, fmt, copy);
        va_end(copy);
        // Fits without a test, because exc_msg_print_strn keeps one byte free.
        printer.buf[printer.len] = '\0';
        o_str->base.type = &zy_type_str;
        o_str->data = reinterpret_cast<const uint8_t *>(printer.buf);
        o_str->len = printer.len;
        o_str->hash = qstr_compute_hash(o_str->data, o_str->len);
    }
    zy_obj_t arg = ZY_OBJ_FROM_PTR(o_str);
    return zy_obj_new_exception_args(exc_type, 1, &arg);
}

// ---- access ----

zy_obj_t zy_obj_exception_get_value(zy_obj_t self_in) {
    zy_obj_exception_t *self = zy_obj_exception_get_native(self_in);
    return self->args->len == 0 ? zy_const_none : self->args->items[0];
}

// Prepares a record whose storage the caller provides. It sets the same starting state as the
// constructor without arguments and allocates nothing.
void zy_obj_exception_initialize0(zy_obj_exception_t *o, const zy_obj_type_t *type) {
    o->base.type = type;
    o->args = const_cast<zy_obj_tuple_t *>(&zy_const_empty_tuple_obj);
    o->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
    o->cause = ZY_OBJ_NULL;
    o->context = ZY_OBJ_NULL;
    o->suppress_context = 0;
    o->marked = 0;
}

// The count is in words, not entries: two entries give 6. The array returned is the traceback's
// own storage and not a copy.
void zy_obj_exception_get_traceback(zy_obj_t self_in, size_t *n, size_t **values) {
    zy_obj_exception_t *self = zy_obj_exception_get_native(self_in);
    if (self->traceback == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

// Resets more than its traceback: cause, context and both flags go too, so the exception no longer
// leads to others when printed. The old traceback record is dropped and not emptied, since Python
// code may still hold it.
void zy_obj_exception_clear_traceback(zy_obj_t self_in) {
    zy_obj_exception_t *self = zy_obj_exception_get_native(self_in);
    self->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
    self->cause = ZY_OBJ_NULL;
    self->context = ZY_OBJ_NULL;
    self->suppress_context = 0;
    self->marked = 0;
}

void zy_obj_exception_add_traceback(zy_obj_t self_in, qstr file, size_t line, qstr block) {
    zy_obj_exception_t *self = zy_obj_exception_get_native(self_in);
    // The shared empty record cannot be written to, so the first entry gives the exception a
    // record of its own, or the emergency one when the heap is full. It starts without storage,
    // which is requested separately below.
    if (self->traceback == nullptr || self->traceback == &zy_const_empty_traceback_obj) {
        zy_obj_traceback_t *tb =
            static_cast<zy_obj_traceback_t *>(m_malloc_maybe(sizeof(zy_obj_traceback_t)));
        if (tb == nullptr) {
            tb = reinterpret_cast<zy_obj_traceback_t *>(&ZY_STATE_VM(zy_emergency_traceback_obj));
        }
        tb->base.type = &zy_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    zy_obj_traceback_t *tb = self->traceback;
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(m_malloc_maybe(3 * sizeof(size_t)));
        // The entry is lost, but the traceback stays valid with length 0, and a later call tries
        // the allocation again.
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
    } else if (tb->len + 3 > tb->alloc) {
        // Grows by one entry at a time: 3, 6, 9 words. If that fails, the new entry is dropped and
        // the earlier ones remain, so len stays the multiple of three that print_with_limit
        // asserts.
        size_t *grown = static_cast<size_t *>(
            m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        if (grown == nullptr) {
            return;
        }
        tb->data = grown;
        tb->alloc += 3;
    }
    tb->data[tb->len++] = file;
    tb->data[tb->len++] = line;
    tb->data[tb->len++] = block;
}

// ---- printing ----

static void print_message_part(const zy_print_t *print, const zy_obj_exception_t *o) {
    size_t n = o->args->len;
    if (n == 0) {
        return;
    }
    // An exact OSError with one or two arguments and a numeric first one gets its error text:
    // OSError(2, "x") prints [Errno 2], the text, a colon and x. If the number has no text, the
    // general form below is used.
    if (o->base.type == &zy_type_OSError && n <= 2 && zy_obj_is_small_int(o->args->items[0])) {
        char buf[40];
        const char *text = zy_common_errno_to_str(o->args->items[0], buf, sizeof(buf));
        if (text != nullptr) {
            zy_printf(print, "[Errno %d] %s", (int)ZY_OBJ_SMALL_INT_VALUE(o->args->items[0]), text);
            if (n == 2) {
                zy_print_str(print, ": ");
                zy_obj_print_helper(print, o->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    // A single argument is printed bare, while several appear as a tuple: ValueError("a", "b")
    // gives ('a', 'b').
    if (n == 1) {
        zy_obj_print_helper(print, o->args->items[0], PRINT_STR);
    } else {
        zy_obj_print_helper(print, ZY_OBJ_FROM_PTR(o->args), PRINT_REPR);
    }
}

static void exception_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    const zy_obj_exception_t *o = zy_obj_exception_get_native(o_in);
    // The subclass bit is split off first, as it can accompany a print kind, and it leaves out the
    // type name. Without it, ValueError("x") prints as ValueError: x for PRINT_EXC and as x for
    // PRINT_STR.
    unsigned k = kind & ~PRINT_EXC_SUBCLASS;
    bool subclass = kind & PRINT_EXC_SUBCLASS;
    if (!subclass && k == PRINT_REPR) {
        zy_printf(print, "%q", (qstr)o->base.type->name);
        zy_obj_print_helper(print, ZY_OBJ_FROM_PTR(o->args), PRINT_REPR);
    } else if (k == PRINT_EXC) {
        if (!subclass) {
            zy_printf(print, "%q", (qstr)o->base.type->name);
        }
        zy_print_str(print, ": ");
        print_message_part(print, o);
    } else if (k == PRINT_STR) {
        print_message_part(print, o);
    } else {
        zy_obj_print_helper(print, ZY_OBJ_FROM_PTR(o->args), PRINT_REPR);
    }
}

static void exception_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    zy_obj_exception_t *self = zy_obj_exception_get_native(self_in);
    // A non-null dest[0] means a store with the value in dest[1]; null means a load. Setting
    // dest[0] back to null reports success, so a name not handled here leaves it as it was and the
    // caller can tell.
    if (dest[0] != ZY_OBJ_NULL) {
        // Store.
        zy_obj_t value = dest[1];
        if (attr == ZY_QSTR___cause__ || attr == ZY_QSTR___context__) {
            zy_obj_t stored;
            // None is kept as a null pointer and turned back into None on load.
            if (value == zy_const_none) {
                stored = ZY_OBJ_NULL;
            } else if (zy_obj_is_exception_instance(value)) {
                stored = value;
            } else {
                zy_raise_TypeError_varg(ZY_MSG(exc_attr_must_be_q_q_or_none_not_s), attr,
                                        (qstr)ZY_QSTR_BaseException, zy_obj_get_type_str(value));
            }
            if (attr == ZY_QSTR___cause__) {
                self->cause = stored;
                // Assigning a cause, even None, also hides the context; this is what makes "raise
                // X from None" print without the earlier exception.
                self->suppress_context = 1;
            } else {
                self->context = stored;
            }
            dest[0] = ZY_OBJ_NULL;
        } else if (attr == ZY_QSTR___suppress_context__) {
            self->suppress_context = zy_obj_is_true(value);
            dest[0] = ZY_OBJ_NULL;
        } else if (attr == ZY_QSTR___traceback__) {
            if (value == zy_const_none) {
                // None becomes the shared empty record, so the next added entry starts a new
                // traceback.
                self->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
            } else if (zy_obj_is_exact_type(value, &zy_type_traceback)) {
                self->traceback = ZY_OBJ_TO_PTR<zy_obj_traceback_t>(value);
            } else {
                zy_raise_TypeError_varg(ZY_MSG(exc_attr_must_be_q_q_or_none_not_s), attr,
                                        (qstr)ZY_QSTR_traceback, zy_obj_get_type_str(value));
            }
            dest[0] = ZY_OBJ_NULL;
        }
        return;
    }
    size_t n = self->args->len;
    if (attr == ZY_QSTR_args) {
        dest[0] = ZY_OBJ_FROM_PTR(self->args);
    } else if (attr == ZY_QSTR_value && self->base.type == &zy_type_StopIteration) {
        dest[0] = n == 0 ? zy_const_none : self->args->items[0];
    } else if (zy_obj_is_subclass_fast(ZY_OBJ_FROM_PTR(self->base.type),
                                       ZY_OBJ_FROM_PTR(&zy_type_OSError))) {
        if (attr == ZY_QSTR_errno) {
            dest[0] = n == 0 ? zy_const_none : self->args->items[0];
        } else if (attr == ZY_QSTR_strerror) {
            // With two or more arguments the second is returned as given. With one, the text is
            // looked up from the error number, and a number without a text gives None.
            if (n >= 2) {
                dest[0] = self->args->items[1];
            } else if (n == 1) {
                char buf[40];
                const char *text = zy_common_errno_to_str(self->args->items[0], buf, sizeof(buf));
                dest[0] = text ? zy_obj_new_str(text, strlen(text)) : zy_const_none;
            } else {
                dest[0] = zy_const_none;
            }
        } else if (attr == ZY_QSTR_filename) {
            // File names are found by position: the first is args[2] and the second args[4], as in
            // Python's OSError(errno, strerror, filename, winerror, filename2). Shorter argument
            // lists give None.
            dest[0] = n > 2 ? self->args->items[2] : zy_const_none;
        } else if (attr == ZY_QSTR_filename2) {
            dest[0] = n > 4 ? self->args->items[4] : zy_const_none;
        }
    }
    // Still null means that no name above matched. An attribute whose value is None has already
    // been answered, because None is an object.
    if (dest[0] != ZY_OBJ_NULL) {
        return;
    }
    if (attr == ZY_QSTR___cause__) {
        dest[0] = self->cause ? self->cause : zy_const_none;
    } else if (attr == ZY_QSTR___context__) {
        dest[0] = self->context ? self->context : zy_const_none;
    } else if (attr == ZY_QSTR___traceback__) {
        dest[0] = self->traceback ? ZY_OBJ_FROM_PTR(self->traceback) : zy_const_none;
    } else if (attr == ZY_QSTR___suppress_context__) {
        dest[0] = zy_obj_new_bool(self->suppress_context);
    }
}

// Defines one exception type; the types differ only in name and parent. The parent is pasted onto
// ZY_EXC_PARENT_ and not onto zy_type_, so that the root of the family can name nullptr.
#define ZY_DEFINE_EXC_TYPE(name, parent_name)                                                      \
    ZY_DEFINE_CONST_OBJ_TYPE(zy_type_##name, ZY_QSTR_##name, ZY_TYPE_FLAG_NONE, make_new,          \
                             zy_obj_exception_make_new, print, exception_print, attr,              \
                             exception_attr, parent, ZY_EXC_PARENT_##parent_name);
// Each parent used in the type list needs a line here; a new base class without one leaves an
// undefined name when the list is expanded.
#define ZY_EXC_PARENT_nullptr         nullptr
#define ZY_EXC_PARENT_BaseException   (&zy_type_BaseException)
#define ZY_EXC_PARENT_Exception       (&zy_type_Exception)
#define ZY_EXC_PARENT_ArithmeticError (&zy_type_ArithmeticError)
#define ZY_EXC_PARENT_LookupError     (&zy_type_LookupError)
#define ZY_EXC_PARENT_OSError         (&zy_type_OSError)
#define ZY_EXC_PARENT_ConnectionError (&zy_type_ConnectionError)
#define ZY_EXC_PARENT_RuntimeError    (&zy_type_RuntimeError)
#define ZY_EXC_PARENT_SyntaxError     (&zy_type_SyntaxError)
#define ZY_EXC_PARENT_ValueError      (&zy_type_ValueError)
#define ZY_EXC_PARENT_Warning         (&zy_type_Warning)
// Expands the list once to define the types. The parent macros may follow the macro that uses
// them, because they are looked up at this point.
ZY_EXCEPTION_TYPES(ZY_DEFINE_EXC_TYPE)
#undef ZY_DEFINE_EXC_TYPE

// ---- printing an uncaught exception ----

static void print_with_limit(const zy_print_t *print, zy_obj_t exc, zy_int_t limit);

// A limit of 0 matches neither limit branch, so the whole traceback is printed.
void zy_obj_print_exception(const zy_print_t *print, zy_obj_t exc) {
    print_with_limit(print, exc, 0);
}

void zy_obj_print_exception_with_limit(const zy_print_t *print, zy_obj_t exc, zy_int_t limit) {
    print_with_limit(print, exc, limit);
}

// Through the protected lookup, so a failing __getattr__ of a subclass cannot stop printing.
static zy_obj_t load_chain_attr(zy_obj_t exc, qstr attr) {
    zy_obj_t dest[2];
    zy_load_method_protected(exc, attr, dest, true);
    return dest[0];
}

static void print_with_limit(const zy_print_t *print, zy_obj_t exc, zy_int_t limit) {
    if (zy_obj_is_exception_instance(exc)) {
        zy_obj_exception_t *native = zy_obj_exception_get_native(exc);
        // Marked while it is being printed, so a chain leading back to it stops there.
        uint8_t was_marked = native->marked;
        native->marked = 1;
        zy_obj_t chained = ZY_OBJ_NULL;
        const compressed_string *sentence = nullptr;
        // Storing a __cause__ sets suppress_context, which skips this branch and leaves the cause
        // as the one printed.
        if (!native->suppress_context) {
            chained = load_chain_attr(exc, ZY_QSTR___context__);
            sentence = ZY_MSG(exc_context_sentence);
        }
        // A context that is unset loads as None, which is not an exception instance, so the cause
        // is tried next with its own sentence.
        if (chained == ZY_OBJ_NULL || !zy_obj_is_exception_instance(chained)) {
            chained = load_chain_attr(exc, ZY_QSTR___cause__);
            sentence = ZY_MSG(exc_cause_sentence);
        }
        if (chained != ZY_OBJ_NULL && zy_obj_is_exception_instance(chained)) {
            zy_obj_exception_t *cn = zy_obj_exception_get_native(chained);
            if (!cn->marked) {
                // The chained exception is printed first, with its own chain before it, so the
                // output runs from the oldest to the newest with the linking sentence in between.
                print_with_limit(print, chained, limit);
                zy_printf(print, "\n%S\n\n", sentence);
            }
        }
        zy_obj_traceback_t *tb = native->traceback;
        size_t n = tb ? tb->len : 0;
        if (n > 0) {
            zy_assert(n % 3 == 0);
            size_t entries = n / 3;
            zy_printf(print, "%S\n", ZY_MSG(traceback_header));
            // Entries are stored innermost first and printed outermost first.
            size_t first = entries, count = entries;
            bool innermost_first = false;
            // A positive limit keeps the outermost entries: with 5 entries and limit 2, entries 4
            // and 3 are printed.
            if (limit > 0 && (size_t)limit < entries) {
                count = (size_t)limit;
            } else if (limit < 0) {
                // A negative limit starts from the other end: with 5 entries and limit -2, entries
                // 0 and 1 are printed, the innermost first. A limit larger than the traceback is
                // cut to its size.
                innermost_first = true;
                count = (size_t)-limit < entries ? (size_t)-limit : entries;
            }
            for (size_t k = 0; k < count; k++) {
                size_t e = innermost_first ? k : first - 1 - k;
                size_t *t = &tb->data[e * 3];
                zy_cprintf(print, ZY_MSG(traceback_entry_q_d), (qstr)t[0], (int)t[1]);
                // A block of 0 means that no name was recorded, so the line ends after the file
                // and line number.
                if (t[2] != 0) {
                    zy_printf(print, ", in %q\n", (qstr)t[2]);
                } else {
                    zy_print_str(print, "\n");
                }
            }
        }
        // Put back to its earlier value and not simply cleared, so a mark set by an outer print of
        // the same exception survives.
        native->marked = was_marked;
    }
    // Outside the test above, so an object that is not an exception is still printed, just without
    // chain or traceback.
    zy_obj_print_helper(print, exc, PRINT_EXC);
    zy_print_str(print, "\n");
}
