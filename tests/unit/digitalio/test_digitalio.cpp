// The board layer below Python's reach: pins released by finalisers when an interpreter is torn
// down, the pad reset left in the registers, enumeration lookup by value, and the digital-I/O
// protocol that software buses use (accepting pins, DigitalInOut objects and user objects).

#include <string>

#include "tests/unit/zytest.h"
#include "peripherals/max32690/gpio.h"
#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"
#include "py/compile.h"
#include "py/enum.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "py/gc.h"
#include "supervisor/port_heap.h"

namespace {

class DigitalIoTest : public ZyTest {
  protected:
    DigitalIoTest() {
        heap_size = 64 * 1024;
        pystack_size = 8 * 1024;
    }

    static void SetUpTestSuite() {
        host_irq_init();
        host_gpio_init();
    }

    std::string src_keep;

    // Compiles and runs src as __main__; returns the escaping exception or null.
    zy_obj_t run(const std::string &src) {
        src_keep = src;
        return zy_test_catch([&] {
            zy_lexer_t *lex = zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src_keep.c_str(),
                                                        src_keep.size(), 0);
            zy_parse_tree_t tree = zy_parse(lex, ZY_PARSE_FILE_INPUT);
            zy_call_function_0(zy_compile(&tree, ZY_QSTR__lt_string_gt_, false));
        });
    }

    zy_obj_t global(const char *name) {
        zy_map_elem_t *e = zy_map_lookup(&ZY_STATE_VM(dict_main).map,
                                         ZY_OBJ_NEW_QSTR(qstr_from_str(name)), ZY_MAP_LOOKUP);
        return e == nullptr ? ZY_OBJ_NULL : e->value;
    }

    // Ends this interpreter (finalisers run) and starts the next one, as between two runs.
    void next_run() {
        zarnic_host_vm_stop();
        port_heap_init();
        ASSERT_TRUE(zarnic_host_vm_start(heap_size, pystack_size));
    }
};

// A user class with the eight members; `log` records what the protocol called, and its
// drive_mode refuses on an input exactly as DigitalInOut's does.
const char *const user_line_class =
    "import digitalio\n"
    "log = []\n"
    "class Line:\n"
    "    def __init__(self):\n"
    "        self.deinited = False\n"
    "        self.direction = digitalio.Direction.INPUT\n"
    "        self._v = False\n"
    "    def deinit(self): log.append('deinit')\n"
    "    def switch_to_input(self, pull): log.append(('in', pull))\n"
    "    def switch_to_output(self, value, mode): log.append(('out', value, mode))\n"
    "    @property\n"
    "    def value(self): return self._v\n"
    "    @value.setter\n"
    "    def value(self, v): log.append(('value', v)); self._v = v\n"
    "    @property\n"
    "    def drive_mode(self): raise AttributeError('input')\n"
    "    pull = None\n";

TEST_F(DigitalIoTest, FinalisersReleasePinsAtTeardown) {
    ASSERT_EQ(run("import board, digitalio\n"
                  "kept = digitalio.DigitalInOut(board.P1_4)\n"
                  "kept.switch_to_output(True)\n"
                  "digitalio.DigitalInOut(board.P1_5)\n"),
              ZY_OBJ_NULL);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P1_4));
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P1_5));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P1_6));
    next_run();
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P1_4));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P1_5));
    // The pad was reset too: no longer a driving output.
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(1);
    EXPECT_EQ(gpio->en0 & (1u << 4), 0u);
    // The next run can claim the pins again.
    EXPECT_EQ(run("import board, digitalio\n"
                  "digitalio.DigitalInOut(board.P1_4).deinit()\n"),
              ZY_OBJ_NULL);
}

