#pragma once
// The ways a computer works with the board: on this board, the USB device (and the serial
// console over it). Started once boot.py has made its USB choices.

void supervisor_workflow_start();
// Between interpreter runs; nothing to do on this board.
void supervisor_workflow_reset();
