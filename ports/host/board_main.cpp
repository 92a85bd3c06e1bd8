// Placeholder: board mode is being written.
#include <cstdlib>
#include "ports/host/host_board.h"
void host_board_main() { exit(0); }
