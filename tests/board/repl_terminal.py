#!/usr/bin/env python3
"""The friendly REPL through a real terminal client: picocom (or tio) in a tmux session on the
simulated board's pseudo-terminal, keys typed with send-keys (arrow keys, Home, Backspace,
Tab) and the screen read back with capture-pane. Runs $ZARNIC_BUILD/zarnic. One PASS/FAIL
line per case.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

ok = True


def report(name, good, detail=''):
    global ok
    if good:
        print('PASS repl_terminal.%s' % name)
    else:
        ok = False
        print('FAIL repl_terminal.%s: %s' % (name, detail))
    sys.stdout.flush()


class Session:
    def __init__(self, client, link):
        self.name = 'zarnic-repl-%d' % os.getpid()
        self.env = dict(os.environ, TMUX='')
        subprocess.run(['tmux', 'new-session', '-d', '-s', self.name, '-x', '100', '-y', '30',
                        ' '.join(client + [link])], env=self.env, check=True)

    def keys(self, *keys):
        subprocess.run(['tmux', 'send-keys', '-t', self.name] + list(keys), env=self.env)

    def literal(self, text):
        subprocess.run(['tmux', 'send-keys', '-t', self.name, '-l', text], env=self.env)

    def screen(self):
        return subprocess.run(['tmux', 'capture-pane', '-p', '-t', self.name], env=self.env,
                              stdout=subprocess.PIPE).stdout.decode(errors='replace')

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.screen():
                return True
            time.sleep(0.1)
        return False

    def kill(self):
        subprocess.run(['tmux', 'kill-session', '-t', self.name], env=self.env,
                       stderr=subprocess.DEVNULL)


def main():
    if shutil.which('picocom'):
        client, quit_keys = ['picocom', '-q'], ['C-a', 'C-x']
    elif shutil.which('tio'):
        client, quit_keys = ['tio', '--mute'], ['C-t', 'q']
    else:
        client = None
    if shutil.which('tmux') is None or client is None:
        report('terminal_client', False, 'tmux and picocom or tio are needed')
        sys.exit(1)
    with tempfile.TemporaryDirectory() as tmp:
        link = os.path.join(tmp, 'ttyZ')
        board = subprocess.Popen([ZARNIC, '--console', 'pty', '--pty-link', link],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        board.stderr.readline()  # the terminal's path: the link exists now
        s = Session(client, link)
        try:
            # The board waits after code.py; a key enters the REPL.
            time.sleep(0.5)
            s.keys('Enter')
            report('prompt', s.wait_for('>>>', 15), s.screen())
            # A typo fixed with the arrow keys: Left into the line, insert, Enter anywhere.
            s.literal('prin(6*7)')
            s.keys('Left', 'Left', 'Left', 'Left', 'Left')
            s.literal('t')
            s.keys('End', 'Enter')
            report('left_arrow_insert', s.wait_for('>>> print(6*7)\n42\n'), s.screen())
            # Up recalls it; Backspace and new text change it; Home and Right reach the start.
            s.keys('Up', 'BSpace', 'BSpace')
            s.literal('8)')
            s.keys('Home', 'Right', 'Right', 'Right', 'Right', 'Right', 'Right', 'Delete')
            s.literal('9')
            s.keys('Enter')
            report('history_and_editing', s.wait_for('>>> print(9*8)\n72\n'), s.screen())
            # A block with automatic indentation, then Tab completion of an attribute.
            s.literal('for i in range(2):')
            s.keys('Enter')
            s.literal('print(i + 100)')
            s.keys('Enter', 'BSpace', 'Enter')
            report('indented_block', s.wait_for('...     print(i + 100)\n...\n100\n101\n'),
                   s.screen())
            s.literal('import sys')
            s.keys('Enter')
            s.literal('sys.maxs')
            s.keys('Tab', 'Enter')
            report('tab_completion', s.wait_for('>>> sys.maxsize\n2147483647\n'), s.screen())
            s.keys(*quit_keys)
        finally:
            s.kill()
            board.terminate()
            try:
                board.wait(10)
            except subprocess.TimeoutExpired:
                board.kill()
                board.wait()
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
