# The console streams sys.stdin, sys.stdout and sys.stderr (stdin is empty here).
import sys


def exc(f):
    try:
        return repr(f())
    except OSError as e:
        return 'OSError %d' % e.args[0]
    except Exception as e:
        return type(e).__name__


print(sys.stdout, sys.stdin, sys.stderr)
print(repr(sys.stdout), type(sys.stdout).__name__)
n = sys.stdout.write('a\nb\n')
print(n, sys.stdout.write(b'bytes\n'), sys.stdout.write('partial\n', 4), sys.stdout.write('xxok\n', 2, 10))
print(sys.stderr.write('to stderr\n'))
print(exc(lambda: sys.stdout.read(1)), exc(lambda: sys.stderr.readline()))
print(exc(lambda: sys.stdin.write('x')), exc(lambda: sys.stdout.write(5)))
print(sys.stdin.close() is sys.stdin, sys.stdout.close() is sys.stdout)
print(sys.stdout.write('still open\n'))
print(repr(sys.stdin.read(1)), repr(sys.stdin.readline()), sys.stdin.readlines(), list(sys.stdin))
with sys.stdout as out:
    print(out is sys.stdout)
print('after with', file=sys.stdout)
print(exc(lambda: sys.stdout.seek(0)))
print('sep', 'end', sep='-', end='!\n', file=sys.stderr)
