# The microcontroller module on the simulated board.
import microcontroller

cpu = microcontroller.cpu
print(type(cpu).__name__, cpu is microcontroller.cpu)
print(cpu.frequency, cpu.reset_reason, cpu.temperature, cpu.voltage)
uid = cpu.uid
print(type(uid).__name__, len(uid), uid is not cpu.uid)
print(microcontroller.nvm, microcontroller.watchdog)

R = microcontroller.ResetReason
for name in ("POWER_ON", "BROWNOUT", "SOFTWARE", "DEEP_SLEEP_ALARM", "RESET_PIN",
             "WATCHDOG", "UNKNOWN", "RESCUE_DEBUG"):
    print(getattr(R, name))
print(cpu.reset_reason is R.UNKNOWN)
M = microcontroller.RunMode
print(M.UF2, M.NORMAL, M.SAFE_MODE, M.BOOTLOADER, M.NORMAL is M.NORMAL)

for attempt in (lambda: setattr(cpu, "frequency", 1), lambda: microcontroller.Processor(),
                lambda: R(), lambda: microcontroller.on_next_reset(1),
                lambda: microcontroller.delay_us("x")):
    try:
        attempt()
    except Exception as e:
        print(type(e).__name__, e)

print(microcontroller.on_next_reset(M.NORMAL), microcontroller.on_next_reset(M.UF2))
microcontroller.delay_us(0)
microcontroller.delay_us(-5)
microcontroller.delay_us(50)

# Nested masking unmasks at the outermost enable; work that needs
# interrupts (the tick behind delays) goes on afterwards.
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print("balanced")
