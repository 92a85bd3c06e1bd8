# Attribute machinery of classes: properties, descriptors, __getattr__/__setattr__/
# __delattr__, __set_name__ and the instance __dict__.


class Temp:
    def __init__(self):
        self._c = 0

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError('too cold')
        self._c = v

    @celsius.deleter
    def celsius(self):
        print('deleting')
        self._c = None

    @property
    def kelvin(self):
        return self._c + 273

    def _get_f(self):
        return self._c * 9 // 5 + 32

    fahrenheit = property(_get_f, None, None, 'doc text')
    writeonly = property(None, lambda self, v: setattr(self, '_c', v))


t = Temp()
t.celsius = 100
print(t.celsius, t.kelvin, t.fahrenheit)
try:
    t.celsius = -300
except ValueError as e:
    print('ValueError', e)
try:
    t.kelvin = 5
except AttributeError:
    print('AttributeError set')
try:
    del t.kelvin
except AttributeError:
    print('AttributeError del')
t.writeonly = 50
print(t.celsius)
try:
    t.writeonly
except AttributeError:
    print('AttributeError get')
del t.celsius
print(t.celsius)
print(type(Temp.celsius).__name__, type(Temp.__dict__['fahrenheit']).__name__)


class SubTemp(Temp):
    @property
    def celsius(self):
        return 'sub:' + str(super().celsius)


st = SubTemp()
print(st.celsius, st.kelvin)


# Descriptors.
class Typed:
    def __set_name__(self, owner, name):
        self.name = '_' + name
        named.append((owner.__name__, name))

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return getattr(obj, self.name, 'unset')

    def __set__(self, obj, value):
        if not isinstance(value, int):
            raise TypeError('int required')
        setattr(obj, self.name, value)

    def __delete__(self, obj):
        print('delete', self.name)


named = []


class Point:
    x = Typed()
    y = Typed()
    print('in body', named)

    def __init__(self, x):
        self.x = x


print(sorted(named))

pt = Point(3)
print(pt.x, pt.y, pt._x)
pt.y = 4
print(pt.y)
try:
    pt.x = 'a'
except TypeError as e:
    print('TypeError', e)
del pt.x


class GetOnly:
    def __get__(self, obj, objtype=None):
        return ('got', type(obj).__name__, objtype.__name__)


class UsesGetOnly:
    g = GetOnly()


ug = UsesGetOnly()
print(ug.g)
ug.g = 'shadow'
print(ug.g)


# __getattr__ is asked only for names found nowhere else.
class Dyn:
    a = 1

    def __init__(self):
        self.b = 2

    def __getattr__(self, name):
        if name.startswith('x'):
            return 'dyn:' + name
        raise AttributeError(name)


dy = Dyn()
print(dy.a, dy.b, dy.xyz, getattr(dy, 'xq'), hasattr(dy, 'q'), getattr(dy, 'q', 'default'))


# __setattr__ and __delattr__ see every store and delete.
class Logged:
    def __setattr__(self, name, value):
        print('set', name, value)
        object.__setattr__(self, name, value * 2)

    def __delattr__(self, name):
        print('del', name)
        super().__delattr__(name)


lg = Logged()
lg.v = 5
print(lg.v)
del lg.v
print(hasattr(lg, 'v'))
try:
    del lg.v
except AttributeError:
    print('AttributeError missing')
setattr(lg, 'w', 1)
print(lg.w)


class Frozen:
    def __init__(self):
        object.__setattr__(self, 'k', 1)

    def __setattr__(self, name, value):
        raise AttributeError('frozen')


fz = Frozen()
print(fz.k)
try:
    fz.k = 2
except AttributeError as e:
    print('AttributeError', e)
try:
    object.__setattr__(1, 'a', 2)
except (TypeError, AttributeError):
    print('refused not instance')
try:
    object.__setattr__(fz, 1, 2)
except TypeError:
    print('TypeError name')


# Plain attribute behaviour.
class P:
    cls_attr = 'c'


p = P()
p.a = 1
p.b = 2
print(p.a, p.b, p.cls_attr, sorted(p.__dict__.items()))
del p.a
print(hasattr(p, 'a'), sorted(p.__dict__))
try:
    del p.a
except AttributeError:
    print('AttributeError del missing')
try:
    p.nothing
except AttributeError:
    print('AttributeError load')
d = p.__dict__
try:
    d['z'] = 1
except TypeError:
    print('TypeError fixed dict')
print(hasattr(p, 'z'), 'cls_attr' in P.__dict__, P.__dict__['cls_attr'])
p.cls_attr = 'instance'
print(p.cls_attr, P.cls_attr)


# A property cannot be added to a class once it has been subclassed.
class Parent:
    pass


class Child(Parent):
    pass


try:
    Parent.prop = property(lambda self: 1)
except AttributeError:
    print('AttributeError subclassed')


class Lonely:
    pass


Lonely.prop = property(lambda self: 'late')
print(Lonely().prop)
