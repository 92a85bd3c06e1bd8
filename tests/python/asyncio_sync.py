# asyncio: Event, Lock and ThreadSafeFlag, and the order waiting tasks are served in.
import asyncio

async def main():
    ev = asyncio.Event()
    print(ev.is_set())
    woke = []
    async def waiter(i):
        print("waiter", i, await ev.wait())
        woke.append(i)
    ts = [asyncio.create_task(waiter(i)) for i in range(4)]
    await asyncio.sleep(0.01)
    print(woke, ev.is_set())
    ev.set()
    print(ev.is_set(), woke)
    await asyncio.sleep(0)
    print(woke)  # woken in the order they began to wait
    print(await ev.wait())  # already set: at once
    ev.clear()
    print(ev.is_set())
    w = asyncio.create_task(waiter(9))
    await asyncio.sleep(0)
    w.cancel()  # a cancelled waiter leaves the event's queue
    try:
        await w
    except asyncio.CancelledError:
        print("waiter 9 cancelled")
    ev.set()
    await asyncio.sleep(0)
    print(woke)

    # A lock is served first come, first served.
    lock = asyncio.Lock()
    order = []
    async def worker(i, hold):
        async with lock:
            order.append(i)
            await asyncio.sleep(hold)
    ws = [asyncio.create_task(worker(i, 0.005 * (3 - i % 3))) for i in range(6)]
    await asyncio.sleep(0)
    print(lock.locked())
    await asyncio.gather(*ws)
    print(order, lock.locked())

    # A waiter cancelled in the queue is skipped; one cancelled after the lock was handed to it
    # passes the lock on.
    await lock.acquire()
    got = []
    async def takes(i):
        await lock.acquire()
        got.append(i)
        lock.release()
    a, b, c = (asyncio.create_task(takes(i)) for i in "abc")
    await asyncio.sleep(0)
    b.cancel()
    lock.release()  # handed to a
    a.cancel()  # before a runs: the lock goes on to c
    await asyncio.sleep(0.01)
    print(got, lock.locked(), a.done(), b.done(), c.done())
    # A newcomer does not overtake tasks already waiting.
    await lock.acquire()
    got.clear()
    first = asyncio.create_task(takes(1))
    await asyncio.sleep(0)
    lock.release()
    late = asyncio.create_task(takes(2))
    await asyncio.sleep(0.01)
    print(got)
    try:
        lock.release()
    except RuntimeError as e:
        print("RuntimeError", e)
    print(await lock.acquire(), lock.locked())
    lock.release()

    # ThreadSafeFlag: set wakes the waiter, which clears the flag.
    flag = asyncio.ThreadSafeFlag()
    seen = []
    async def flag_waiter():
        for _ in range(2):
            await flag.wait()
            seen.append("flag")
    fw = asyncio.create_task(flag_waiter())
    await asyncio.sleep(0)
    flag.set()
    await asyncio.sleep(0)
    print(seen)
    flag.set()
    flag.clear()
    await asyncio.sleep(0)
    print(seen)
    flag.set()
    await fw
    print(seen)

asyncio.run(main())
