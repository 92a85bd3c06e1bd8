# with blocks: __exit__ runs once on every way out and can swallow the exception.

class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print('enter', self.name)
        return self.name

    def __exit__(self, t, v, tb):
        print('exit', self.name, t is None, v is None if t is None else v.args)
        return self.swallow


with CM('a') as x:
    print('body', x)

for i in [1, 2]:
    with CM('loop'):
        if i == 1:
            continue
        break
print('after loop', i)


def f():
    with CM('outer'):
        with CM('inner'):
            return 'returned'


print(f())

with CM('swallow', True):
    raise ValueError(1)
print('swallowed')

try:
    with CM('pass'):
        raise KeyError(2)
except KeyError as e:
    print('caught', e.args)

try:
    with CM('x') as a, CM('y') as b:
        raise ValueError(a + b)
except ValueError as e:
    print(e.args)
