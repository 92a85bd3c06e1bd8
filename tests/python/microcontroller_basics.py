# The microcontroller module: its table, the processor's properties, ResetReason and RunMode
# members, on_next_reset, delay_us and nested interrupt masking.
import microcontroller as mc


def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print('%s: %s' % (type(e).__name__, e))


print(list(mc.__dict__))
print(mc.nvm, mc.watchdog, type(mc.pin).__name__, list(mc.pin.__dict__))
print(type(mc.cpu) is mc.Processor, mc.Pin.__name__)

# The processor: no sensors, a 12-byte serial number that stays the same, the core clock.
cpu = mc.cpu
print(cpu.temperature, cpu.voltage, cpu.architecture)
print(type(cpu.uid).__name__, len(cpu.uid), cpu.uid == cpu.uid, cpu.uid is not cpu.uid)
print(type(cpu.frequency).__name__, cpu.frequency > 0)
print(cpu.reset_reason, cpu.reset_reason is mc.ResetReason.UNKNOWN)
show(lambda: setattr(cpu, 'frequency', 1))
show(lambda: mc.Processor())

# ResetReason: eight members in value order, printed with module and type.
rr = mc.ResetReason
print([str(v) for v in rr.__dict__.values()])
print(rr.POWER_ON, repr(rr.RESCUE_DEBUG), rr.WATCHDOG is rr.WATCHDOG, rr.SOFTWARE == rr.BROWNOUT)
show(lambda: rr())

# RunMode: four singletons.
rm = mc.RunMode
print(list(rm.__dict__), rm.UF2, rm.NORMAL, rm.SAFE_MODE, repr(rm.BOOTLOADER))
print(mc.on_next_reset(rm.NORMAL), mc.on_next_reset(rm.UF2))
for bad in (None, 1, 'NORMAL', rr.UNKNOWN):
    show(lambda: mc.on_next_reset(bad))
show(lambda: mc.on_next_reset())

# delay_us takes an integer number of microseconds.
print(mc.delay_us(0), mc.delay_us(50), mc.delay_us(True))
for bad in (1.5, 'x', None, -1):
    show(lambda: mc.delay_us(bad))
show(lambda: mc.delay_us())

# Nested masking: only the outermost enable unmasks (both pairs return None).
print(mc.disable_interrupts(), mc.disable_interrupts(), mc.enable_interrupts(),
      mc.enable_interrupts())
mc.disable_interrupts()
mc.enable_interrupts()
print('balanced')
