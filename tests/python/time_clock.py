# time: the monotonic clocks and sleep.
import time

a = time.monotonic()
ns = time.monotonic_ns()
print(type(a).__name__, type(ns).__name__, a >= 0, ns >= 0)
time.sleep(0.05)
b = time.monotonic()
ns2 = time.monotonic_ns()
print(0.045 <= b - a < 2, 45000000 <= ns2 - ns < 2000000000)

# The delay is seconds * 1000 + 0.5, truncated: 0.0004 s is no wait at all, -0.0004 s either.
for s in (0.0004, -0.0004, 0, 0.001, 1e-9):
    t0 = time.monotonic_ns()
    print(s, time.sleep(s), time.monotonic_ns() - t0 < 500000000)
for s in (-1, -0.001 * 2, float("-inf")):
    try:
        time.sleep(s)
    except ValueError as e:
        print("ValueError", s, e)
try:
    time.sleep("1")
except TypeError as e:
    print("TypeError", e)
# Many short sleeps add up to at least their sum.
t0 = time.monotonic_ns()
for i in range(20):
    time.sleep(0.002)
print(time.monotonic_ns() - t0 >= 20 * 2000000 - 1000000)
