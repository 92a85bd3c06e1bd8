# Classes, inheritance, properties, generators and closures.


class Shape:
    count = 0

    def __init__(self, name, *, sides=0):
        self.name = name
        self.sides = sides
        Shape.count += 1

    def describe(self):
        return "%s with %d sides" % (self.name, self.sides)

    @staticmethod
    def unit():
        return Shape("unit")

    @classmethod
    def make(cls, *args, **kwargs):
        return cls(*args, **kwargs)

    def __repr__(self):
        return f"Shape({self.name!r}, sides={self.sides})"


class Square(Shape):
    def __init__(self, side):
        super().__init__("square", sides=4)
        self.side = side

    @property
    def area(self):
        return self.side ** 2

    def describe(self):
        base = super().describe()
        return base + " and area " + str(self.area)


def counter(start=0, step=1):
    n = start

    def inc():
        nonlocal n
        n += step
        return n

    def get():
        return n

    return inc, get


def fib(limit):
    a, b = 0, 1
    while a < limit:
        yield a
        a, b = b, a + b


def chain(*iterables):
    for it in iterables:
        yield from it


def pipeline(data):
    evens = (x for x in data if x % 2 == 0)
    squares = [x * x for x in evens]
    lookup = {x: str(x) for x in squares if x > 4}
    unique = {x % 3 for x in squares}
    nested = [[i * j for j in range(i)] for i in range(4)]
    return squares, lookup, unique, nested


def outer():
    x = 1

    def middle():
        def inner():
            return x + 1

        return inner

    return middle()()


inc, get = counter(10, step=2)
inc()
inc()
total = sum(fib(100))
items = list(chain([1, 2], (3, 4), range(5, 8)))
sq = Square(3)
text = sq.describe() if sq.area > 4 else "small"
squares, lookup, unique, nested = pipeline(range(10))
values = items + squares
merged = dict(lookup, extra=1)
first, *rest = values
lam = lambda a, b=2, *c, d=4, **e: (a, b, c, d, e)
print(lam(1), outer(), text, total, first, rest[-1:], merged)
