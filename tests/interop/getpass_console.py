#!/usr/bin/env python3
"""getpass.getpass over the console of $ZARNIC_BUILD/zarnic: keys arrive on standard input;
the prompt goes to the console (or to the stream given), nothing typed is echoed, backspace
and DEL erase a character, Enter ends the line, Ctrl-D on an empty line is EOFError, Ctrl-C is
KeyboardInterrupt. One PASS/FAIL line per case.
"""
import os
import subprocess
import sys

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

PROGRAM = '''
import getpass, io
try:
    print("=" + repr(%s))
except BaseException as e:
    print("=" + type(e).__name__)
'''

CASES = [
    # name, call, keys, expected output
    ('backspace', 'getpass.getpass()', b'ab\x08c\r', b'Password: \r\n=\'ac\'\n'),
    ('del_and_controls', 'getpass.getpass("pin: ")', b'1\x7f2\x013\x1b4\r',
     b'pin: \r\n=\'234\'\n'),
    ('erase_past_start', 'getpass.getpass("")', b'\x08\x08x\r', b'\r\n=\'x\'\n'),
    ('multibyte_backspace', 'getpass.getpass("")', 'aé\x08b\r'.encode(), b'\r\n=\'ab\'\n'),
    ('line_feed_ends_too', 'getpass.getpass("")', b'abc\nrest', b'\r\n=\'abc\'\n'),
    ('ctrl_d_empty', 'getpass.getpass()', b'\x04', b'Password: =EOFError\n'),
    ('ctrl_d_ignored', 'getpass.getpass("")', b'a\x04b\r', b'\r\n=\'ab\'\n'),
    ('end_of_input', 'getpass.getpass("")', b'', b'=EOFError\n'),
    ('ctrl_c', 'getpass.getpass("")', b'ab\x03c\r', b'=KeyboardInterrupt\n'),
    ('prompt_to_stream', '(lambda s: (getpass.getpass("to stream: ", s), s.getvalue()))'
     '(io.StringIO())', b'pw\r', b'\r\n=(\'pw\', \'to stream: \')\n'),
]


def main():
    for name, call, keys, want in CASES:
        proc = subprocess.run([ZARNIC, '-c', PROGRAM % call], input=keys, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=30)
        if proc.stdout == want:
            print('PASS getpass_console.%s' % name)
        else:
            print('FAIL getpass_console.%s: got %r, want %r' % (name, proc.stdout, want))
    sys.stdout.flush()


if __name__ == '__main__':
    main()
