#!/usr/bin/env python3
"""Direct mode at the board's limits: runaway recursion, heap exhaustion, the size options and
Ctrl-C. Each case must end with the exception the board would give, never a crash."""
import os
import signal
import subprocess
import sys
import tempfile
import time

ZARNIC = os.path.join(os.environ.get('ZARNIC_BUILD', 'build'), 'zarnic')
failed = False


def run(code, *opts, timeout=60):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(code)
        path = f.name
    try:
        p = subprocess.run([ZARNIC, *opts, path], capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    finally:
        os.unlink(path)


def check(name, ok, detail=''):
    global failed
    print(('PASS ' if ok else 'FAIL ') + name)
    if not ok:
        failed = True
        print('    ' + detail.replace('\n', '\n    '))


RECURSE = '''
def f(n):
    return f(n + 1)
try:
    f(0)
except RuntimeError as e:
    print("caught", e)
'''

rc, out, err = run(RECURSE)
check('recursion_default_sizes', rc == 0 and out == 'caught pystack exhausted\n', out + err)

# With a large Python stack the machine-stack guard is what stops the recursion.
rc, out, err = run(RECURSE, '--pystack-size', '8000000', '--heap-size', '32M')
check('recursion_machine_stack_guard',
      rc == 0 and out == 'caught maximum recursion depth exceeded\n', out + err)

GROW = '''
x = []
try:
    while True:
        x.append(bytearray(1000))
except MemoryError:
    n = len(x)
    x = None
    print("MemoryError after", "more" if n > 2000 else "few", "blocks")
'''
rc, out, err = run(GROW)
check('heap_exhaustion_default', rc == 0 and out == 'MemoryError after few blocks\n', out + err)
rc, out, err = run(GROW, '--heap-size', '8M')
check('heap_size_option', rc == 0 and out == 'MemoryError after more blocks\n', out + err)

rc, out, err = run('x = [bytearray(1000) for i in range(100000)]\n')
check('uncaught_memory_error',
      rc == 1 and err.startswith('Traceback (most recent call last):\n') and
      err.rstrip().splitlines()[-1].startswith('MemoryError'), out + err)

rc, out, err = run('print(1)\n', '--heap-size', 'lots')
check('bad_size_option', rc == 2 and 'zarnic:' in err and out == '', out + err)

# Ctrl-C: SIGINT becomes a KeyboardInterrupt at the next safe point.
with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
    f.write('print("ready")\nwhile True:\n    pass\n')
    path = f.name
p = subprocess.Popen([ZARNIC, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
try:
    line = p.stdout.readline()
    time.sleep(0.2)
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=20)
    check('sigint_keyboard_interrupt',
          line == 'ready\n' and p.returncode == 1 and
          err.rstrip().splitlines()[-1] == 'KeyboardInterrupt:', line + out + err)
except subprocess.TimeoutExpired:
    p.kill()
    check('sigint_keyboard_interrupt', False, 'no exit after SIGINT')
finally:
    os.unlink(path)

sys.exit(1 if failed else 0)
