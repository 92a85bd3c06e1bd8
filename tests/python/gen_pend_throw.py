# pend_throw schedules an exception to be raised inside a generator at its next resumption.


def gen():
    try:
        yield 1
        yield 2
    except ValueError as e:
        yield 'pended %s' % e.args


g = gen()
print(next(g))
print(g.pend_throw(ValueError('v')))
print(next(g))

# the scheduled exception wins over a sent value
g = gen()
next(g)
g.pend_throw(ValueError('w'))
print(g.send('ignored'))

# replacing a scheduled exception returns the previous one
g = gen()
next(g)
g.pend_throw(KeyError('first'))
prev = g.pend_throw(ValueError('second'))
print(type(prev) is KeyError, next(g))

# an uncaught scheduled exception propagates and finishes the generator
g = gen()
next(g)
g.pend_throw(KeyError('k'))
try:
    next(g)
except KeyError as e:
    print('KeyError', e.args)

# a generator that has not started yet raises it on the first resumption
g = gen()
g.pend_throw(KeyError('early'))
try:
    next(g)
except KeyError as e:
    print('early', e.args)


# pend_throw on a running generator
def selfish():
    me.pend_throw(ValueError())
    yield


me = selfish()
try:
    next(me)
except ValueError:
    print('ValueError: already executing')
