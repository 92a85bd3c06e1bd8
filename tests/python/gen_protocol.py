# Generators: iteration, send, throw, close and pend_throw.


def squares(n):
    for i in range(n):
        yield i * i


print([x for x in squares(5)], sum(squares(4)))


def echo():
    received = []
    try:
        while True:
            v = yield len(received)
            received.append(v)
    finally:
        print('echo closed with', received)


g = echo()
print(next(g), g.send('a'), g.send('b'))
g.close()
print(g.close())

# a fresh generator accepts only None
g = echo()
try:
    g.send(1)
except TypeError:
    print('TypeError')
print(g.send(None))
g.close()


# the return value travels in StopIteration
def ret():
    yield 1
    return 'done'


g = ret()
next(g)
try:
    next(g)
except StopIteration as e:
    print('stop', e.args)
try:
    next(g)
except StopIteration as e:
    print('finished', e.args)


# throw: caught inside, or propagated and finishing the generator
def catcher():
    while True:
        try:
            yield 'ready'
        except ValueError as e:
            print('caught', e.args)


g = catcher()
next(g)
print(g.throw(ValueError(1)))
print(g.throw(ValueError, ValueError(2)))
try:
    g.throw(KeyError('k'))
except KeyError as e:
    print('propagated', e.args)
try:
    next(g)
except StopIteration:
    print('finished after throw')


# close: GeneratorExit inside; ignoring it is an error
def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield 2


g = stubborn()
next(g)
try:
    g.close()
except RuntimeError:
    print('RuntimeError on close')


def quiet():
    try:
        yield 1
    except GeneratorExit:
        print('exiting')
        raise


g = quiet()
next(g)
print(g.close())
print(quiet().close())


# StopIteration must not escape a generator
def leaky():
    yield 1
    raise StopIteration


try:
    for v in leaky():
        print('got', v)
except RuntimeError:
    print('RuntimeError from StopIteration')


# a generator cannot resume itself
def selfish():
    yield next(me)


me = selfish()
try:
    next(me)
except ValueError:
    print('ValueError: already executing')

# generator expressions are generators too
ge = (c for c in 'ab')
print(next(ge), next(ge))
for _ in ge:
    print('never')
print('empty')
