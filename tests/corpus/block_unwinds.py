# Every way out of a handler block: break, continue and return through try/finally, with,
# except and asynchronous with, nested; generators and closures inside such blocks.

log = []


class Ctx:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        log.append('enter ' + self.name)
        return self

    def __exit__(self, t, v, tb):
        log.append('exit %s %s' % (self.name, t.__name__ if t else None))
        return self.swallow


class ACtx:
    def __init__(self, name):
        self.name = name

    async def __aenter__(self):
        log.append('aenter ' + self.name)
        return self

    async def __aexit__(self, t, v, tb):
        log.append('aexit %s %s' % (self.name, t.__name__ if t else None))
        return False


def loops(n):
    total = 0
    for i in range(n):
        try:
            if i == 1:
                continue
            if i == 4:
                break
            with Ctx('w%d' % i):
                try:
                    if i == 2:
                        continue
                    total += i
                finally:
                    total += 100
        finally:
            total += 1000
    else:
        total = -1
    return total


def returns(k):
    for x in [1, 2, 3]:
        with Ctx('r'):
            try:
                if x == k:
                    return x * 10
            finally:
                log.append('finally %d' % x)
    return 0


def finally_overrides():
    for i in range(3):
        try:
            return i
        finally:
            if i == 0:
                continue
    return -1


def excepts(items):
    out = []
    for it in items:
        try:
            try:
                if it == 'raise':
                    raise ValueError(it)
                if it == 'stop':
                    break
                out.append(it)
            except ValueError as e:
                out.append('caught %s' % e)
                continue
            finally:
                out.append('|')
        except Exception:
            out.append('outer')
    return out


def swallowing():
    with Ctx('s', swallow=True):
        raise KeyError('gone')
    return 'after'


def gen(n):
    try:
        for i in range(n):
            with Ctx('g%d' % i):
                yield i
    finally:
        log.append('gen done')


def closures():
    fns = []
    for i in range(3):
        def f(j=i):
            def g():
                return i + j
            return g
        fns.append(f())
    return [fn() for fn in fns]


class agen:
    def __init__(self, n):
        self.i = 0
        self.n = n

    def __aiter__(self):
        return self

    async def __anext__(self):
        if self.i == self.n:
            raise StopAsyncIteration
        self.i += 1
        return self.i - 1


async def anested():
    got = []
    for i in range(3):
        async with ACtx('a%d' % i):
            if i == 1:
                continue
            async for v in agen(3):
                if v == 2:
                    break
                got.append((i, v))
    try:
        async with ACtx('x'):
            raise IndexError('in')
    except IndexError:
        got.append('idx')
    return got


def run(coro):
    try:
        coro.send(None)
    except StopIteration as e:
        return e.value


print(loops(6), returns(2), returns(9), finally_overrides())
print(excepts(['a', 'raise', 'b', 'stop', 'c']))
print(swallowing(), list(gen(3)), closures())
print(run(anested()))
print(len(log), log[:6], log[-3:])
