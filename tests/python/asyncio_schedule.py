# asyncio: the order tasks run in, sleeping measured against time.monotonic, results.
import asyncio
import time

log = []

async def step(name, n, delay):
    for i in range(n):
        log.append("%s%d" % (name, i))
        await asyncio.sleep(delay)
    return name

async def main():
    # Tasks start in creation order; sleep(0) lets every other ready task run once.
    ts = [asyncio.create_task(step(c, 3, 0)) for c in "abc"]
    await asyncio.sleep(0)
    print(log)
    for t in ts:
        print(await t, end=" ")
    print(log)
    log.clear()
    # Different sleep lengths interleave by their deadlines.
    await asyncio.gather(step("x", 3, 0.03), step("y", 2, 0.045), step("z", 1, 0.005))
    print(log)

    # Sleeping for the given time: never less, not much more.
    for delay in (0, 0.001, 0.02, 0.1):
        t0 = time.monotonic()
        await asyncio.sleep(delay)
        dt = time.monotonic() - t0
        print(delay, dt >= delay - 0.0015, dt < delay + 0.5)
    t0 = time.monotonic()
    await asyncio.sleep_ms(30)
    print("sleep_ms", 0.0285 <= time.monotonic() - t0 < 0.5)
    # Concurrent sleeps overlap: three of 0.1 s take about 0.1 s.
    t0 = time.monotonic()
    await asyncio.gather(*(asyncio.sleep(0.1) for _ in range(3)))
    print("concurrent", 0.0985 <= time.monotonic() - t0 < 0.29)
    print(await asyncio.sleep(0, "result"), await asyncio.sleep_ms(1, 5), await asyncio.sleep(-1))

    # The running task, and awaiting a finished task again.
    me = asyncio.current_task()
    print(type(me).__name__, me is asyncio.current_task(), me.done())
    t = asyncio.create_task(step("q", 1, 0))
    print(await t, await t, t.done())
    try:
        asyncio.create_task(5)
    except TypeError as e:
        print("TypeError", e)
    try:
        asyncio.run(step("r", 1, 0))
    except RuntimeError as e:
        print("RuntimeError", e)
    return "main done"

print(asyncio.run(main()))
print(asyncio.run(step("s", 2, 0)), log[-2:])

# An exception in the main coroutine comes out of run().
async def fails():
    await asyncio.sleep(0)
    raise KeyError("k")
try:
    asyncio.run(fails())
except KeyError as e:
    print("KeyError", e)
try:
    asyncio.current_task()
except RuntimeError as e:
    print("RuntimeError", e)
