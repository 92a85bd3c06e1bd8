#pragma once
// The state record: the only global interpreter state, in three groups. The words from
// thread.dict_locals up to and including vm.vfs_mount_table are collector roots, so every
// heap pointer the interpreter keeps between calls lives in that range.
//
// Thread group: machine/Python stack bounds, handler lists, scope pointers.
// VM group: interned-string pools, pre-built objects, module tables, console history.
// Mem group: the collector's first area, search hints and mark stack.

#include "py/obj.h"
#include "py/gc.h"
#include "py/nlr.h"

struct zy_vfs_mount_t;
struct zy_obj_exception_t;
struct zy_obj_traceback_t;

// Storage for the emergency exception, kept in the state record so that it exists when the heap
// cannot provide one. Sized for the exception record (6 words).
struct zy_state_emergency_exc_t {
    zy_obj_t words[6];
};
struct zy_state_emergency_tb_t {
    zy_obj_t words[3];
};

struct zy_state_thread_t {
    uint8_t *stack_top; // top of the machine stack (end of the stack scan)
    size_t stack_limit; // bytes of machine stack the interpreter may use
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;
    // ---- collector roots begin here ----
    zy_obj_dict_t *dict_locals;
    zy_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
};

struct zy_state_vm_t {
    // ---- collector roots (continued) ----
    volatile zy_obj_t zy_pending_exception;
    zy_obj_t stop_iteration_arg;
    zy_obj_t warnings_action;
    const qstr_pool_t *last_pool;
    zy_state_emergency_tb_t zy_emergency_traceback_obj;
    zy_state_emergency_exc_t zy_emergency_exception_obj;
    zy_obj_t zy_kbd_exception;
    zy_obj_t zy_reload_exception;
    zy_obj_dict_t zy_loaded_modules_dict;
    zy_obj_dict_t dict_main;
    zy_obj_dict_t *zy_module_builtins_override_dict;
    zy_obj_t cwd_path;
    const char *readline_hist[ZYLO_READLINE_HIST_SIZE];
    zy_obj_t zy_sys_argv_obj;
    zy_obj_t rtc_time_source;
    zy_obj_t asyncio_context; // globals of the asyncio package's core module, or null
    zy_obj_t sys_mutable[1];
    zy_vfs_mount_t *vfs_cur;
    zy_vfs_mount_t *vfs_mount_table;
    // ---- end of collector roots ----
    uint8_t *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    zy_uint_t zy_optimise_value;
    int zy_interrupt_char;
    uint8_t map_lookup_cache[ZYLO_OPT_MAP_LOOKUP_CACHE_SIZE];
};

struct zy_state_mem_t {
    zy_state_mem_area_t area;
    uint8_t *area_pool_min;
    uint8_t *area_pool_max;
    bool gc_stack_overflow;
    size_t gc_block_stack[ZYLO_ALLOC_GC_STACK_SIZE];
    zy_state_mem_area_t *gc_area_stack[ZYLO_ALLOC_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    zy_state_mem_area_t *gc_last_free_area;
};

struct zy_state_ctx_t {
    zy_state_thread_t thread;
    zy_state_vm_t vm;
    zy_state_mem_t mem;
};

extern zy_state_ctx_t zy_state_ctx;

#define ZY_STATE_THREAD(x) (zy_state_ctx.thread.x)
#define ZY_STATE_VM(x)     (zy_state_ctx.vm.x)
#define ZY_STATE_MEM(x)    (zy_state_ctx.mem.x)
