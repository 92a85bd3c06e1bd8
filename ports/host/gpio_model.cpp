// Placeholder: the GPIO model is being written.
#include "ports/host/host_board.h"
#include "peripherals/max32690/regs.h"
mxc_gpio_regs_t zr_host_gpio_blocks[MXC_CFG_GPIO_INSTANCES];
mxc_mcr_regs_t zr_host_mcr_block;
uint32_t zr_host_reg_read(const zr_reg32_t *reg) { return reg->raw; }
void zr_host_reg_write(zr_reg32_t *reg, uint32_t value) { reg->raw = value; }
void host_gpio_init() {}
bool host_gpio_add_wire(const char *, char *, size_t) { return true; }
bool host_gpio_add_press(const char *, char *, size_t) { return true; }
void host_gpio_press_button_now(uint32_t) {}
bool host_vcd_open(const char *) { return true; }
