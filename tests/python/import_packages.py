# Packages with and without __init__, sub-modules, relative imports and the search order.
import sys
sys.path = ['import_pkgs'] + sys.path

import pkg.mod
print(type(pkg).__name__, pkg.__name__)
print(pkg.mod.NAME, pkg.mod.VAL, pkg.mod.sib is pkg.sib)
from pkg import mod
print(mod is pkg.mod)
import pkg.sub.deep as d
print(d.VAL, d.mod is pkg.mod, pkg.sub.PX)
from pkg.sub import deep
print(deep is d, 'pkg.sub.deep' in sys.modules)

# A directory without __init__ is a package; beside a file of the same name the file wins.
import nsdir.leaf
print(nsdir.leaf.LEAF)
import both
print(both.WHICH)
# Source wins over a precompiled file of the same name.
import withzyc
print(withzyc.WHICH)

# A circular import sees the half-loaded module.
import circ_a
print(circ_a.B_SEEN, sys.modules['circ_b'].A_SEEN)

# Files that end exactly at the reader's buffer size, or are empty.
import exact25, exact50, empty
print(exact25.V, exact50.V, [k for k in empty.__dict__ if not k.startswith('__')])

m = __import__('pkg.sub', None, None, ('x',))
print(m.__name__, __import__('pkg.sub').__name__)

# Entries of sys.path that are not text are skipped.
sys.path = [5, None] + sys.path
import lazy
print(lazy.HERE)
