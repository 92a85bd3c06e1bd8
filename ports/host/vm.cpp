// Starting and stopping an interpreter on the host.

#include <pthread.h>

#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/port_heap.h"

size_t zarnic_host_pystack_size = ZYLO_DEFAULT_PYSTACK_SIZE;

static uint8_t *noted_stack_base;

void zarnic_host_note_stack_base(void *base) {
    noted_stack_base = static_cast<uint8_t *>(base);
}

void zarnic_host_stack_bounds(uint8_t **top, size_t *size) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t sz = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &sz);
        pthread_attr_destroy(&attr);
    }
    if (addr == nullptr || sz == 0) {
        // Fall back to a conservative guess around the current frame.
        *top = static_cast<uint8_t *>(__builtin_frame_address(0)) + 4096;
        *size = 256 * 1024;
        return;
    }
    *top = static_cast<uint8_t *>(addr) + sz;
    *size = sz;
}

static void *vm_heap;
static void *vm_pystack;

void zarnic_host_interpreter_stack(uint8_t **top, size_t *size) {
    zarnic_host_stack_bounds(top, size);
    if (noted_stack_base != nullptr && noted_stack_base < *top) {
        // Every interpreter frame lies below the program's entry frame: what sits above it
        // (the environment, the arguments, start-up frames) holds no heap pointer, so the
        // collector's stack scan stops there.
        *size -= (size_t)(*top - noted_stack_base);
        *top = noted_stack_base;
    }
    // The main thread's stack may grow up to its limit; keep well inside what is mapped.
    if (*size > 1024 * 1024) {
        *size = 1024 * 1024;
    }
}

bool zarnic_host_vm_start(size_t heap_size, size_t pystack_size) {
    vm_pystack = port_malloc(pystack_size, false);
    vm_heap = port_malloc(heap_size, false);
    if (vm_pystack == nullptr || vm_heap == nullptr) {
        port_free(vm_pystack);
        port_free(vm_heap);
        vm_pystack = vm_heap = nullptr;
        return false;
    }
    uint8_t *top;
    size_t size;
    zarnic_host_interpreter_stack(&top, &size);
    zy_stack_set_top(top);
    zy_stack_set_limit(size - ZYLO_STACK_RESERVE);
    zy_pystack_init(vm_pystack, static_cast<uint8_t *>(vm_pystack) + pystack_size);
    gc_init(vm_heap, static_cast<uint8_t *>(vm_heap) + heap_size);
    zy_init();
    return true;
}

void zarnic_host_vm_stop() {
    gc_deinit();
    port_free(vm_heap);
    port_free(vm_pystack);
    vm_heap = vm_pystack = nullptr;
    // Mounts made during the run lived on the heap that is gone now.
    ZY_STATE_VM(vfs_mount_table) = nullptr;
    ZY_STATE_VM(vfs_cur) = nullptr;
    ZY_STATE_THREAD(nlr_top) = nullptr;
    ZY_STATE_THREAD(nlr_jump_callback_top) = nullptr;
}
