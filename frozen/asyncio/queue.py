# Queues: first in, first out, optionally bounded; get() waits while the queue is empty and
# put() while it is full, and waiting tasks are served in the order they came.

from . import core
from .event import Event


class QueueEmpty(Exception):
    pass


class QueueFull(Exception):
    pass


class Queue:
    def __init__(self, maxsize=0):
        self.maxsize = maxsize
        self._items = []
        self._getters = core.TaskQueue()
        self._putters = core.TaskQueue()
        self._unfinished = 0
        self._finished = Event()
        self._finished.set()

    def qsize(self):
        return len(self._items)

    def empty(self):
        return not self._items

    def full(self):
        return 0 < self.maxsize <= len(self._items)

    def _wake_one(self, waiting):
        if waiting.peek() is not None:
            core._task_queue.push(waiting.pop())

    async def _wait(self, waiting, still_blocked):
        # Parks the task until woken; a task cancelled after it was woken passes the turn on
        # to the next waiter when what it waited for is there.
        waiting.push(core.cur_task)
        core.cur_task.data = waiting
        try:
            await core._park
        except core.CancelledError:
            if not still_blocked():
                self._wake_one(waiting)
            raise

    async def put(self, item):
        while self.full():
            await self._wait(self._putters, self.full)
        self.put_nowait(item)

    def put_nowait(self, item):
        if self.full():
            raise QueueFull
        self._items.append(item)
        self._unfinished += 1
        self._finished.clear()
        self._wake_one(self._getters)

    async def get(self):
        while self.empty():
            await self._wait(self._getters, self.empty)
        return self.get_nowait()

    def get_nowait(self):
        if self.empty():
            raise QueueEmpty
        item = self._items.pop(0)
        self._wake_one(self._putters)
        return item

    def task_done(self):
        if self._unfinished <= 0:
            raise ValueError("task_done() called too many times")
        self._unfinished -= 1
        if self._unfinished == 0:
            self._finished.set()

    async def join(self):
        await self._finished.wait()
