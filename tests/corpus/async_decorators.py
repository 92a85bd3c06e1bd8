# Coroutines, async iteration and context managers, decorators, star arguments.


def trace(label):
    def wrap(fn):
        def inner(*args, **kwargs):
            print(label, fn.__name__, args, kwargs)
            return fn(*args, **kwargs)

        return inner

    return wrap


def plain(fn):
    return fn


class Ticker:
    def __init__(self, n):
        self.n = n

    def __aiter__(self):
        return self

    async def __anext__(self):
        if self.n <= 0:
            raise StopAsyncIteration
        self.n -= 1
        return self.n


class Lock:
    async def __aenter__(self):
        return self

    async def __aexit__(self, exc_type, exc, tb):
        return False


@trace("call")
@plain
async def worker(name, *, count=3):
    total = 0
    async for t in Ticker(count):
        total += t
    else:
        total += 100
    async with Lock() as lock, Lock():
        total += await helper(lock)
    return name, total


async def helper(x):
    return 1


@plain
class Config:
    defaults = {"a": 1, "b": 2}

    def get(self, key, default=None, *extra, strict=False, **opts):
        try:
            return self.defaults[key]
        except KeyError:
            if strict:
                raise
            return default


def spread(*args, **kwargs):
    return args, kwargs


def gen_in_lambda():
    g = lambda: (yield 1)
    return g


def uses_global():
    global COUNTER
    COUNTER = COUNTER + 1 if "COUNTER" in globals() else 0
    return COUNTER


args = [1, 2]
kw = {"x": 3}
print(spread(*args, 0, *args, k=1, **kw))
print(spread(*(i for i in range(3))))
coro = worker("w", count=2)
try:
    coro.send(None)
except StopIteration as stop:
    print(stop.value)
print(Config().get("a"), uses_global(), gen_in_lambda())
