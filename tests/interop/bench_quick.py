#!/usr/bin/env python3
"""Runs every benchmark of bench/ once at a small size under $ZARNIC_BUILD/zarnic and under
python3, and checks that both print the same checksum (one PASS/FAIL line per benchmark).

No time is measured here; `make bench` does that.
"""
import os
import subprocess
import sys

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))

proc = subprocess.run([sys.executable, os.path.join(ROOT, 'bench', 'run.py'), '--build',
                       os.path.abspath(BUILD), '--quick'],
                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
sys.stdout.write(proc.stdout.decode(errors='replace'))
sys.exit(proc.returncode)
