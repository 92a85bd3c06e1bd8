# zarnic-options: --heap-size 50000
# zlib on a small heap: output growth and zlib's own window come from the collected heap, so
# running out is a MemoryError that frees everything it took, and the interpreter goes on.
import gc
import zlib

ZEROS = bytes.fromhex('78daedc13101000000c2a0f54f6d0d0fa0' + '00' * 96 + '80570386af0001')
WINDOW_32K = bytes.fromhex('789ccb48cdc9c957c84022ab128bf2329351842894000058bf250d')
WINDOW_512 = bytes.fromhex('18d3cb48cdc9c957c84022ab128bf2329351842894000058bf250d')

gc.collect()
before = gc.mem_free()
for name, data in [('100000 bytes of output', ZEROS), ('a 32 KiB window', WINDOW_32K)]:
    for attempt in range(3):
        try:
            zlib.decompress(data)
            print(name, 'fitted')
        except MemoryError:
            print(name, 'MemoryError')
gc.collect()
print('memory given back', gc.mem_free() >= before - 1024)  # a leak would be kilobytes
# The same text with a 512-byte window needs far less.
print(len(zlib.decompress(WINDOW_512)))
print(sum([1, 2, 3]))
