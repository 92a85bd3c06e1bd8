# int.from_bytes
print(int.from_bytes(b'\x00\x00\x00\x00\x01', 'big'), int.from_bytes(b'\xff' * 16, 'little'))
print(int.from_bytes(b'\x01\x02', 'little'), int.from_bytes(b'', 'big'), int.from_bytes(b'\x40\x00\x00\x00', 'big'))
print(int.from_bytes(bytearray(b'\x12\x34'), 'big'), int.from_bytes(b'\xff\xff\xff'))
try:
    int.from_bytes(b'\x01', 'middle')
except ValueError:
    print('ValueError')
