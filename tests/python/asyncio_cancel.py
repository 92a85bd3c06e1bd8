# asyncio: cancelling tasks wherever they wait, and wait_for with its time limit.
import asyncio
import time

async def sleeper(label, delay):
    try:
        await asyncio.sleep(delay)
        return label + " woke"
    except asyncio.CancelledError:
        print(label, "cancelled")
        raise

async def main():
    print(issubclass(asyncio.CancelledError, BaseException),
          issubclass(asyncio.CancelledError, Exception), asyncio.TimeoutError is TimeoutError)

    # A task sleeping far in the future is moved to run now.
    t = asyncio.create_task(sleeper("far", 1000))
    await asyncio.sleep(0)
    t0 = time.monotonic()
    print(t.cancel(), t.done())
    try:
        await t
    except asyncio.CancelledError:
        print("await raised CancelledError", time.monotonic() - t0 < 0.5, t.done())
    print(t.cancel())  # finished: False

    # A task that has not started yet never runs its body.
    t = asyncio.create_task(sleeper("unstarted", 1))
    print(t.cancel())
    try:
        await t
    except asyncio.CancelledError:
        print("unstarted task cancelled before it ran")

    # A task waiting on another task: it stops waiting, the other goes on.
    inner = asyncio.create_task(sleeper("inner", 0.05))
    async def waits():
        try:
            return await inner
        except asyncio.CancelledError:
            print("waiting task cancelled")
            raise
    w = asyncio.create_task(waits())
    await asyncio.sleep(0.01)
    w.cancel()
    await asyncio.sleep(0)
    print(w.done(), inner.done())
    print(await inner)

    # A task that swallows the cancellation finishes normally.
    async def stubborn():
        try:
            await asyncio.sleep(10)
        except asyncio.CancelledError:
            return "ignored the cancel"
    s = asyncio.create_task(stubborn())
    await asyncio.sleep(0)
    s.cancel()
    print(await s)

    # Cancelling the running task itself is refused.
    try:
        asyncio.current_task().cancel()
    except RuntimeError as e:
        print("RuntimeError", e)

    # wait_for: a result in time, a timeout that cancels the awaited task.
    print(await asyncio.wait_for(sleeper("quick", 0.01), 1))
    print(await asyncio.wait_for_ms(sleeper("quick ms", 0.01), 1000))
    print(await asyncio.wait_for(sleeper("no limit", 0), None))
    t0 = time.monotonic()
    try:
        await asyncio.wait_for(sleeper("slow", 10), 0.05)
    except asyncio.TimeoutError:
        dt = time.monotonic() - t0
        print("TimeoutError", 0.0485 <= dt < 0.5)
    slow = asyncio.create_task(sleeper("slow task", 10))
    try:
        await asyncio.wait_for_ms(slow, 20)
    except TimeoutError:
        print("TimeoutError for a task", slow.done())
    # Cancelling a task inside wait_for cancels what it waits for.
    inner = asyncio.create_task(sleeper("wrapped", 10))
    outer = asyncio.create_task(asyncio.wait_for(inner, 5))
    await asyncio.sleep(0.01)
    outer.cancel()
    try:
        await outer
    except asyncio.CancelledError:
        print("outer cancelled")
    await asyncio.sleep(0)
    print(inner.done())
    try:
        await asyncio.wait_for(asyncio.sleep(1), 0)
    except asyncio.TimeoutError:
        print("TimeoutError with no time at all")

asyncio.run(main())

# Tasks still running when the main coroutine ends are cancelled by run().
async def leaves_one_behind():
    asyncio.create_task(sleeper("left behind", 100))
    await asyncio.sleep(0)
    return "main finished"
print(asyncio.run(leaves_one_behind()))
