# The supervisor module as a program sees it: the runtime object's properties and their
# errors, the reason enumerations, ticks_ms starting just before its wrap, the next-code and
# USB identification checks, the status bar, and reload stopping the program.
import supervisor
print(supervisor.runtime.run_reason, supervisor.runtime.safe_mode_reason)
print(supervisor.runtime.serial_connected, supervisor.runtime.usb_connected, supervisor.runtime.autoreload)
supervisor.runtime.autoreload = True
print(supervisor.runtime.autoreload)
print(supervisor.runtime.rgb_status_brightness)
for v in (0, 255, 256, -1):
    try:
        supervisor.runtime.rgb_status_brightness = v
        print('ok', v)
    except ValueError as e:
        print('ValueError', e)
print(supervisor.runtime.display, supervisor.runtime.audio, supervisor.runtime.ble_workflow)
try:
    supervisor.runtime.ble_workflow = True
except NotImplementedError as e:
    print('NotImplementedError', e)
t = supervisor.ticks_ms()
print(t > 2**29 - 65536 - 10, t < 2**29)
print(supervisor.get_previous_traceback())
print(supervisor.SafeModeReason.USER, supervisor.RunReason.REPL_RELOAD)
print([r for r in dir(supervisor.SafeModeReason) if not r.startswith('_')] == sorted(
    'NONE BROWNOUT FLASH_WRITE_FAIL GC_ALLOC_OUTSIDE_VM HARD_FAULT INTERRUPT_ERROR '
    'NLR_JUMP_FAIL NO_ZARNIC NO_HEAP PROGRAMMATIC SDK_FATAL_ERROR STACK_OVERFLOW '
    'USB_BOOT_DEVICE_NOT_INTERFACE_ZERO USB_TOO_MANY_ENDPOINTS USB_TOO_MANY_INTERFACE_NAMES '
    'USER WATCHDOG'.split()) or dir(supervisor.SafeModeReason))
try:
    supervisor.reset_terminal(1, 2)
except NotImplementedError as e:
    print('NotImplementedError', e)
supervisor.set_usb_identification(manufacturer='Me', product=b'Thing', vid=0x1234)
for bad in (dict(vid=65536), dict(pid=-2), dict(product='x'*127), dict(manufacturer=5)):
    try:
        supervisor.set_usb_identification(**bad)
    except Exception as e:
        print(type(e).__name__, e)
supervisor.set_next_code_file(None)
supervisor.set_next_code_file('supervisor_basics.py', sticky_on_success=True)
for bad in ('nothere.py', 5):
    try:
        supervisor.set_next_code_file(bad)
    except Exception as e:
        print(type(e).__name__, e)
try:
    supervisor.set_next_code_file('supervisor_basics.py', working_directory='/nope')
except Exception as e:
    print(type(e).__name__, e)
print(supervisor.status_bar.console)
try:
    supervisor.status_bar.display
except NotImplementedError as e:
    print('NotImplementedError', e)
try:
    supervisor.reload()
    for i in range(3):
        pass
    print('not reached')
except BaseException as e:
    print(type(e).__name__, supervisor.runtime.run_reason)
