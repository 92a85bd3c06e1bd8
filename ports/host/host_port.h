#pragma once
// Host-only services of the simulated board's port layer.

#include <cstddef>
#include <cstdint>

// Top (highest address) and usable size of the calling thread's machine stack.
void zarnic_host_stack_bounds(uint8_t **top, size_t *size);
// The part of it interpreters use: from the program's entry frame (when noted) down, at most
// 1 MiB. The port's stack top and limit report these bounds.
void zarnic_host_interpreter_stack(uint8_t **top, size_t *size);
// Records the entry frame of the program (called first thing in main): interpreters started
// later treat it as the top of the machine stack.
void zarnic_host_note_stack_base(void *base);

// Starts one interpreter the way each run on the board does: Python stack and first heap area
// from the port heap, collector, interned strings, runtime state. Returns false when the port
// heap cannot hold them.
bool zarnic_host_vm_start(size_t heap_size, size_t pystack_size);
// Tears the interpreter down: finalisers run, every heap block goes back to the port heap.
void zarnic_host_vm_stop();

// Python stack size for every interpreter the simulated board starts (--pystack-size).
extern size_t zarnic_host_pystack_size;

// Standard error as an output channel (messages of the zarnic program itself).
struct zy_print_t;
extern const zy_print_t zarnic_host_stderr_print;
