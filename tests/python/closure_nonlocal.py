# Closures: cells shared between a function and the functions defined inside it.


def counter():
    n = 0

    def inc(step=1):
        nonlocal n
        n += step
        return n

    return inc


c1 = counter()
c2 = counter()
c1()
c1(5)
print(c1(), c2())


# a loop variable is one cell: every closure sees its last value
def late_binding():
    fs = []
    for i in [1, 2, 3]:
        fs.append(lambda: i)
    return [f() for f in fs]


# a default argument captures the value at definition time
def early_binding():
    return [f() for f in [lambda i=i: i for i in [1, 2, 3]]]


print(late_binding(), early_binding())


# a captured parameter is a cell holding the argument
def param(x):
    def get():
        return x

    x += 1
    return get()


print(param(10))


def three_levels(a):
    def mid(b):
        def inner(c):
            return (a, b, c)

        return inner

    return mid


print(three_levels(1)(2)(3))


# closures with every kind of parameter
def make(base):
    def g(x, y=2, *rest, k=0, **kw):
        return (base, x, y, rest, k, sorted(kw))

    return g


print(make(0)(1), make(0)(1, 3, 4, 5, k=6, z=7, w=8))


# nonlocal in a nested generator
def gen_counter():
    total = 0

    def add(v):
        nonlocal total
        total += v

    def run():
        for v in [1, 2, 3]:
            add(v)
            yield total

    return run


print([t for t in gen_counter()()])


# deleting a captured variable unbinds it for the inner function too
def unbound():
    x = 1

    def g():
        return x

    del x
    try:
        g()
    except NameError:
        print('NameError')


unbound()


# global versus nonlocal
g = 'global'


def scopes():
    g = 'local'

    def inner():
        global g
        g = 'changed'

    inner()
    return g


print(scopes(), g)
print(counter().__name__)
