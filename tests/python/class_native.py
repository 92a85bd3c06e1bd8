# Classes derived from built-in types: the instance carries a native list, dict, str or
# exception, which the built-in methods and operators act on.


class MyList(list):
    def total(self):
        return sum(self)


ml = MyList([3, 1, 2])
ml.append(5)
print(len(ml), ml[0], ml[-1], ml.total(), 2 in ml, list(ml), sorted(ml))
ml[0] = 10
del ml[1]
print(list(ml), ml == [10, 2, 5], bool(MyList()), bool(ml))
print(isinstance(ml, list), isinstance(ml, MyList), type(ml).__name__)
ml.sort()
print([x for x in ml], ml + [1], ml * 2)
ml += [7]
print(list(ml), type(ml).__name__)


# No __init__ of its own: the list is built from the constructor arguments.
class Stack(list):
    def push(self, x):
        self.append(x)

    def peek(self):
        return self[-1]


st = Stack((1, 2))
st.push(3)
print(st.peek(), len(st), list(st))


# An __init__ that does not call super().__init__() still gets a list made from the
# arguments; one that does passes its own.
class Quiet(list):
    def __init__(self, items):
        self.note = 'quiet'


qt = Quiet([4, 5])
print(list(qt), qt.note)


class Doubler(list):
    def __init__(self, items):
        super().__init__([x * 2 for x in items])
        self.extend([0])


print(list(Doubler([1, 2])))


class Early(list):
    def __init__(self):
        self.append(1)


try:
    Early()
except NotImplementedError:
    print('NotImplementedError')


class MyDict(dict):
    def __missing__(self, key):
        return 'no'

    def keys_sorted(self):
        return sorted(self.keys())


md = MyDict(b=2, a=1)
md['c'] = 3
print(md['a'], len(md), md.keys_sorted(), 'b' in md, md.get('z', 0), sorted(md.items()))
del md['b']
print(sorted(md), isinstance(md, dict))


class Attrs(dict):
    def __getattr__(self, name):
        return self[name]


at = Attrs(x=1)
print(at.x, at['x'])


class Upper(str):
    def shout(self):
        return self.upper() + '!'


u = Upper('hey')
print(u.shout(), len(u), u[1], u + '?', u == 'hey', 'e' in u, u.startswith('h'), str(u))
print(isinstance(u, str), u.split('e'), u.replace('h', 'j'), u * 2)


class Tagged(str):
    def __init__(self, text):
        self.tag = text[:1]


tg = Tagged('value')
print(tg, tg.tag, tg.upper())


class AppError(Exception):
    pass


class CodedError(ValueError):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code


try:
    raise AppError('boom', 2)
except Exception as e:
    print(type(e).__name__, e.args, isinstance(e, AppError), isinstance(e, Exception))
try:
    raise CodedError(7, 'bad value')
except ValueError as e:
    print(type(e).__name__, e.code, e.args, str(e))
try:
    raise AppError
except AppError as e:
    print('caught class', e.args)


class Chain(AppError):
    def __str__(self):
        return 'custom text'


try:
    try:
        raise Chain()
    except AppError as e:
        print('caught', str(e))
        raise
except Exception as e:
    print('reraised', type(e).__name__)
print(issubclass(CodedError, Exception), issubclass(Chain, AppError))


class MyInt(int):
    def double(self):
        return self * 2


mi = MyInt(21)
print(mi.double(), mi + 1, -mi, int(mi) == 21)


class MyTuple(tuple):
    def first(self):
        return self[0]


mt = MyTuple((9, 8))
print(mt.first(), len(mt), mt[1])


# A __repr__ written in Python speaks for str() too, except where the built-in base has a
# text form of its own (strings, exceptions).
class Shown(list):
    def __repr__(self):
        return 'Shown' + repr(list(self))


class Text(str):
    def __repr__(self):
        return 'Text!'


class Err(Exception):
    def __repr__(self):
        return 'Err!'


print(Shown([1]), str(Shown()), [Shown([2])], Text('t'), repr(Text('t')), Err('e'), repr(Err()))
