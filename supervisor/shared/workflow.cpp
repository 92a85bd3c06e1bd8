// Starting the board's workflows: the USB device, then the serial console.

#include "supervisor/workflow.h"

#include "supervisor/shared/serial.h"
#include "supervisor/shared/usb/usb.h"

void supervisor_workflow_start() {
    usb_init();
    serial_init();
}

void supervisor_workflow_reset() {}
