// Board mode: the `zarnic` program boots the simulated board. The board's own start-up and run
// loop (main.cpp) do everything the chip would; what is left here is the process around it:
// the board stays powered until the console powers it off (Ctrl-] q, the end of piped input, a
// signal), and the rare case of the run loop returning ends the process with its status.

#include "main.h"
#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"

void host_board_main() {
    int status = zarnic_main();
    host_power_off(status);
}
