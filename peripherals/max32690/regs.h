#pragma once
// Register blocks of the MAX32690 that the board layer touches, as plain records: the five GPIO
// ports (ports 0 to 3 are ordinary GPIO blocks; port 4's two pads live in the always-on
// control block) and the core facilities' reset control.
//
// Design note. Driver code reads and writes registers exactly as it would on the chip
// (`gpio->outen |= mask`). On the board a register is a volatile word at its bus address. On
// the host build a register is a `zr_reg32_t` whose reads and writes go through the simulated
// peripherals (ports/host), which give the set/clear registers and the input register their
// hardware meaning; the storage is the same one word, so the records keep the chip's layout.

#include <cstddef>
#include <cstdint>

#ifdef ZARNIC_HOST
struct zr_reg32_t;
// Supplied by the host's simulated peripherals: called for every access to a register.
uint32_t zr_host_reg_read(const zr_reg32_t *reg);
void zr_host_reg_write(zr_reg32_t *reg, uint32_t value);

struct zr_reg32_t {
    uint32_t raw; // the stored word; only the simulation touches it directly
    operator uint32_t() const { return zr_host_reg_read(this); }
    zr_reg32_t &operator=(uint32_t v) {
        zr_host_reg_write(this, v);
        return *this;
    }
    zr_reg32_t &operator|=(uint32_t v) { return *this = (uint32_t)*this | v; }
    zr_reg32_t &operator&=(uint32_t v) { return *this = (uint32_t)*this & v; }
};
#else
typedef volatile uint32_t zr_reg32_t;
#endif

// One GPIO port block. Every `_set`/`_clr` register sets or clears the written bits of the
// register it follows and reads as that register.
struct mxc_gpio_regs_t {
    zr_reg32_t en0;       // 0x00 function select 0: bit set = plain GPIO
    zr_reg32_t en0_set;   // 0x04
    zr_reg32_t en0_clr;   // 0x08
    zr_reg32_t outen;     // 0x0C output enable
    zr_reg32_t outen_set; // 0x10
    zr_reg32_t outen_clr; // 0x14
    zr_reg32_t out;       // 0x18 output latch
    zr_reg32_t out_set;   // 0x1C
    zr_reg32_t out_clr;   // 0x20
    zr_reg32_t in;        // 0x24 input level (read only)
    zr_reg32_t intmode;   // 0x28
    zr_reg32_t intpol;    // 0x2C
    zr_reg32_t inen;      // 0x30 input enable
    zr_reg32_t inten;     // 0x34 interrupt enable
    zr_reg32_t inten_set; // 0x38
    zr_reg32_t inten_clr; // 0x3C
    zr_reg32_t intfl;     // 0x40
    zr_reg32_t rsv0;      // 0x44
    zr_reg32_t intfl_clr; // 0x48
    zr_reg32_t wken;      // 0x4C
    zr_reg32_t wken_set;  // 0x50
    zr_reg32_t wken_clr;  // 0x54
    zr_reg32_t rsv1;      // 0x58
    zr_reg32_t dualedge;  // 0x5C
    zr_reg32_t padctrl0;  // 0x60 pull selection: up when set (and padctrl1 clear)
    zr_reg32_t padctrl1;  // 0x64 pull selection: down when set (and padctrl0 clear)
    zr_reg32_t en1;       // 0x68 function select 1
    zr_reg32_t en1_set;   // 0x6C
    zr_reg32_t en1_clr;   // 0x70
    zr_reg32_t en2;       // 0x74 function select 2
    zr_reg32_t en2_set;   // 0x78
    zr_reg32_t en2_clr;   // 0x7C
    zr_reg32_t rsv2[10];  // 0x80
    zr_reg32_t hysen;     // 0xA8
    zr_reg32_t srsel;     // 0xAC
    zr_reg32_t ds0;       // 0xB0 drive strength
    zr_reg32_t ds1;       // 0xB4
    zr_reg32_t ps;        // 0xB8 pull strength: clear = strong
    zr_reg32_t rsv3;      // 0xBC
    zr_reg32_t vssel;     // 0xC0 supply select
};
static_assert(offsetof(mxc_gpio_regs_t, vssel) == 0xC0);

// The always-on control block: port 4's two pads (P4_0, P4_1) are driven from here.
struct mxc_mcr_regs_t {
    zr_reg32_t rsv0[8];    // 0x00
    zr_reg32_t gpio4_ctrl; // 0x20 per pad: pull direction, output enable, pull disable, input
    zr_reg32_t outen;      // 0x24 per pad: bit set = the pad is given to the always-on domain
};
static_assert(offsetof(mxc_mcr_regs_t, outen) == 0x24);

// Bits of gpio4_ctrl for P4_0; P4_1 uses the same bits shifted left by four.
enum : uint32_t {
    // Data out while the output is enabled; with the output disabled, the pull direction
    // (set = up).
    MXC_MCR_GPIO4_DO = 1u << 0,
    MXC_MCR_GPIO4_OUT_EN = 1u << 1,   // output enable
    MXC_MCR_GPIO4_PULL_DIS = 1u << 2, // pull disable
    MXC_MCR_GPIO4_IN = 1u << 3,       // input level (read only)
};

constexpr int MXC_CFG_GPIO_INSTANCES = 4; // ordinary GPIO blocks, ports 0 to 3

#ifdef ZARNIC_HOST
extern mxc_gpio_regs_t zr_host_gpio_blocks[MXC_CFG_GPIO_INSTANCES];
extern mxc_mcr_regs_t zr_host_mcr_block;
inline mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(unsigned port) {
    return &zr_host_gpio_blocks[port];
}
#define MXC_MCR (&zr_host_mcr_block)
#else
inline mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(unsigned port) {
    static constexpr uintptr_t base[MXC_CFG_GPIO_INSTANCES] = {0x40008000u, 0x40009000u,
                                                               0x40080400u, 0x40080600u};
    return reinterpret_cast<mxc_gpio_regs_t *>(base[port]);
}
#define MXC_MCR (reinterpret_cast<mxc_mcr_regs_t *>(0x40006C00u))
#endif
