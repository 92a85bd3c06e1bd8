#pragma once
// Build settings that name this firmware: the version tag and build date of the version line.

#ifndef ZARNIC_VERSION_TAG
#define ZARNIC_VERSION_TAG "0.1.0"
#endif
#ifndef ZARNIC_BUILD_DATE
#define ZARNIC_BUILD_DATE "2027-01-03"
#endif
#define ZARNIC_BOARD_NAME "APARD32690"
#define ZARNIC_BOARD_ID   "apard32690"
#define ZARNIC_CHIP_NAME  "max32690"
// "Zarnic 0.1.0 on 2027-01-03; APARD32690 with max32690"
#define ZARNIC_VERSION_LINE                                                                       \
    "Zarnic " ZARNIC_VERSION_TAG " on " ZARNIC_BUILD_DATE "; " ZARNIC_BOARD_NAME                  \
    " with " ZARNIC_CHIP_NAME
// What the status bar shows as the firmware version.
#define ZARNIC_VERSION_STRING "Zarnic " ZARNIC_VERSION_TAG
