# Files of the host through open(): modes, reads, writes, seeking, lines and errors.
p = '/tmp/zarnic_vfs_files.txt'
with open(p, 'w') as f:
    print(f.write('hello\nworld\n'))
f = open(p)
print(repr(f.read()))
f.close()
f = open(p, 'rb')
print(f.read(3), f.tell(), f.seek(-2, 2), f.read())
print(f.seek(0), f.readline(), f.readlines())
f.close()
with open(p, 'a') as f:
    f.write('more')
with open(p) as f:
    print(list(f))
with open(p, 'r+b') as f:
    f.seek(2)
    f.write(b'XY')
    f.seek(0)
    print(f.read())
with open(p, 'w+') as f:
    f.write('héllo')
    f.seek(0)
    print(f.read(2), f.read())
with open(p, mode='rb', buffering=0) as f:
    print(f.read())

for m in ['', 'rw', 'r++', 'bt', 'rz']:
    try:
        open(p, m)
    except ValueError:
        print('ValueError', repr(m))
for args in [('/tmp/zarnic_no_such_dir/x',), (p, 'x'), ('/tmp',)]:
    try:
        open(*args)
    except OSError as e:
        print('OSError', e.errno)
