#!/bin/sh
# Prints the text/data/bss sizes of the cross-compiled core library and checks that nothing in
# it needs a static constructor (the board runs no .init_array).
set -e
lib="$1/libzycore.a"
arm-none-eabi-size -t "$lib" | tail -1 | awk '{printf "firmware core: text %d, data %d, bss %d bytes\n", $1, $2, $3}'
# zlib's inflate, built beside the core from zlib's own sources.
if [ -f "$1/libzyzlib.a" ]; then
    arm-none-eabi-size -t "$1/libzyzlib.a" | tail -1 |
        awk '{printf "firmware zlib inflate: text %d, data %d, bss %d bytes\n", $1, $2, $3}'
fi
frozen="$1/libzyfrozen.a"
if [ -f "$frozen" ]; then
    arm-none-eabi-size -t "$frozen" | tail -1 | awk '{printf "frozen modules: text %d, data %d, bss %d bytes\n", $1, $2, $3}'
fi
if arm-none-eabi-objdump -h "$lib" | grep -q 'init_array'; then
    echo "firmware core: static constructors found (.init_array):" >&2
    arm-none-eabi-objdump -h "$lib" | grep -B20 'init_array' | grep 'file format' >&2
    exit 1
fi
