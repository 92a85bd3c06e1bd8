// The simulated GPIO hardware: set/clear registers, the input register, pulls, jumper wires
// (nets across ports, short circuits), port 4's pads in the always-on block, interrupt flags,
// the button, and the command-line specs for wires and presses. The model is one per process,
// so each test works on pins of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "peripherals/max32690/regs.h"
#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"

namespace {

class GpioModel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host_irq_init();
        host_gpio_init();
    }
};

mxc_gpio_regs_t *port(unsigned n) {
    return MXC_GPIO_GET_GPIO(n);
}

bool pin_in(unsigned p, unsigned pad) {
    return (port(p)->in >> pad) & 1u;
}

// A plain GPIO output driving level.
void drive(unsigned p, unsigned pad, bool level) {
    uint32_t bit = 1u << pad;
    port(p)->en0_set = bit;
    level ? (void)(port(p)->out_set = bit) : (void)(port(p)->out_clr = bit);
    port(p)->outen_set = bit;
}

void release(unsigned p, unsigned pad) {
    port(p)->outen_clr = 1u << pad;
}

void pull(unsigned p, unsigned pad, bool up, bool down) {
    uint32_t bit = 1u << pad;
    up ? port(p)->padctrl0 |= bit : port(p)->padctrl0 &= ~bit;
    down ? port(p)->padctrl1 |= bit : port(p)->padctrl1 &= ~bit;
}

void wire(const char *spec) {
    char err[160];
    ASSERT_TRUE(host_gpio_add_wire(spec, err, sizeof(err))) << spec << ": " << err;
}

TEST_F(GpioModel, SetAndClearRegistersActOnTheirBaseAndReadAsIt) {
    struct pair_t {
        zr_reg32_t mxc_gpio_regs_t::*base, mxc_gpio_regs_t::*set, mxc_gpio_regs_t::*clr;
    };
    const pair_t pairs[] = {
        {&mxc_gpio_regs_t::en0, &mxc_gpio_regs_t::en0_set, &mxc_gpio_regs_t::en0_clr},
        {&mxc_gpio_regs_t::outen, &mxc_gpio_regs_t::outen_set, &mxc_gpio_regs_t::outen_clr},
        {&mxc_gpio_regs_t::out, &mxc_gpio_regs_t::out_set, &mxc_gpio_regs_t::out_clr},
        {&mxc_gpio_regs_t::inten, &mxc_gpio_regs_t::inten_set, &mxc_gpio_regs_t::inten_clr},
        {&mxc_gpio_regs_t::wken, &mxc_gpio_regs_t::wken_set, &mxc_gpio_regs_t::wken_clr},
        {&mxc_gpio_regs_t::en1, &mxc_gpio_regs_t::en1_set, &mxc_gpio_regs_t::en1_clr},
        {&mxc_gpio_regs_t::en2, &mxc_gpio_regs_t::en2_set, &mxc_gpio_regs_t::en2_clr},
    };
    mxc_gpio_regs_t *g = port(2);
    for (const pair_t &p : pairs) {
        uint32_t before = g->*p.base;
        // Bits 28 and 29 only: other tests use other pads of port 2.
        g->*p.set = 3u << 28;
        EXPECT_EQ((uint32_t)(g->*p.base), before | 3u << 28);
        EXPECT_EQ((uint32_t)(g->*p.set), (uint32_t)(g->*p.base));
        g->*p.clr = 1u << 29;
        EXPECT_EQ((uint32_t)(g->*p.base), (before | 1u << 28) & ~(1u << 29));
        EXPECT_EQ((uint32_t)(g->*p.clr), (uint32_t)(g->*p.base));
        g->*p.clr = 3u << 28;
        g->*p.base = (g->*p.base & ~(3u << 28)) | (before & (3u << 28));
        EXPECT_EQ((uint32_t)(g->*p.base), before);
    }
}

TEST_F(GpioModel, InputRegisterShowsLevelsOfInputEnabledPadsAndIgnoresWrites) {
    mxc_gpio_regs_t *g = port(0);
    EXPECT_FALSE(pin_in(0, 1)); // power-up: input, no pull, nothing drives
    drive(0, 1, true);
    EXPECT_TRUE(pin_in(0, 1));
    g->in = 0; // read only
    EXPECT_TRUE(pin_in(0, 1));
    g->inen &= ~(1u << 1);
    EXPECT_FALSE(pin_in(0, 1));
    g->inen |= 1u << 1;
    drive(0, 1, false);
    EXPECT_FALSE(pin_in(0, 1));
    // An alternate function does not drive the pad: the level stays where it was.
    drive(0, 1, true);
    g->en0_clr = 1u << 1;
    g->out_clr = 1u << 1;
    EXPECT_TRUE(pin_in(0, 1));
    g->en0_set = 1u << 1;
    EXPECT_FALSE(pin_in(0, 1));
    release(0, 1);
}

