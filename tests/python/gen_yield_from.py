# yield from: delegation of next, send, throw and close, and the value of the expression.


def inner():
    x = yield 'i1'
    print('inner got', x)
    y = yield 'i2'
    return (x, y)


def outer():
    r = yield from inner()
    print('inner returned', r)
    yield 'o1'


g = outer()
print(next(g))
print(g.send('A'))
print(g.send('B'))

# yield from an iterable that is not a generator
def flat():
    v = yield from [1, 2]
    yield v
    yield from (3, 4)


print([x for x in flat()])


# throw is passed to the delegate
def catcher():
    try:
        yield 1
    except ValueError as e:
        yield 'inner caught %s' % e.args


def wrapper():
    got = yield from catcher()
    yield 'wrapper after %s' % got


g = wrapper()
next(g)
print(g.throw(ValueError('x')))
print(next(g))


# an exception the delegate does not catch reaches the delegating generator
def plain():
    yield 1


def guard():
    try:
        yield from plain()
    except KeyError as e:
        yield 'guard caught %s' % e.args


g = guard()
next(g)
print(g.throw(KeyError('k')))


# close runs the finally blocks of the whole chain, innermost first
log = []


def level(n):
    try:
        if n == 0:
            yield 'bottom'
        else:
            yield from level(n - 1)
    finally:
        log.append(n)


g = level(3)
print(next(g))
g.close()
print(log)


# the delegate's return value, including from a generator that returns at once
def quick():
    return 5
    yield


def use_quick():
    v = yield from quick()
    yield v


print([x for x in use_quick()])
