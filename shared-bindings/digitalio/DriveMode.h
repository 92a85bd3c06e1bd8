#pragma once
// digitalio.DriveMode: PUSH_PULL and OPEN_DRAIN.

#include "py/enum.h"

enum digitalio_drive_mode_t : uint8_t {
    DRIVE_MODE_PUSH_PULL = 0,
    DRIVE_MODE_OPEN_DRAIN = 1,
};

extern const zy_obj_type_t digitalio_drive_mode_type;
extern const zr_enum_obj_t digitalio_drive_mode_push_pull_obj;
extern const zr_enum_obj_t digitalio_drive_mode_open_drain_obj;

// The member object of a drive mode. Cannot raise.
zy_obj_t digitalio_drive_mode_to_obj(digitalio_drive_mode_t mode);
// The drive mode obj stands for; ValueError for an invalid arg_name when it is neither member.
digitalio_drive_mode_t validate_drive_mode(zy_obj_t obj, qstr arg_name);
