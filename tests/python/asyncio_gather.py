# asyncio.gather: results in argument order, the first exception to happen, return_exceptions,
# and cancellation in both directions.
import asyncio
import time

async def value(v, delay=0):
    await asyncio.sleep(delay)
    return v

async def fail(exc, delay=0):
    await asyncio.sleep(delay)
    raise exc

async def main():
    print(await asyncio.gather())
    print(await asyncio.gather(value(1, 0.02), value(2), value(3, 0.01)))
    t = asyncio.create_task(value("task"))
    print(await asyncio.gather(t, value("coro"), t))

    # The first exception to happen is raised at once; the others keep running.
    slow = asyncio.create_task(value("slow", 0.1))
    t0 = time.monotonic()
    try:
        await asyncio.gather(slow, fail(ValueError("fast"), 0.01), fail(KeyError("later"), 0.05))
    except ValueError as e:
        print("ValueError", e, time.monotonic() - t0 < 0.09, slow.done())
    print(await slow)

    # With return_exceptions the exceptions are results.
    r = await asyncio.gather(value(1), fail(ValueError("v")), value(3), return_exceptions=True)
    print(r[0], type(r[1]).__name__, r[1], r[2])

    # A cancelled child: CancelledError, raised or returned.
    c = asyncio.create_task(value("never", 10))
    async def cancel_soon():
        await asyncio.sleep(0.01)
        c.cancel()
    asyncio.create_task(cancel_soon())
    try:
        await asyncio.gather(c, value(1))
    except asyncio.CancelledError:
        print("CancelledError from a cancelled child")
    c = asyncio.create_task(value("never", 10))
    asyncio.create_task(cancel_soon())
    r = await asyncio.gather(c, value(2), return_exceptions=True)
    print(type(r[0]).__name__, r[1])

    # Cancelling the gather cancels the children still running.
    kids = [asyncio.create_task(value(i, 10)) for i in range(3)]
    g = asyncio.create_task(asyncio.gather(*kids))
    await asyncio.sleep(0.01)
    g.cancel()
    try:
        await g
    except asyncio.CancelledError:
        print("gather cancelled")
    await asyncio.sleep(0)
    print([k.done() for k in kids])
    try:
        await asyncio.gather(value(1), 5)
    except TypeError as e:
        print("TypeError", e)

asyncio.run(main())
