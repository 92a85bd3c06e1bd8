# Path lookup rules of the file system layer on the host volume.
import sys
try:
    open('/')
except OSError as e:
    print('OSError', e.errno)
with open('/tmp/zarnic_vfs_paths.txt', 'wb') as f:
    print(type(f).__name__)
with open('/tmp/zarnic_vfs_paths.txt') as f:
    print(type(f).__name__)
# Relative paths go to the current mount, the host's working directory.
with open('import_pkgs/exact25.py') as f:
    print(f.read())
print(sys.path[0], sys.path[1:])
