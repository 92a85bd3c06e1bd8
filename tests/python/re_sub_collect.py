# re.sub with a pattern given as a string compiles it for the one call: a collection while the
# callable runs must leave it in place for the matches that follow.
import gc
import re


def twice(m):
    gc.collect()
    return str(int(m.group(1)) * 2) + "." * 40


print(re.sub(r"(\d+)", twice, "a1b22c333"))
