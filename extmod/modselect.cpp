// The select module: select() and poll objects over the stream protocol's poll request. A poll
// set maps id(obj) to an entry holding the object, its control function, the events asked for
// and those last reported. Waiting is a busy loop that keeps the board's background work
// running and lets a keyboard interrupt end it.

#include <cmath>

#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

enum : zy_uint_t {
    POLLIN = ZY_STREAM_POLL_RD,
    POLLOUT = ZY_STREAM_POLL_WR,
    POLLERR = ZY_STREAM_POLL_ERR,
    POLLHUP = ZY_STREAM_POLL_HUP,
};

// A flag of ipoll: an entry stops being watched once reported, until modify() re-arms it.
constexpr zy_int_t FLAG_ONESHOT = 1;

struct poll_obj_t {
    zy_obj_t obj;
    zy_uint_t (*ioctl)(zy_obj_t obj, zy_uint_t request, uintptr_t arg, int *errcode);
    zy_uint_t events;
    zy_uint_t revents;
};

// Readable, writable and other results of one round, for select().
struct poll_counts_t {
    size_t r, w, x;
};

poll_obj_t *entry_of(zy_map_elem_t *elem) {
    return ZY_OBJ_TO_PTR<poll_obj_t>(elem->value);
}

// Adds obj with events, or ORs events into its entry when or_events, else replaces them.
void poll_set_add(zy_map_t *set, zy_obj_t obj, zy_uint_t events, bool or_events) {
    zy_map_elem_t *elem = zy_map_lookup(set, zy_obj_id(obj), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == ZY_OBJ_NULL) {
        const zy_stream_p_t *stream = zy_get_stream_raise(obj, ZY_STREAM_OP_IOCTL);
        poll_obj_t *entry = m_new<poll_obj_t>(1);
        entry->obj = obj;
        entry->ioctl = stream->ioctl;
        entry->events = events;
        entry->revents = 0;
        elem->value = ZY_OBJ_FROM_PTR(entry);
    } else if (or_events) {
        entry_of(elem)->events |= events;
    } else {
        entry_of(elem)->events = events;
    }
}

// Asks every entry once; returns how many are ready.
size_t poll_set_poll_once(zy_map_t *set, poll_counts_t *counts) {
    size_t n_ready = 0;
    for (size_t i = 0; i < set->alloc; i++) {
        if (!zy_map_slot_is_filled(set, i)) {
            continue;
        }
        poll_obj_t *entry = entry_of(&set->table[i]);
        int errcode = 0;
        zy_uint_t ret = entry->ioctl(entry->obj, ZY_STREAM_POLL, entry->events, &errcode);
        if (ret == ZY_STREAM_ERROR) {
            zy_raise_OSError(errcode);
        }
        entry->revents = ret;
        if (ret != 0) {
            n_ready++;
            if (counts != nullptr) {
                counts->r += (ret & POLLIN) != 0;
                counts->w += (ret & POLLOUT) != 0;
                counts->x += (ret & ~(POLLIN | POLLOUT)) != 0;
            }
        }
    }
    return n_ready;
}

// timeout in milliseconds; -1 waits until something is ready.
size_t poll_set_poll_until_ready_or_timeout(zy_map_t *set, poll_counts_t *counts,
                                            zy_int_t timeout) {
    uint32_t start = supervisor_ticks_ms32();
    zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    for (;;) {
        if (counts != nullptr) {
            *counts = {0, 0, 0};
        }
        size_t n_ready = poll_set_poll_once(set, counts);
        if (n_ready > 0 || (timeout >= 0 && supervisor_ticks_ms32() - start >= (uint32_t)timeout) ||
            zy_hal_is_interrupted()) {
            return n_ready;
        }
        zy_event_handle_nowait();
    }
}

// Whole milliseconds, rounded up, from a float count: negative is -1 (no limit), and NaN or
// anything too large for a machine int is the largest wait there is.
zy_int_t float_to_timeout(zy_float_t ms) {
    if (ms < 0.0f) {
        return -1;
    }
    if (!(ms < 2147483520.0f)) {
        return INT32_MAX;
    }
    return (zy_int_t)ceilf(ms);
}

// Milliseconds from a poll timeout (an int, or a float rounded up): None or negative is -1
// (no limit).
zy_int_t timeout_ms(zy_obj_t t) {
    if (t == zy_const_none) {
        return -1;
    }
    if (zy_obj_is_float(t)) {
        return float_to_timeout(zy_obj_float_get(t));
    }
    zy_int_t ms = zy_obj_get_int(t);
    return ms < 0 ? -1 : ms;
}

