# Locks: at most one task holds the lock; the others wait in the order they asked. A release
# with tasks waiting hands the lock straight to the first of them, so no later arrival can
# take it first.

from . import core


class Lock:
    def __init__(self):
        self._locked = False
        self._waiting = core.TaskQueue()
        self._handed_to = None  # the task the lock was handed to, until it runs

    def locked(self):
        return self._locked

    async def acquire(self):
        if self._locked or self._waiting.peek() is not None:
            self._waiting.push(core.cur_task)
            core.cur_task.data = self._waiting
            try:
                await core._park
            except core.CancelledError:
                if self._handed_to is core.cur_task:
                    # Cancelled after the lock was handed over: pass it on.
                    self._handed_to = None
                    self.release()
                raise
            self._handed_to = None
        self._locked = True
        return True

    def release(self):
        if not self._locked:
            raise RuntimeError("Lock not acquired")
        t = self._waiting.peek()
        if t is None:
            self._locked = False
            return
        self._waiting.pop()
        self._handed_to = t
        core._task_queue.push(t)

    async def __aenter__(self):
        return await self.acquire()

    async def __aexit__(self, exc_type, exc, tb):
        self.release()
