// The next-code choice: which file the next run executes, in which
// directory, and what happens after it.  Python sets it
// (supervisor.set_next_code_file); the run cycle applies it and drops it
// after a run whose outcome matches none of its sticky bits.
//
// One port-heap block holds the record and, right behind it, the file name
// and the working directory, so it outlives the interpreter that made it.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint8_t {
    NEXT_CODE_RELOAD_ON_SUCCESS = 0x01,
    NEXT_CODE_RELOAD_ON_ERROR = 0x02,
    NEXT_CODE_STICKY_ON_SUCCESS = 0x04,
    NEXT_CODE_STICKY_ON_ERROR = 0x08,
    NEXT_CODE_STICKY_ON_RELOAD = 0x10,
    // Set when the record is made, cleared when a run starts with it: a
    // choice made during a run always survives that run.
    NEXT_CODE_NEWLY_SET = 0x20,
};

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null for none
    const char *filename;          // "" for the default names
};

// Null when no choice is set.
extern supervisor_next_code_info_t *next_code_configuration;

// Frees the current record and forgets it.
void next_code_clear();
// Replaces the record (NEXT_CODE_NEWLY_SET is added to `options`).  No
// options and an empty name leave none.  False when the port heap has no
// room; the old record is gone then too.
bool next_code_set(const char *filename, const char *working_directory, uint8_t options);
// The size of the block next_code_set asks for.
size_t next_code_block_size(const char *filename, const char *working_directory);
