# asyncio.Queue: a producer and consumers, bounded queues, the nowait forms and join.
import asyncio

async def main():
    q = asyncio.Queue()
    print(q.empty(), q.full(), q.qsize(), q.maxsize)
    got = []
    async def consumer(name):
        while True:
            item = await q.get()
            if item is None:
                q.task_done()
                return name
            got.append((name, item))
            q.task_done()
    cs = [asyncio.create_task(consumer(n)) for n in "ab"]
    for i in range(6):
        await q.put(i)
        await asyncio.sleep(0)
    await q.join()
    for _ in cs:
        await q.put(None)
    print(await asyncio.gather(*cs), sorted(i for _, i in got), q.empty())

    # A bounded queue makes the producer wait for the consumer.
    b = asyncio.Queue(2)
    log = []
    async def producer():
        for i in range(5):
            await b.put(i)
            log.append("put %d" % i)
    p = asyncio.create_task(producer())
    await asyncio.sleep(0.01)
    print(log, b.full(), b.qsize())
    taken = []
    for _ in range(5):
        taken.append(await b.get())
    await p
    print(taken, log[-1])

    # nowait forms raise instead of waiting.
    try:
        b.get_nowait()
    except asyncio.QueueEmpty:
        print("QueueEmpty")
    b.put_nowait("x")
    b.put_nowait("y")
    try:
        b.put_nowait("z")
    except asyncio.QueueFull:
        print("QueueFull")
    print(b.get_nowait(), b.get_nowait())
    try:
        q.task_done()
    except ValueError as e:
        print("ValueError", e)

    # A getter cancelled while waiting is skipped; getters are served first come, first served.
    order = []
    async def getter(name):
        order.append((name, await q.get()))
    g1, g2, g3 = (asyncio.create_task(getter(n)) for n in ("g1", "g2", "g3"))
    await asyncio.sleep(0)
    g2.cancel()
    q.put_nowait(1)
    q.put_nowait(2)
    await asyncio.sleep(0.01)
    print(order, g2.done())
    # The get times out with wait_for when nothing arrives.
    try:
        await asyncio.wait_for(q.get(), 0.02)
    except asyncio.TimeoutError:
        print("TimeoutError")

asyncio.run(main())
