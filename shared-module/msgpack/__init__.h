#pragma once
// MessagePack encoding and decoding over any stream with the stream protocol.
//
// Both directions recurse over nested containers with a machine-stack check at every level.
// Multi-byte numbers are big-endian. Reads ask the stream for exact counts: end of stream is
// EOFError, a short read ValueError.

#include "py/obj.h"

// Writes obj to stream (which has a write function). Values with no MessagePack form go to
// default_handler (None: ValueError) and its result is packed with no handler.
void shared_module_msgpack_pack(zy_obj_t obj, zy_obj_t stream, zy_obj_t default_handler);

// Reads one value from stream (which has a read function). Extension values become ExtType
// objects, or ext_hook(code, data) when ext_hook is not None; arrays become lists when
// use_list, tuples otherwise.
zy_obj_t shared_module_msgpack_unpack(zy_obj_t stream, zy_obj_t ext_hook, bool use_list);
