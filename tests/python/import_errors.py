# Failed imports leave nothing in sys.modules; built-in modules and the builtins override.
import sys
sys.path = ['import_pkgs'] + sys.path

try:
    import no_such_module_xyz
except ImportError:
    print('ImportError', 'no_such_module_xyz' in sys.modules)
try:
    import pkg.nothere
except ImportError:
    print('ImportError', 'pkg.nothere' in sys.modules, 'pkg' in sys.modules)
for i in range(2):
    try:
        import boom
    except ValueError as e:
        print('ValueError', e, 'boom' in sys.modules)
try:
    import badsyntax
except SyntaxError:
    print('SyntaxError', 'badsyntax' in sys.modules)
try:
    import toprel
except ImportError:
    print('ImportError', 'toprel' in sys.modules)

# A file cannot shadow a built-in module such as gc or sys.
import gc
print(hasattr(gc, 'FAKE'), hasattr(gc, 'collect'))
import sys as s2
print(s2 is sys)

import builtins
builtins.foo = 42
import usebuiltin
print(usebuiltin.get())
del builtins.foo
try:
    usebuiltin.get()
except NameError:
    print('NameError')

for args in [('',), ('x', None, None, None, -1)]:
    try:
        __import__(*args)
    except ValueError:
        print('ValueError', args)
try:
    __import__('pkg', [], None, None, 1)
except TypeError:
    print('TypeError')
