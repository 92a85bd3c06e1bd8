#!/usr/bin/env python3
"""The calendar of time.mktime and time.localtime against CPython's calendar.timegm and
time.gmtime, on dates drawn with a fixed seed over 2000 to 2099.

mktime gets fields out of their ranges too (months 0 to 14, days -40 to 70, negative and
large hours, minutes and seconds): they must carry over as whole months (into the year) and
then as days, hours and minutes counted on from the first of the month. localtime must give
gmtime's date, time, weekday and year-day. One PASS/FAIL line per function.
"""
import calendar
import os
import random
import subprocess
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')


def reference_mktime(y, mo, d, h, mi, s):
    y += (mo - 1) // 12
    mo = (mo - 1) % 12 + 1
    return calendar.timegm((y, mo, 1, 0, 0, 0)) + (d - 1) * 86400 + h * 3600 + mi * 60 + s


def main():
    rng = random.Random(8)
    fields = []
    for _ in range(1500):
        if rng.randrange(2):
            f = (rng.randrange(2001, 2098), rng.randrange(1, 13), rng.randrange(1, 29),
                 rng.randrange(24), rng.randrange(60), rng.randrange(60))
        else:
            f = (rng.randrange(2001, 2098), rng.randrange(0, 15), rng.randrange(-40, 71),
                 rng.randrange(-30, 50), rng.randrange(-100, 100), rng.randrange(-4000, 4000))
        fields.append(f)
    seconds = [rng.randrange(946684800, 4102444800) for _ in range(1500)]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, 'dates.txt')
        with open(data, 'w') as fh:
            for f in fields:
                fh.write('m %s\n' % ' '.join(map(str, f)))
            for sec in seconds:
                fh.write('l %d\n' % sec)
        path = os.path.join(tmp, 'dates.py')
        with open(path, 'w') as fh:
            fh.write('import time\n'
                     'with open(%r) as data:\n'
                     '    for line in data:\n'
                     '        w = line.split()\n'
                     '        v = tuple(int(x) for x in w[1:])\n'
                     '        if w[0] == "m":\n'
                     '            print(time.mktime(v + (0, 0, 0)))\n'
                     '        else:\n'
                     '            print(tuple(time.localtime(v[0]))[:8])\n' % data)
        out = subprocess.run([ZARNIC, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=120).stdout.decode(errors='replace').splitlines()
    want_mk = [str(reference_mktime(*f)) for f in fields]
    want_lt = [str(tuple(time.gmtime(s))[:8]) for s in seconds]
    for name, got, want, src in (('mktime', out[:len(fields)], want_mk, fields),
                                 ('localtime', out[len(fields):], want_lt, seconds)):
        bad = [(src[i], g, w) for i, (g, w) in enumerate(zip(got, want)) if g != w]
        if len(got) != len(want) or bad:
            print('FAIL time_diff.%s: %d differ (%d results), e.g. %s'
                  % (name, len(bad), len(got), bad[:3] or got[-3:]))
        else:
            print('PASS time_diff.%s' % name)


if __name__ == '__main__':
    main()