// ---- select() ----

void select_add_all(zy_map_t *set, zy_obj_t seq, zy_uint_t events) {
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(seq, &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        poll_set_add(set, item, events, true);
    }
}

zy_obj_t select_select(size_t n_args, const zy_obj_t *args) {
    zy_int_t timeout = -1;
    if (n_args > 3 && args[3] != zy_const_none) {
        timeout = float_to_timeout(zy_obj_get_float(args[3]) * 1000.0f);
    }
    zy_map_t set;
    zy_map_init(&set, 0);
    select_add_all(&set, args[0], POLLIN);
    select_add_all(&set, args[1], POLLOUT);
    select_add_all(&set, args[2], POLLERR | POLLHUP);
    poll_counts_t counts;
    poll_set_poll_until_ready_or_timeout(&set, &counts, timeout);
    zy_obj_t lists[3] = {zy_obj_new_list(0, nullptr), zy_obj_new_list(0, nullptr),
                         zy_obj_new_list(0, nullptr)};
    for (size_t i = 0; i < set.alloc; i++) {
        if (!zy_map_slot_is_filled(&set, i)) {
            continue;
        }
        poll_obj_t *entry = entry_of(&set.table[i]);
        if (entry->revents & POLLIN) {
            zy_obj_list_append(lists[0], entry->obj);
        }
        if (entry->revents & POLLOUT) {
            zy_obj_list_append(lists[1], entry->obj);
        }
        if (entry->revents & ~(POLLIN | POLLOUT)) {
            zy_obj_list_append(lists[2], entry->obj);
        }
        background_callback_run_all();
    }
    zy_map_deinit(&set);
    return zy_obj_new_tuple(3, lists);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(select_select_obj, 3, 4, select_select);

// ---- poll objects ----

struct zy_obj_poll_t {
    zy_obj_base_t base;
    zy_map_t poll_set;
    size_t iter_cnt; // entries ipoll still has to report
    size_t iter_idx; // slot of the poll set to look at next
    zy_int_t flags;
    zy_obj_t ret_tuple; // the 2-tuple ipoll reuses, made on first use
};

extern const zy_obj_type_t poll_type;

zy_obj_poll_t *poll_self(zy_obj_t o) {
    return ZY_OBJ_TO_PTR<zy_obj_poll_t>(o);
}

zy_obj_t poll_register(size_t n_args, const zy_obj_t *args) {
    zy_uint_t events = n_args > 2 ? (zy_uint_t)zy_obj_get_int(args[2]) : POLLIN | POLLOUT;
    poll_set_add(&poll_self(args[0])->poll_set, args[1], events, false);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_register_obj, 2, 3, poll_register);

zy_obj_t poll_unregister(zy_obj_t self_in, zy_obj_t obj) {
    zy_map_lookup(&poll_self(self_in)->poll_set, zy_obj_id(obj), ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(poll_unregister_obj, poll_unregister);

zy_obj_t poll_modify(zy_obj_t self_in, zy_obj_t obj, zy_obj_t eventmask) {
    zy_map_elem_t *elem =
        zy_map_lookup(&poll_self(self_in)->poll_set, zy_obj_id(obj), ZY_MAP_LOOKUP);
    if (elem == nullptr) {
        zy_raise_OSError(ZY_ENOENT);
    }
    entry_of(elem)->events = (zy_uint_t)zy_obj_get_int(eventmask);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_3(poll_modify_obj, poll_modify);

// Polls with the arguments (timeout, flags) of poll() and ipoll(); returns the ready count.
size_t poll_poll_internal(size_t n_args, const zy_obj_t *args) {
    zy_obj_poll_t *self = poll_self(args[0]);
    zy_int_t timeout = n_args > 1 ? timeout_ms(args[1]) : -1;
    self->flags = n_args > 2 ? zy_obj_get_int(args[2]) : 0;
    return poll_set_poll_until_ready_or_timeout(&self->poll_set, nullptr, timeout);
}

zy_obj_t poll_poll(size_t n_args, const zy_obj_t *args) {
    zy_obj_poll_t *self = poll_self(args[0]);
    size_t n_ready = poll_poll_internal(n_args, args);
    zy_obj_t result = zy_obj_new_list(0, nullptr);
    for (size_t i = 0; i < self->poll_set.alloc && n_ready > 0; i++) {
        if (!zy_map_slot_is_filled(&self->poll_set, i)) {
            continue;
        }
        poll_obj_t *entry = entry_of(&self->poll_set.table[i]);
        if (entry->revents != 0) {
            zy_obj_t pair[2] = {entry->obj, ZY_OBJ_NEW_SMALL_INT((zy_int_t)entry->revents)};
            zy_obj_list_append(result, zy_obj_new_tuple(2, pair));
            n_ready--;
        }
    }
    return result;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_poll_obj, 1, 3, poll_poll);

zy_obj_t poll_ipoll(size_t n_args, const zy_obj_t *args) {
    zy_obj_poll_t *self = poll_self(args[0]);
    if (self->ret_tuple == ZY_OBJ_NULL) {
        zy_obj_t pair[2] = {zy_const_none, zy_const_none};
        self->ret_tuple = zy_obj_new_tuple(2, pair);
    }
    self->iter_cnt = poll_poll_internal(n_args, args);
    self->iter_idx = 0;
    return args[0];
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_ipoll_obj, 1, 3, poll_ipoll);

zy_obj_t poll_iternext(zy_obj_t self_in) {
    zy_obj_poll_t *self = poll_self(self_in);
    if (self->iter_cnt == 0) {
        return ZY_OBJ_STOP_ITERATION;
    }
    for (size_t i = self->iter_idx; i < self->poll_set.alloc; i++) {
        if (!zy_map_slot_is_filled(&self->poll_set, i)) {
            continue;
        }
        poll_obj_t *entry = entry_of(&self->poll_set.table[i]);
        if (entry->revents == 0) {
            continue;
        }
        self->iter_idx = i + 1;
        self->iter_cnt--;
        zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self->ret_tuple);
        t->items[0] = entry->obj;
        t->items[1] = ZY_OBJ_NEW_SMALL_INT((zy_int_t)entry->revents);
        if (self->flags & FLAG_ONESHOT) {
            entry->events = 0;
        }
        return self->ret_tuple;
    }
    // The set changed while it was being iterated: nothing more to report.
    self->iter_cnt = 0;
    return ZY_OBJ_STOP_ITERATION;
}

const zy_rom_map_elem_t poll_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_register), ZY_ROM_PTR(&poll_register_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unregister), ZY_ROM_PTR(&poll_unregister_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_modify), ZY_ROM_PTR(&poll_modify_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_poll), ZY_ROM_PTR(&poll_poll_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ipoll), ZY_ROM_PTR(&poll_ipoll_obj)},
};
ZY_DEFINE_CONST_DICT(poll_locals_dict, poll_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(poll_type, ZY_QSTR_poll, ZY_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         poll_iternext, locals_dict, &poll_locals_dict);

zy_obj_t select_poll() {
    zy_obj_poll_t *poll = zy_obj_malloc<zy_obj_poll_t>(&poll_type);
    zy_map_init(&poll->poll_set, 0);
    poll->iter_cnt = 0;
    poll->iter_idx = 0;
    poll->flags = 0;
    poll->ret_tuple = ZY_OBJ_NULL;
    return ZY_OBJ_FROM_PTR(poll);
}
ZY_DEFINE_CONST_FUN_OBJ_0(select_poll_obj, select_poll);

} // namespace

static const zy_rom_map_elem_t select_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_select)},
    {ZY_ROM_QSTR(ZY_QSTR_select), ZY_ROM_PTR(&select_select_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_poll), ZY_ROM_PTR(&select_poll_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_POLLIN), ZY_ROM_INT(POLLIN)},
    {ZY_ROM_QSTR(ZY_QSTR_POLLOUT), ZY_ROM_INT(POLLOUT)},
    {ZY_ROM_QSTR(ZY_QSTR_POLLERR), ZY_ROM_INT(POLLERR)},
    {ZY_ROM_QSTR(ZY_QSTR_POLLHUP), ZY_ROM_INT(POLLHUP)},
};
ZY_DEFINE_CONST_DICT(select_module_globals, select_module_globals_table);
extern const zy_obj_module_t zy_module_select;
const zy_obj_module_t zy_module_select = {{&zy_type_module},
                                          const_cast<zy_obj_dict_t *>(&select_module_globals)};
