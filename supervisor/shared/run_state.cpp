// Records kept on the port heap from one interpreter run to the next.

#include "supervisor/shared/run_state.h"

#include <cstring>

#include "supervisor/port_heap.h"

char *prev_traceback_string;
supervisor_next_code_info_t *next_code_configuration;
supervisor_usb_identification_t *custom_usb_identification;
bool supervisor_usb_started;

void supervisor_clear_next_code() {
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
}

bool supervisor_set_next_code(const char *filename, const char *working_directory,
                              uint8_t options, size_t *block_size) {
    supervisor_clear_next_code();
    if (options == 0 && filename[0] == '\0') {
        return true;
    }
    size_t name_len = strlen(filename);
    size_t dir_len = working_directory != nullptr ? strlen(working_directory) : 0;
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 +
                  (working_directory != nullptr ? dir_len + 1 : 0);
    *block_size = size;
    void *block = port_malloc(size, false);
    if (block == nullptr) {
        return false;
    }
    supervisor_next_code_info_t *info = static_cast<supervisor_next_code_info_t *>(block);
    char *strings = reinterpret_cast<char *>(info + 1);
    memcpy(strings, filename, name_len + 1);
    info->filename = strings;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        char *dir = strings + name_len + 1;
        memcpy(dir, working_directory, dir_len + 1);
        info->working_directory = dir;
    }
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    next_code_configuration = info;
    return true;
}
