# supervisor.get_setting: settings.toml values typed (str for quoted text, then bool, int or
# float), the default for a missing file or key, ValueError for a value of no type.
import os
import supervisor
from os_ramdisk import scratch, rmtree, attempt

start = os.getcwd()
base = scratch("get_setting")
os.chdir(base)
print("no file", supervisor.get_setting("A"), supervisor.get_setting("A", 5))
with open("settings.toml", "w") as f:
    f.write('TEXT = "31"\nINT = 0x1F\nNEG = -2147483648\nBOOL = false\nFLOAT = 2.5\n'
            'BARE = some words\nBIG = 2147483648\nBAD_ESCAPE = "\\U00110000"\n'
            '[section]\nHIDDEN = 1\n')
for key in ("TEXT", "INT", "NEG", "BOOL", "FLOAT", "HIDDEN"):
    value = supervisor.get_setting(key, "dflt")
    print(key, type(value).__name__, repr(value))
print("getenv gives the text", repr(os.getenv("INT")))
for key in ("BARE", "BIG", "BAD_ESCAPE"):
    print(key, attempt(supervisor.get_setting, key, "dflt"))
print("key type", attempt(supervisor.get_setting, 5))
os.remove("settings.toml")
os.chdir(start)
rmtree(base)
