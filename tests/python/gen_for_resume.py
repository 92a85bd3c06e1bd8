# A for loop resumes a generator itself: what it sees must be what next() sees, for a fresh, a
# suspended, a finished, a running and a pend_throw-scheduled generator.


def gen():
    try:
        yield 1
        yield 2
    except ValueError as e:
        yield 'pended %s' % e.args
    return 'done'


print([x for x in gen()])

# a scheduled exception is raised at the loop's next resumption, fresh or suspended
g = gen()
g.pend_throw(ValueError('early'))
try:
    for x in g:
        print('got', x)
except ValueError as e:
    print('ValueError', e.args)
for x in g:
    print('after the end', x)

g = gen()
for x in g:
    print('got', x)
    if x == 1:
        g.pend_throw(ValueError('late'))

# a generator cannot loop over itself
def selfish():
    for x in me:
        yield x
    yield 'unreached'


me = selfish()
try:
    next(me)
except ValueError:
    print('ValueError: already executing')

# StopIteration escaping a generator becomes RuntimeError; the loop's own ending does not
def leaky():
    yield 1
    raise StopIteration


try:
    for x in leaky():
        print('got', x)
except RuntimeError as e:
    print('RuntimeError', e.args)

# a finished generator ends every later loop at once, a partly consumed one goes on
g = gen()
print(next(g))
print(list(g), list(g))
