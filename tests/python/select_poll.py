# select: poll objects and select() over the console streams (stdout is always writable;
# this test runs with standard input at its end, so stdin is readable).
import select
import sys
import time

print(select.POLLIN, select.POLLOUT, select.POLLERR, select.POLLHUP)
p = select.poll()
print(p.poll(0), list(p.ipoll(0)))
t0 = time.monotonic()
print(p.poll(50), time.monotonic() - t0 >= 0.045)

p.register(sys.stdout)  # POLLIN | POLLOUT by default
print(p.poll(0), p.poll(None), p.poll(-1))
p.register(sys.stdout, select.POLLOUT)  # a second register replaces the mask
print(p.poll(0))
p.register(sys.stdin, select.POLLIN)
print(sorted(e[1] for e in p.poll(0)))
p.modify(sys.stdin, select.POLLOUT)
print(sorted(e[1] for e in p.poll(0)))
p.unregister(sys.stdin)
p.unregister(sys.stdin)  # not registered: no error
try:
    p.modify(sys.stdin, select.POLLIN)
except OSError as e:
    print("OSError", e.args[0])

# ipoll hands out one reused tuple; with flag 1 an entry is reported once until re-armed.
seen = [e for e in p.ipoll(0)]
print(len(seen), seen[0], p.ipoll(0) is p)
a = next(p.ipoll(0))
b = next(p.ipoll(0))
print(a is b)
print([tuple(e) for e in p.ipoll(0, 1)], [tuple(e) for e in p.ipoll(0, 1)])
p.modify(sys.stdout, select.POLLOUT)
print([tuple(e) for e in p.ipoll(0, 1)])
p.modify(sys.stdout, select.POLLOUT)
it = p.ipoll(0)
print(next(it)[1], list(it))

# select(): three lists back; an object both readable and writable is in both.
print(select.select([], [], [], 0))
print(select.select([sys.stdout], [sys.stdout], [], 0))
print(select.select([sys.stdin], [sys.stdout, sys.stdout], [sys.stdin], 0.01))
t0 = time.monotonic()
print(select.select([], [], [], 0.05), time.monotonic() - t0 >= 0.045)
print(select.select((sys.stdin,), [], [], None))

for bad in (5, "x", p):
    try:
        p.register(bad)
    except OSError as e:
        print("OSError", type(bad).__name__)
try:
    select.select([1], [], [], 0)
except OSError:
    print("OSError for a non-stream in select")
try:
    select.select(5, [], [])
except TypeError as e:
    print("TypeError", e)
