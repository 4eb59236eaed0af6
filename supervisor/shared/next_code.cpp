/*
 * Holds at most one choice, in a single allocation, so one port_free releases the record together
 * with its strings.
 */
#include "supervisor/shared/next_code.h"

#include <string.h>

#include "supervisor/port_heap.h"

supervisor_next_code_info_t *next_code_configuration = nullptr;

void next_code_clear() {
    if (next_code_configuration != nullptr) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
}

size_t next_code_block_size(const char *filename, const char *working_directory) {
    // Each + 1 counts a terminator: "a.py" without a directory adds 5 bytes to the record.
    size_t size = sizeof(supervisor_next_code_info_t) + strlen(filename) + 1;
    if (working_directory != nullptr) {
        size += strlen(working_directory) + 1;
    }
    return size;
}

bool next_code_set(const char *filename, const char *working_directory, uint8_t options) {
    // The old record is freed before the arguments are read, so they must not point into it.
    next_code_clear();
    // An empty name with options set still gets a record, since the options matter for the default
    // names too.
    if (options == 0 && filename[0] == '\0') {
        return true;
    }
    size_t size = next_code_block_size(filename, working_directory);
    auto *info = (supervisor_next_code_info_t *)port_malloc(size, false);
    if (info == nullptr) {
        return false;
    }
    char *text = (char *)(info + 1);
    size_t name_len = strlen(filename) + 1;
    memcpy(text, filename, name_len);
    info->filename = text;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        memcpy(text + name_len, working_directory, strlen(working_directory) + 1);
        info->working_directory = text + name_len;
    }
    info->options = options | NEXT_CODE_NEWLY_SET;
    next_code_configuration = info;
    return true;
}