TEST_F(DigitalIoTest, PadResetRecipe) {
    // A pad left as a pulled-up input with an interrupt, and one on port 4 left driving.
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(2);
    const uint32_t b = 1u << 9;
    mxc_gpio_cfg_t cfg = {
        2, b, MXC_GPIO_FUNC_IN, MXC_GPIO_PAD_PULL_UP, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0};
    ASSERT_EQ(MXC_GPIO_Config(&cfg), E_NO_ERROR);
    gpio->inten_set = b;
    common_hal_mcu_pin_claim(&pin_P2_9);
    common_hal_reset_pin(&pin_P2_9);
    EXPECT_EQ(gpio->en0 & b, 0u);
    EXPECT_EQ(gpio->en1 & b, 0u);
    EXPECT_EQ(gpio->en2 & b, 0u);
    EXPECT_EQ(gpio->inen & b, b);
    EXPECT_EQ(gpio->padctrl0 & b, 0u);
    EXPECT_EQ(gpio->padctrl1 & b, 0u);
    EXPECT_EQ(gpio->outen & b, b);
    EXPECT_EQ(gpio->inten & b, 0u);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P2_9));

    MXC_GPIO_OutSet(4, 2);
    ASSERT_EQ(MXC_GPIO_SetAF(4, MXC_GPIO_FUNC_OUT, 2), E_NO_ERROR);
    common_hal_mcu_pin_claim(&pin_P4_1);
    reset_pin_number(4, 1);
    uint32_t ctrl = MXC_MCR->gpio4_ctrl;
    EXPECT_EQ(ctrl & mxc_gpio4_bit(MXC_MCR_GPIO4_OUT_EN, 1), 0u);
    EXPECT_NE(ctrl & mxc_gpio4_bit(MXC_MCR_GPIO4_PULL_DIS, 1), 0u);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P4_1));

    // Out-of-range ports and pads change nothing (and touch no memory beyond the blocks).
    common_hal_mcu_pin_claim(&pin_P3_1);
    reset_pin_number(5, 1);
    reset_pin_number(3, 33);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P3_1));
    common_hal_reset_pin(&pin_P3_1);
    common_hal_reset_pin(nullptr);
    common_hal_mcu_pin_claim(nullptr);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(nullptr));
}

TEST_F(DigitalIoTest, EnumFindWalksMembersByValue) {
    const char *want[] = {"POWER_ON",  "BROWNOUT", "SOFTWARE", "DEEP_SLEEP_ALARM",
                          "RESET_PIN", "WATCHDOG", "UNKNOWN",  "RESCUE_DEBUG"};
    for (int v = 0; v < 8; v++) {
        zy_obj_t m = zr_enum_find(&mcu_reset_reason_type, v);
        ASSERT_TRUE(zy_obj_is_exact_type(m, &mcu_reset_reason_type)) << v;
        EXPECT_EQ(zy_test_print(m), std::string("microcontroller.ResetReason.") + want[v]);
        EXPECT_EQ(ZY_OBJ_TO_PTR<zr_enum_obj_t>(m)->value, v);
    }
    EXPECT_EQ(zr_enum_find(&mcu_reset_reason_type, 8), zy_const_none);
    EXPECT_EQ(zr_enum_find(&mcu_reset_reason_type, -1), zy_const_none);
    EXPECT_EQ(zr_enum_find(&zy_type_int, 0), zy_const_none); // a type without members
}

TEST_F(DigitalIoTest, ProtocolMakesLinesForPins) {
    bool owns = false;
    zy_obj_t line = ZY_OBJ_NULL;
    ASSERT_EQ(zy_test_catch([&] {
                  line = digitalinout_protocol_from_pin(ZY_OBJ_FROM_PTR(&pin_P3_4), ZY_QSTR_sda,
                                                        false, false, &owns);
              }),
              ZY_OBJ_NULL);
    EXPECT_TRUE(owns);
    EXPECT_TRUE(zy_obj_is_exact_type(line, &digitalio_digitalinout_type));
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P3_4));
    // The pin is taken now: a second line for it names the pin.
    zy_obj_t exc = zy_test_catch([&] {
        digitalinout_protocol_from_pin(ZY_OBJ_FROM_PTR(&pin_P3_4), ZY_QSTR_scl, false, false,
                                       &owns);
    });
    EXPECT_EQ(zy_test_exc(exc), "ValueError: P3_4 in use");
    EXPECT_FALSE(owns);
    // Driving it through the protocol: open-drain low, then released.
    EXPECT_EQ(digitalinout_protocol_switch_to_output(line, false, DRIVE_MODE_OPEN_DRAIN),
              DIGITALINOUT_OK);
    bool v = true;
    digitalinout_protocol_get_value(line, &v);
    EXPECT_FALSE(v);
    digitalinout_protocol_switch_to_input(line, PULL_UP);
    digitalinout_protocol_get_value(line, &v);
    EXPECT_TRUE(v);
    digitalinout_protocol_deinit(line);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P3_4));

    // A line that outlives the interpreter comes from the port heap.
    ASSERT_EQ(zy_test_catch([&] {
                  line = digitalinout_protocol_from_pin(ZY_OBJ_FROM_PTR(&pin_P3_5), ZY_QSTR_sda,
                                                        true, true, &owns);
              }),
              ZY_OBJ_NULL);
    EXPECT_TRUE(owns);
    void *p = ZY_OBJ_TO_PTR(line);
    EXPECT_FALSE(gc_ptr_on_heap(p));
    digitalinout_protocol_deinit(line);
    port_free(p);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P3_5));

    // None only where allowed; an existing DigitalInOut is taken as it is.
    EXPECT_EQ(digitalinout_protocol_from_pin(zy_const_none, ZY_QSTR_sda, true, false, &owns),
              zy_const_none);
    exc = zy_test_catch(
        [&] { digitalinout_protocol_from_pin(zy_const_none, ZY_QSTR_sda, false, false, &owns); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_TypeError)) << zy_test_exc(exc);
    ASSERT_EQ(run("import board, digitalio\nd = digitalio.DigitalInOut(board.P3_6)\n"),
              ZY_OBJ_NULL);
    zy_obj_t d = global("d");
    EXPECT_EQ(digitalinout_protocol_from_pin(d, ZY_QSTR_sda, false, false, &owns), d);
    EXPECT_FALSE(owns);
    digitalinout_protocol_deinit(d);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P3_6));
}

