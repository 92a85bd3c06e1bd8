# Streams: reading and writing any pollable stream (the console's sys.stdin and sys.stdout, USB
# serial, UART) without blocking the other tasks. A read waits until the stream is readable
# and then takes only what can be read at once; written data is sent by drain().

import select

from . import core


class Stream:
    def __init__(self, s, e={}):
        self.s = s
        self.e = e
        self._buf = None  # data read but not yet handed out (str or bytes, as the stream gives)
        self._out = []
        self._poll = None

    def get_extra_info(self, v):
        return self.e[v]

    def _readable_now(self):
        if self._poll is None:
            self._poll = select.poll()
            self._poll.register(self.s, select.POLLIN)
        return bool(self._poll.poll(0))

    def _read_now(self, n):
        # Reads up to n of the bytes (or characters) that can be read without waiting; the
        # stream is known to be readable. Empty at the end of the stream.
        s = self.s
        waiting = getattr(s, "in_waiting", None)
        if waiting is not None:
            return s.read(max(1, min(n, waiting)))
        first = s.read(1)
        if not first:
            return first
        parts = [first]
        got = 1
        while got < n and self._readable_now():
            more = s.read(1)
            if not more:
                break
            parts.append(more)
            got += 1
        return first[:0].join(parts)

    async def _fill(self):
        # Waits for more input; False at the end of the stream.
        await core._wait_io(self.s, 1)
        data = self._read_now(256)
        if not data:
            return False
        self._buf = data if not self._buf else self._buf + data
        return True

    def _take(self, n):
        data = self._buf
        if n < 0 or n >= len(data):
            self._buf = None
            return data
        self._buf = data[n:]
        return data[:n]

    async def read(self, n=-1):
        if n < 0:
            while await self._fill():
                pass
            return self._take(-1) if self._buf else self._empty_of_stream()
        if n == 0:
            return self._empty_of_stream()
        if not self._buf and not await self._fill():
            return self._empty_of_stream()
        return self._take(n)

    async def readexactly(self, n):
        while (len(self._buf) if self._buf else 0) < n:
            if not await self._fill():
                raise EOFError("stream ended before %d bytes were read" % n)
        return self._take(n)

    async def readline(self):
        while True:
            if self._buf:
                i = self._buf.find("\n" if isinstance(self._buf, str) else b"\n")
                if i >= 0:
                    return self._take(i + 1)
            if not await self._fill():
                return self._take(-1) if self._buf else self._empty_of_stream()

    def _empty_of_stream(self):
        # An empty result of the type the stream reads: text streams give str.
        return "" if _is_text(self.s) else b""

    def write(self, buf):
        if buf:
            self._out.append(buf)

    async def drain(self):
        pending = self._out
        self._out = []
        for piece in pending:
            while piece:
                await core._wait_io(self.s, 2)
                n = self.s.write(piece)
                if n is None:
                    continue  # nothing could be written after all
                piece = piece[n:]

    def close(self):
        self.s.close()

    async def wait_closed(self):
        pass

    async def __aenter__(self):
        return self

    async def __aexit__(self, exc_type, exc, tb):
        self.close()


def _is_text(s):
    import sys

    return s is sys.stdin or s is sys.stdout or s is sys.stderr


StreamReader = Stream
StreamWriter = Stream
