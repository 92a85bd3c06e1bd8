#!/usr/bin/env python3
"""asyncio streams over the console of $ZARNIC_BUILD/zarnic, driven by this script through
pipes.

- consumer: this script sends lines with pauses between them; the program reads them with a
  StreamReader over sys.stdin and echoes them with a StreamWriter over sys.stdout while a
  ticker task keeps running, so each echo arrives before the next line is sent and the ticker
  ticks between the lines.
- loopback: a producer task writes numbered records to sys.stdout and a consumer task reads
  them back from sys.stdin; this script joins the two ends like a loopback cable.
One PASS/FAIL line per case.
"""
import os
import select
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

CONSUMER = '''
import asyncio, sys
ticks = 0
async def ticker():
    global ticks
    while True:
        ticks += 1
        await asyncio.sleep_ms(5)
async def main():
    asyncio.create_task(ticker())
    r = asyncio.StreamReader(sys.stdin)
    w = asyncio.StreamWriter(sys.stdout)
    last = 0
    while True:
        line = await r.readline()
        if not line:
            break
        w.write("echo %s ticked %s\\n" % (line.strip(), ticks > last))
        await w.drain()
        last = ticks
    w.write("eof\\n")
    await w.drain()
asyncio.run(main())
'''

LOOPBACK = '''
import asyncio, sys
N = 20
async def producer(w):
    for i in range(N):
        w.write("rec %d\\n" % i)
        await w.drain()
        await asyncio.sleep_ms(2)
async def consumer(r):
    got = []
    while len(got) < N:
        line = await r.readline()
        if not line:
            break
        got.append(int(line.split()[1]))
    return got
async def main():
    r = asyncio.StreamReader(sys.stdin)
    w = asyncio.StreamWriter(sys.stdout)
    p = asyncio.create_task(producer(w))
    got = await asyncio.wait_for(consumer(r), 10)
    await p
    print("result", got == list(range(N)), len(got))
asyncio.run(main())
'''


def report(name, good, detail):
    print('%s asyncio_console.%s%s' % ('PASS' if good else 'FAIL', name,
                                       '' if good else ': ' + detail))
    sys.stdout.flush()


def start(program, tmp, name):
    path = os.path.join(tmp, name + '.py')
    with open(path, 'w') as f:
        f.write(program)
    return subprocess.Popen([ZARNIC, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)


def read_line(proc, timeout):
    buf = b''
    deadline = time.monotonic() + timeout
    while not buf.endswith(b'\n'):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
            return None
        c = os.read(proc.stdout.fileno(), 1)
        if not c:
            return buf or None
        buf += c
    return buf


def consumer_case(tmp):
    proc = start(CONSUMER, tmp, 'consumer')
    echoes = []
    try:
        for word in ('alpha', 'beta', 'gamma'):
            time.sleep(0.1)
            proc.stdin.write(word.encode() + b'\n')
            proc.stdin.flush()
            echoes.append(read_line(proc, 10))
        proc.stdin.close()
        echoes.append(read_line(proc, 10))
        proc.wait(10)
    finally:
        proc.kill()
    want = [b'echo alpha ticked True\n', b'echo beta ticked True\n', b'echo gamma ticked True\n',
            b'eof\n']
    report('consumer', echoes == want and proc.returncode == 0, repr(echoes))


def loopback_case(tmp):
    proc = start(LOOPBACK, tmp, 'loopback')
    result = None
    deadline = time.monotonic() + 30
    try:
        while time.monotonic() < deadline:
            line = read_line(proc, 10)
            if line is None:
                break
            if line.startswith(b'rec '):
                proc.stdin.write(line)  # the cable back to the board's input
                proc.stdin.flush()
            else:
                result = line
                break
        proc.wait(10)
    finally:
        proc.kill()
    report('loopback', result == b'result True 20\n', repr(result))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        consumer_case(tmp)
        loopback_case(tmp)


if __name__ == '__main__':
    main()
