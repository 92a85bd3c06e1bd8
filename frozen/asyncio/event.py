# Events: tasks wait until something sets the event; waiting tasks wake in the order they
# began to wait.

from . import core


class Event:
    def __init__(self):
        self.state = False
        self.waiting = core.TaskQueue()

    def is_set(self):
        return self.state

    def set(self):
        while self.waiting.peek() is not None:
            core._task_queue.push(self.waiting.pop())
        self.state = True

    def clear(self):
        self.state = False

    async def wait(self):
        if not self.state:
            self.waiting.push(core.cur_task)
            core.cur_task.data = self.waiting
            await core._park
        return True


class ThreadSafeFlag:
    # A flag that a task waits on and that clears itself once a waiting task has seen it.
    def __init__(self):
        self._flag = False
        self._waiting = core.TaskQueue()

    def set(self):
        self._flag = True
        while self._waiting.peek() is not None:
            core._task_queue.push(self._waiting.pop())

    def clear(self):
        self._flag = False

    async def wait(self):
        while not self._flag:
            self._waiting.push(core.cur_task)
            core.cur_task.data = self._waiting
            await core._park
        self._flag = False
