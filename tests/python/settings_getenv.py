# settings.toml through os.getenv (direct mode reads the file in the current directory): every
# value form, escape and error, one line per case, and a file that is read afresh each time.
import os
from os_ramdisk import scratch, rmtree, attempt

# (line, key, what os.getenv gives: the value's text, or None for an error)
CASES = [
    ('PLAIN = "text"', "PLAIN"),
    ('NOSPACE="tight"', "NOSPACE"),
    ('  INDENTED\t=\t"tabs"', "INDENTED"),
    ('COMMENTED = "a\\tb" # note', "COMMENTED"),
    ('HASH_IN_QUOTES = "a # b"', "HASH_IN_QUOTES"),
    ('ESCAPES = "\\b\\f\\n\\r\\t\\v|\\"|\\\\|\\q"', "ESCAPES"),
    ('UNICODE4 = "\\u00e9\\u20AC"', "UNICODE4"),
    ('UNICODE8 = "\\U0001F600\\U0010FFFF"', "UNICODE8"),
    ('EMPTY_QUOTED = ""', "EMPTY_QUOTED"),
    ('INT = 31', "INT"),
    ('HEX = 0x1F', "HEX"),
    ('UNDERSCORE = 1_000', "UNDERSCORE"),
    ('LEADING_ZERO = 010', "LEADING_ZERO"),
    ('BARE = some text  # and a comment', "BARE"),
    ('TRAILING = spaced  value \t ', "TRAILING"),
    ('BOOL = true', "BOOL"),
    ('FLOAT = -1.5e3', "FLOAT"),
    ('LONG = "' + "x" * 100 + '"', "LONG"),
    ('AFTER_QUOTE = "a" x', "AFTER_QUOTE"),
    ('UNTERMINATED = "abc', "UNTERMINATED"),
    ('NO_VALUE =', "NO_VALUE"),
    ('NO_VALUE_SPACES =   ', "NO_VALUE_SPACES"),
    ('BAD_HEX4 = "\\u00g0"', "BAD_HEX4"),
    ('SHORT_HEX = "\\u12"', "SHORT_HEX"),
    ('TOO_BIG = "\\U00110000"', "TOO_BIG"),
    ('NO_EQUALS "x"', "NO_EQUALS"),
    ('NO_EQUALS = "second definition"', "NO_EQUALS"),
    ('FIRST = "one"', "FIRST"),
    ('FIRST = "two"', "FIRST"),
    ('PREFIXED = "long key"', "PREFIX"),
    ('# COMMENTED_OUT = "x"', "COMMENTED_OUT"),
    ('CRLF = "crlf"\r', "CRLF"),
    ('CRLF_BARE = bare\r', "CRLF_BARE"),
    ('[section]', None),
    ('IN_SECTION = "hidden"', "IN_SECTION"),
]

start = os.getcwd()
base = scratch("settings")
os.chdir(base)
print("no file", os.getenv("PLAIN"), os.getenv("PLAIN", "default"))

with open("settings.toml", "w") as f:
    for line, key in CASES:
        f.write(line + "\n")
seen = set()
for line, key in CASES:
    if key is None or key in seen:
        continue
    seen.add(key)
    print("%-16s %r" % (key, os.getenv(key)))
print("missing", os.getenv("MISSING"), os.getenv("MISSING", 7), os.getenv(key="PLAIN"))
print("default on error", os.getenv("AFTER_QUOTE", "dflt"), os.getenv("TOO_BIG", "dflt"))
print("key type", attempt(os.getenv, 5), attempt(os.getenv))

# read afresh on every lookup
with open("settings.toml", "w") as f:
    f.write('PLAIN = "changed"\n')
print("afresh", os.getenv("PLAIN"), os.getenv("INT"))
with open("settings.toml", "wb") as f:
    f.write(b'WIN = "windows"\r\nNEXT = 2\r\n')
print("crlf file", repr(os.getenv("WIN")), repr(os.getenv("NEXT")))
with open("settings.toml", "w") as f:
    f.write('LAST = "no newline"')
print("no final newline", os.getenv("LAST"))
with open("settings.toml", "w") as f:
    f.write('LAST = no newline either')
print("no final newline", os.getenv("LAST"))
os.remove("settings.toml")
print("removed", os.getenv("LAST"))

# the current directory decides which file is read
os.mkdir("sub")
with open("sub/settings.toml", "w") as f:
    f.write('WHERE = "sub"\n')
with open("settings.toml", "w") as f:
    f.write('WHERE = "base"\n')
print("where", os.getenv("WHERE"))
os.chdir("sub")
print("where", os.getenv("WHERE"))

os.chdir(start)
rmtree(base)
print("cleaned", attempt(os.stat, base))
