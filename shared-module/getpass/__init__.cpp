// Password input: console characters gathered without echo, with backspace editing.

#include "shared-bindings/getpass/__init__.h"

#include <cstring>

#include "py/mpprint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

constexpr int CHAR_CTRL_C = 3;
constexpr int CHAR_CTRL_D = 4;
constexpr int CHAR_BS = 8;
constexpr int CHAR_DEL = 127;

void write_prompt(const char *prompt, zy_obj_t stream) {
    size_t len = strlen(prompt);
    if (stream == zy_const_none) {
        zy_hal_stdout_tx_strn(prompt, len);
        return;
    }
    zy_get_stream_raise(stream, ZY_STREAM_OP_WRITE);
    zy_stream_write(stream, prompt, len, ZY_STREAM_RW_WRITE);
}

} // namespace

zy_obj_t shared_module_getpass_getpass(const char *prompt, zy_obj_t stream) {
    write_prompt(prompt, stream);
    vstr_t text;
    vstr_init(&text, 16);
    for (;;) {
        int c = zy_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            nlr_raise(zy_obj_new_exception(&zy_type_KeyboardInterrupt));
        }
        if (c == CHAR_CTRL_D || c < 0) {
            // Ctrl-D (or the end of the console's input) on an empty line is the end of input.
            if (text.len == 0) {
                nlr_raise(zy_obj_new_exception(&zy_type_EOFError));
            }
            if (c < 0) {
                break;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            // Terminals send CR for Enter; a line-buffered host console sends LF.
            zy_hal_stdout_tx_strn("\r\n", 2);
            break;
        }
        if (c == CHAR_BS || c == CHAR_DEL) {
            // One character back, over the continuation bytes of a UTF-8 sequence.
            while (text.len > 0 && (text.buf[text.len - 1] & 0xC0) == 0x80) {
                text.len--;
            }
            if (text.len > 0) {
                text.len--;
            }
            continue;
        }
        if (c >= 32) {
            vstr_add_byte(&text, (uint8_t)c);
        }
    }
    return zy_obj_new_str_from_vstr(&text);
}
