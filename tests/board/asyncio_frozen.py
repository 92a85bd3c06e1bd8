#!/usr/bin/env python3
"""The frozen asyncio package on the simulated board: booted with a new, empty drive (so no
file named asyncio exists anywhere the board can see), the console imports asyncio from the
firmware image and runs tasks with it. Runs $ZARNIC_BUILD/zarnic. One PASS/FAIL line per case.
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

SESSION = (
    b'import asyncio, sys\r'
    b'print("frozen", asyncio.__path__, hasattr(asyncio, "__file__"))\r'
    b'async def worker(n):\r'
    b'    await asyncio.sleep_ms(5 * n)\r'
    b'    return n * n\r'
    b'\r'
    b'async def main():\r'
    b'    ev = asyncio.Event()\r'
    b'    t = asyncio.create_task(ev.wait())\r'
    b'    r = await asyncio.gather(*(worker(i) for i in range(4)))\r'
    b'    ev.set()\r'
    b'    await t\r'
    b'    return r\r'
    b'\r'
    b'print("result", asyncio.run(main()))\r'
    b'print("modules", sorted(m for m in sys.modules if m.startswith("asyncio")))\r'
)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        drive = os.path.join(tmp, 'drive.img')
        # The first key takes the board from the prompt after code.py into the REPL.
        proc = subprocess.run([ZARNIC, '--flash', drive], input=b'\r' + SESSION, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
    out = proc.stdout
    checks = [
        ('imported_from_the_image', b"frozen <frozen>/asyncio False\r\n" in out),
        ('tasks_run', b'result [0, 1, 4, 9]\r\n' in out),
        ('package_parts_loaded', b"modules ['asyncio', 'asyncio.core'" in out),
        ('no_errors', b'Traceback' not in out and proc.returncode == 0),
    ]
    for name, good in checks:
        if good:
            print('PASS asyncio_frozen.%s' % name)
        else:
            print('FAIL asyncio_frozen.%s: status %r, output %r, stderr %r'
                  % (name, proc.returncode, out[-800:], proc.stderr[-300:]))
    sys.stdout.flush()


if __name__ == '__main__':
    main()
