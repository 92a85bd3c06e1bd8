# Waiting for several awaitables at once (gather) and for one with a time limit (wait_for).

from . import core
from .event import Event


async def _watch(i, t, results, status, done, return_exceptions):
    # Awaits one child of gather(); status is [children still running, first exception].
    try:
        results[i] = await t
    except (Exception, core.CancelledError) as e:
        if not return_exceptions:
            if status[1] is None:
                status[1] = e
            done.set()
            return
        results[i] = e
    status[0] -= 1
    if status[0] == 0:
        done.set()


async def gather(*aws, return_exceptions=False):
    if not aws:
        return []
    children = [core._ensure_task(aw) for aw in aws]
    results = [None] * len(children)
    status = [len(children), None]
    done = Event()
    for i, t in enumerate(children):
        core.create_task(_watch(i, t, results, status, done, return_exceptions))
    try:
        await done.wait()
    except core.CancelledError:
        for t in children:
            if not t.done():
                t.cancel()
        raise
    if status[1] is not None:
        raise status[1]
    return results


async def _timeout(t, ms, timed_out):
    await core.sleep_ms(ms)
    timed_out[0] = True
    t.cancel()


async def wait_for_ms(aw, timeout):
    t = core._ensure_task(aw)
    if timeout is None:
        return await t
    timed_out = [False]
    timer = core.create_task(_timeout(t, timeout, timed_out))
    try:
        return await t
    except core.CancelledError:
        if timed_out[0]:
            raise core.TimeoutError
        # This task itself was cancelled: so is what it waited for.
        t.cancel()
        raise
    finally:
        timer.cancel()


async def wait_for(aw, timeout):
    if timeout is not None:
        timeout = core._ms_from_seconds(timeout)
    return await wait_for_ms(aw, timeout)
