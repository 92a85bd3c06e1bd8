// Interface names chosen from Python: kept on the port heap, so they outlive the interpreter.

#include <cstring>

#include "py/runtime.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/usb/usb.h"

void usb_set_interface_name_arg(zy_obj_t arg, qstr arg_name, char **name) {
    if (arg == zy_const_none) {
        return;
    }
    zy_buffer_info_t info;
    zy_get_buffer_raise(arg, &info, ZY_BUFFER_READ);
    zy_arg_validate_length_range(info.len, 1, 126, arg_name);
    if (*name == nullptr) {
        *name = static_cast<char *>(port_malloc(128, false));
        if (*name == nullptr) {
            m_malloc_fail(128);
        }
    }
    memcpy(*name, info.buf, info.len);
    (*name)[info.len] = '\0';
}
