# An uncaught exception prints the traceback of every frame it left, outermost first, with
# the line of the instruction that was running in each.


def f(x):
    y = x + 1
    raise ValueError('bad', y)


def g():
    try:
        f(1)
    finally:
        print('finally in g')


print('start')
g()
print('not reached')