TEST_F(GpioModel, UndrivenPinReadsItsPullOrKeepsItsLastLevel) {
    struct step_t {
        bool up, down;
        int drive; // -1: not driven, else the level driven
        bool want;
    };
    const step_t steps[] = {
        {false, false, -1, false}, // power-up
        {true, false, -1, true},   {false, true, -1, false}, {false, false, -1, false},
        {false, false, 1, true},   {false, false, -1, true}, // floating: keeps the last level
        {true, true, -1, true},    {false, true, -1, false}, {true, true, -1, false},
        {true, false, 0, false}, // a driver beats the pull
        {true, false, -1, true},
    };
    for (const step_t &s : steps) {
        pull(0, 2, s.up, s.down);
        s.drive < 0 ? release(0, 2) : drive(0, 2, s.drive == 1);
        EXPECT_EQ(pin_in(0, 2), s.want)
            << "up " << s.up << " down " << s.down << " drive " << s.drive;
    }
    pull(0, 2, false, false);
}

TEST_F(GpioModel, WiresJoinPinsIntoNetsAcrossPorts) {
    wire("P0_4=P0_5");
    wire("P0_6=P0_7");
    wire("P1_0=P0_7"); // a chain: P0_6, P0_7 and P1_0 are one net
    drive(0, 4, true);
    EXPECT_TRUE(pin_in(0, 5));
    drive(0, 4, false);
    EXPECT_FALSE(pin_in(0, 5));
    release(0, 4);
    pull(0, 5, true, false);
    EXPECT_TRUE(pin_in(0, 4)); // the pull on one end pulls the whole net
    pull(0, 5, false, false);
    drive(1, 0, true);
    EXPECT_TRUE(pin_in(0, 6));
    EXPECT_TRUE(pin_in(0, 7));
    release(1, 0);
    // Pulls that disagree leave the net where it was.
    pull(0, 6, true, false);
    pull(1, 0, false, true);
    EXPECT_TRUE(pin_in(0, 7));
    pull(0, 6, false, false);
    EXPECT_FALSE(pin_in(0, 7));
    pull(1, 0, false, false);
}

TEST_F(GpioModel, ShortCircuitOnAWireReadsLowAndWarnsOnce) {
    wire("P0_9=P0_10");
    testing::internal::CaptureStderr();
    drive(0, 9, true);
    drive(0, 10, false);
    EXPECT_FALSE(pin_in(0, 9));
    drive(0, 10, true);
    EXPECT_TRUE(pin_in(0, 9));
    drive(0, 10, false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "zarnic: short circuit on the wire P0_9=P0_10 (P0_9 drives high, P0_10 drives "
                   "low; low wins)\n");
    release(0, 9);
    release(0, 10);
}

TEST_F(GpioModel, Port4PadsLiveInTheAlwaysOnBlock) {
    mxc_mcr_regs_t *mcr = MXC_MCR;
    wire("P4_1=P0_13");
    auto p41_in = [&] { return (bool)(mcr->gpio4_ctrl & (MXC_MCR_GPIO4_IN << 4)); };
    uint32_t base = mcr->gpio4_ctrl & ~(0xFu << 4);
    // Output: the data-out bit drives the pad and the wired pin.
    mcr->gpio4_ctrl = base | (MXC_MCR_GPIO4_OUT_EN | MXC_MCR_GPIO4_DO) << 4;
    EXPECT_TRUE(p41_in());
    EXPECT_TRUE(pin_in(0, 13));
    mcr->gpio4_ctrl = base | MXC_MCR_GPIO4_OUT_EN << 4;
    EXPECT_FALSE(p41_in());
    EXPECT_FALSE(pin_in(0, 13));
    // The input bit is read only.
    mcr->gpio4_ctrl = mcr->gpio4_ctrl | MXC_MCR_GPIO4_IN << 4;
    EXPECT_FALSE(p41_in());
    // Output off: the data-out bit is the pull direction unless the pull is disabled.
    mcr->gpio4_ctrl = base | MXC_MCR_GPIO4_DO << 4;
    EXPECT_TRUE(p41_in());
    mcr->gpio4_ctrl = base;
    EXPECT_FALSE(p41_in());
    mcr->gpio4_ctrl = base | (MXC_MCR_GPIO4_DO | MXC_MCR_GPIO4_PULL_DIS) << 4;
    EXPECT_FALSE(p41_in()); // no pull: the last level
    drive(0, 13, true);
    EXPECT_TRUE(p41_in());
    release(0, 13);
    // A pad given to the always-on domain is not driven by gpio4_ctrl.
    mcr->outen = mcr->outen | 2u;
    mcr->gpio4_ctrl = base | (MXC_MCR_GPIO4_OUT_EN | MXC_MCR_GPIO4_PULL_DIS) << 4;
    EXPECT_TRUE(pin_in(0, 13));
    mcr->outen = mcr->outen & ~2u;
    EXPECT_FALSE(pin_in(0, 13));
    mcr->gpio4_ctrl = base | MXC_MCR_GPIO4_PULL_DIS << 4;
}

