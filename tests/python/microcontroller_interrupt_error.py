# An enable_interrupts() without a matching disable_interrupts() resets the board into safe
# mode at once: nothing after it runs, and the direct-mode program reports the reason.
import microcontroller

microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
print(microcontroller.enable_interrupts())
print(microcontroller.enable_interrupts())
print('masking balanced')
microcontroller.enable_interrupts()
print('not reached')
