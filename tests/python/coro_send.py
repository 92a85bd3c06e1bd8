# Coroutines driven by hand with send and throw, as a scheduler would drive them.


class Sleep:
    # An awaitable that suspends the coroutine once, handing `ticks` to the driver.
    def __init__(self, ticks):
        self.ticks = ticks

    def __await__(self):
        got = yield self.ticks
        return got


async def worker(name, n):
    total = 0
    for i in range(n):
        got = await Sleep(i)
        total += got
        print(name, 'step', i, 'got', got)
    return name + ' done ' + str(total)


async def main():
    a = await worker('a', 2)
    b = await worker('b', 1)
    return [a, b]


c = main()
print(type(c).__name__)
value = c.send(None)
try:
    while True:
        value = c.send(value * 10 + 1)
except StopIteration as e:
    print('result', e.args[0])


# an exception thrown into a suspended coroutine is raised at its await
async def careful():
    try:
        await Sleep(0)
    except ValueError as e:
        print('careful caught', e.args)
        return 'recovered'


c = careful()
c.send(None)
try:
    c.throw(ValueError('boom'))
except StopIteration as e:
    print(e.args)


# close finishes a suspended coroutine, running its finally blocks
async def closing():
    try:
        await Sleep(0)
    finally:
        print('closing finally')


c = closing()
c.send(None)
c.close()

# a coroutine that returns at once
async def immediate():
    return 42


try:
    immediate().send(None)
except StopIteration as e:
    print('immediate', e.args)