TEST_F(DigitalIoTest, ProtocolDrivesUserObjects) {
    ASSERT_EQ(run(user_line_class), ZY_OBJ_NULL);
    ASSERT_EQ(run("line = Line()\n"), ZY_OBJ_NULL);
    zy_obj_t line = global("line");
    bool owns = true;
    zy_obj_t got = ZY_OBJ_NULL;
    zy_obj_t exc = zy_test_catch(
        [&] { got = digitalinout_protocol_from_pin(line, ZY_QSTR_sda, false, false, &owns); });
    ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
    EXPECT_EQ(got, line);
    EXPECT_FALSE(owns);

    bool v = true;
    exc = zy_test_catch([&] {
        EXPECT_EQ(digitalinout_protocol_switch_to_output(line, true, DRIVE_MODE_OPEN_DRAIN),
                  DIGITALINOUT_OK);
        EXPECT_EQ(digitalinout_protocol_switch_to_input(line, PULL_DOWN), DIGITALINOUT_OK);
        digitalinout_protocol_set_value(line, true);
        digitalinout_protocol_get_value(line, &v);
        digitalinout_protocol_deinit(line);
    });
    ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
    EXPECT_TRUE(v);
    EXPECT_EQ(zy_test_print(global("log")),
              "[('out', True, digitalio.DriveMode.OPEN_DRAIN), ('in', digitalio.Pull.DOWN), "
              "('value', True), 'deinit']");
}

TEST_F(DigitalIoTest, ProtocolNamesTheFirstMissingMember) {
    ASSERT_EQ(run(user_line_class), ZY_OBJ_NULL);
    // Each case removes members; the error names the first one missing in check order.
    struct {
        const char *setup;
        const char *message;
    } cases[] = {
        {"class L(Line): pass\ndel Line.pull\n", "TypeError: sda has no 'pull'"},
        {"class L: pass\n", "TypeError: sda has no 'deinit'"},
        {"class L(Line):\n    def __init__(self): pass\n", "TypeError: sda has no 'deinited'"},
        {"class L(Line):\n    def __init__(self): self.deinited = 0\n",
         "TypeError: sda has no 'direction'"},
    };
    for (auto &c : cases) {
        ASSERT_EQ(run(std::string(user_line_class) + c.setup + "obj = L()\n"), ZY_OBJ_NULL)
            << c.setup;
        bool owns;
        zy_obj_t exc = zy_test_catch([&] {
            digitalinout_protocol_from_pin(global("obj"), ZY_QSTR_sda, true, false, &owns);
        });
        EXPECT_EQ(zy_test_exc(exc), c.message) << c.setup;
    }
    // An object without switch_to_output cannot be driven high or low.
    ASSERT_EQ(run("class Bare: pass\nbare = Bare()\n"), ZY_OBJ_NULL);
    zy_obj_t bare = global("bare");
    zy_obj_t exc = zy_test_catch(
        [&] { digitalinout_protocol_switch_to_output(bare, false, DRIVE_MODE_PUSH_PULL); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_TypeError)) << zy_test_exc(exc);
    EXPECT_EQ(digitalinout_protocol_switch_to_input(bare, PULL_NONE), DIGITALINOUT_PIN_BUSY);
    digitalinout_protocol_deinit(bare); // nothing to call: harmless
}

} // namespace
