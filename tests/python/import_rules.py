# Rules of this system that differ from CPython: extensible built-ins, an empty sys.path,
# module attributes, the path buffer and .zyc candidates.
import sys
sys.path = ['import_pkgs'] + sys.path

# errno is extensible: a file of that name wins while sys.path is searched...
import errno
print(errno.FAKE)
# ...and an empty sys.path forces the built-in module, ignoring what was loaded.
sys.path = []
import errno as e2
print(hasattr(e2, 'FAKE'), e2.ENOENT)
try:
    import both
except ImportError:
    print('ImportError')
sys.path = ['import_pkgs']
import errno as e3
print(e3.FAKE, sys.path)
import usys
print(usys is sys)

import both, lazy
print(sys)
print(both)
print(lazy.HERE, lazy.missing, lazy.__dict__['HERE'])
try:
    del both.nothing
except KeyError:
    print('KeyError')
both.extra = 5
del both.extra
print(hasattr(both, 'extra'))
import gc
try:
    gc.extra = 1
except AttributeError:
    print('AttributeError')

# A .zyc file is a candidate too: this one is not a valid precompiled module.
try:
    import onlyzyc
except ValueError:
    print('ValueError', 'onlyzyc' in sys.modules)

# Candidate paths must fit the 96-byte buffer.
sys.path = ['x' * 100]
try:
    import anything
except RuntimeError:
    print('RuntimeError')

# A precompiled module alone is loaded (its source: P = 'from zyc'; def twice(x): return 2 * x).
sys.path = ['import_pkgs']
import precompiled
print(precompiled.P, precompiled.twice(21), precompiled.__file__)