TEST_F(GpioModel, EdgesLatchInterruptFlagsUntilCleared) {
    mxc_gpio_regs_t *g = port(3);
    uint32_t bit = 1u << 5;
    g->intmode |= bit; // edge mode, falling (polarity clear)
    drive(3, 5, true);
    EXPECT_EQ(g->intfl & bit, 0u);
    drive(3, 5, false);
    EXPECT_EQ(g->intfl & bit, bit);
    g->intfl = 0; // only intfl_clr clears
    EXPECT_EQ(g->intfl & bit, bit);
    g->intfl_clr = bit;
    EXPECT_EQ(g->intfl & bit, 0u);
    g->dualedge |= bit;
    drive(3, 5, true);
    EXPECT_EQ(g->intfl & bit, bit);
    g->intfl_clr = bit;
    g->intmode &= ~bit;
    g->dualedge &= ~bit;
    release(3, 5);
}

TEST_F(GpioModel, ButtonPullsS2LowWhileHeld) {
    pull(1, 27, true, false);
    EXPECT_TRUE(pin_in(1, 27));
    host_gpio_press_button_now(50);
    EXPECT_FALSE(pin_in(1, 27));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pin_in(1, 27) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(pin_in(1, 27));
    // A driven pin beats the button.
    drive(1, 27, true);
    host_gpio_press_button_now(10000);
    EXPECT_TRUE(pin_in(1, 27));
    release(1, 27);
    EXPECT_FALSE(pin_in(1, 27));
}

TEST_F(GpioModel, WireAndPressSpecsAreCheckedStrictly) {
    struct spec_t {
        bool press;
        const char *spec;
        const char *error; // nullptr: accepted
    };
    const spec_t specs[] = {
        {false, "P3_8=P3_9", nullptr},
        {false, "LED1=P2_30", nullptr},
        {false, "P0_4", "expected two pins joined by '=', e.g. P0_4=P0_5"},
        {false, "=P0_4", "expected two pins joined by '=', e.g. P0_4=P0_5"},
        {false, "P0_4=", "expected two pins joined by '=', e.g. P0_4=P0_5"},
        {false, "P0_4=P0_5=P0_6", "expected two pins joined by '=', e.g. P0_4=P0_5"},
        {false, "P0_4=P3_10",
         "unknown pin 'P3_10' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)"},
        {false, "P0_04=P0_5",
         "unknown pin 'P0_04' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)"},
        {false, "p0_4=P0_5", "unknown pin 'p0_4' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)"},
        {false, "P4_2=P0_5", "unknown pin 'P4_2' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)"},
        {false, "P0_32=P0_5",
         "unknown pin 'P0_32' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)"},
        {false, "LED0=P2_1", "a pin cannot be wired to itself (both ends are P2_1)"},
        {true, "S2@4000000000:1", nullptr},
        {true, "P1_27@4000000000:5", nullptr},
        {true, "S2", "expected PIN@MS:DURATION_MS, e.g. S2@500:100"},
        {true, "S2@500", "expected PIN@MS:DURATION_MS, e.g. S2@500:100"},
        {true, "@5:5", "expected PIN@MS:DURATION_MS, e.g. S2@500:100"},
        {true, "LED0@5:5", "LED0 is not a button (the board's one button is S2, on P1_27)"},
        {true, "P9_0@5:5", "unknown pin 'P9_0' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)"},
        {true, "S2@-5:5", "'-5' is not a number of milliseconds (0 to 4294967295)"},
        {true, "S2@5:", "'' is not a number of milliseconds (0 to 4294967295)"},
        {true, "S2@5:1.5", "'1.5' is not a number of milliseconds (0 to 4294967295)"},
        {true, "S2@4294967296:5", "'4294967296' is not a number of milliseconds (0 to 4294967295)"},
        {true, "S2@5:0", "a press lasts at least 1 ms"},
    };
    for (const spec_t &s : specs) {
        char err[160] = "";
        bool ok = s.press ? host_gpio_add_press(s.spec, err, sizeof(err))
                          : host_gpio_add_wire(s.spec, err, sizeof(err));
        EXPECT_EQ(ok, s.error == nullptr) << s.spec;
        if (s.error != nullptr) {
            EXPECT_STREQ(err, s.error) << s.spec;
        }
    }
}

} // namespace
