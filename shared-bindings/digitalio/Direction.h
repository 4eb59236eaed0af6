// digitalio.Direction, DriveMode and Pull: classes of bare singleton
// members, compared by identity.  No pull is None, not a Pull member.
#pragma once

#include "py/obj.h"

enum digitalio_direction_t : uint8_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_drive_mode_t : uint8_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalio_pull_t : uint8_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };

struct digitalio_member_obj_t {
    ql_obj_base_t base;
};

extern const ql_obj_type_t digitalio_direction_type;
extern const ql_obj_type_t digitalio_drive_mode_type;
extern const ql_obj_type_t digitalio_pull_type;
extern const digitalio_member_obj_t digitalio_direction_input_obj;
extern const digitalio_member_obj_t digitalio_direction_output_obj;
extern const digitalio_member_obj_t digitalio_drive_mode_push_pull_obj;
extern const digitalio_member_obj_t digitalio_drive_mode_open_drain_obj;
extern const digitalio_member_obj_t digitalio_pull_up_obj;
extern const digitalio_member_obj_t digitalio_pull_down_obj;

// Pull.UP, Pull.DOWN or None; anything else is a TypeError naming arg_name.
digitalio_pull_t validate_pull(ql_obj_t obj, qstr arg_name);
// The Python object for a pull (None for PULL_NONE).
ql_obj_t digitalio_pull_to_obj(digitalio_pull_t pull);
