# The sys module's constant attributes, argv, modules and exit.
import sys
print(sys.version_info, sys.byteorder, sys.maxsize, sys.version.startswith('3.4.0; '))
impl = sys.implementation
print(impl.name, impl.version, impl._machine, impl._zyc, impl._build)
print(type(sys.modules).__name__, sys.argv, sys.modules['import_sys_helper'] if 'import_sys_helper' in sys.modules else None)
print(sys.__name__, sys.stdout is sys.stdout, sys.path is sys.path)
sys.path = ['a', 'b']
print(sys.path)
for args in [(3,), (), ('text',)]:
    try:
        sys.exit(*args)
    except SystemExit as e:
        print('SystemExit', e.args)
try:
    del sys.path
except AttributeError:
    print('AttributeError')
