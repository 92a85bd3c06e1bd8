# The scheduler of the asyncio package.
#
# A task waits in exactly one place: the run queue _task_queue (ordered by the tick at which
# it is due), the waiting queue of whatever it waits for (another task, an Event, a Lock), or
# the I/O queue while it waits for a stream. Whoever parks a task there also records, in the
# task's data, the queue it sits in, so that Task.cancel() can take it out again. The tasks
# themselves, their queues and cancellation are the built-in _asyncio module; this module runs
# them.

from _asyncio import Task, TaskQueue
import select
import supervisor


class CancelledError(BaseException):
    pass


# As in CPython 3.11 and later, asyncio's TimeoutError is the built-in one.
TimeoutError = TimeoutError

# ---- ticks: supervisor.ticks_ms() wraps at 2**29 ----

_TICKS_MASK = (1 << 29) - 1
_TICKS_HALF = 1 << 28


def ticks():
    return supervisor.ticks_ms()


def ticks_add(t, delta):
    return (t + delta) & _TICKS_MASK


def ticks_diff(a, b):
    return ((a - b + _TICKS_HALF) & _TICKS_MASK) - _TICKS_HALF


# ---- giving control back to the scheduler ----


class _Park:
    # Awaiting this hands control to the scheduler once. The task must already be parked
    # somewhere that will wake it (or be on the run queue).
    def __await__(self):
        yield


_park = _Park()


def _ms_from_seconds(delay):
    # Rounded up, so that a sleep never ends before the delay asked for.
    ms = delay * 1000
    whole = int(ms)
    return whole + 1 if whole < ms else whole


# Deadlines are compared within half the tick period: longer sleeps are taken in steps.
_SLEEP_STEP = _TICKS_HALF // 2


async def sleep_ms(ms, result=None):
    ms = max(0, int(ms))
    while True:
        step = ms if ms < _SLEEP_STEP else _SLEEP_STEP
        _task_queue.push(cur_task, ticks_add(ticks(), step))
        await _park
        ms -= step
        if ms <= 0:
            return result


async def sleep(delay, result=None):
    return await sleep_ms(_ms_from_seconds(delay), result)


# ---- waiting for streams ----


class _IOQueue:
    def __init__(self):
        self.poller = select.poll()
        # id(stream) -> [stream, task waiting to read or None, task waiting to write or None]
        self.map = {}

    def _arm(self, entry):
        mask = (select.POLLIN if entry[1] is not None else 0) | (
            select.POLLOUT if entry[2] is not None else 0
        )
        if mask:
            self.poller.register(entry[0], mask)
        else:
            self.poller.unregister(entry[0])
            del self.map[id(entry[0])]

    def enqueue(self, s, idx):
        entry = self.map.get(id(s))
        if entry is None:
            entry = [s, None, None]
            self.map[id(s)] = entry
        if entry[idx] is not None:
            raise RuntimeError("another task is already waiting on this stream")
        entry[idx] = cur_task
        cur_task.data = self
        self._arm(entry)

    # Called by Task.cancel() for a task parked here.
    def remove(self, task):
        for entry in list(self.map.values()):
            hit = False
            for idx in (1, 2):
                if entry[idx] is task:
                    entry[idx] = None
                    hit = True
            if hit:
                self._arm(entry)

    def wait(self, timeout_ms):
        # Waits up to timeout_ms (-1: until a stream is ready) and wakes the tasks whose
        # streams are ready. An error or hang-up wakes both of a stream's tasks.
        for s, ev in self.poller.poll(timeout_ms):
            entry = self.map.get(id(s))
            if entry is None:
                continue
            if ev & ~select.POLLOUT and entry[1] is not None:
                _task_queue.push(entry[1])
                entry[1] = None
            if ev & ~select.POLLIN and entry[2] is not None:
                _task_queue.push(entry[2])
                entry[2] = None
            self._arm(entry)


async def _wait_io(s, idx):
    _io_queue.enqueue(s, idx)
    await _park


# ---- tasks ----


def _ensure_task(aw):
    if isinstance(aw, Task):
        return aw
    return create_task(aw)


def create_task(coro):
    if not hasattr(coro, "send"):
        raise TypeError("a coroutine was expected, got " + repr(coro))
    t = Task(coro, globals())
    _task_queue.push(t)
    _live[id(t)] = t
    return t


def current_task():
    if cur_task is None:
        raise RuntimeError("no running event loop")
    return cur_task


def all_tasks():
    return {t for t in _live.values() if not t.done()}


def _finish(t, exc):
    # t ended with exc: StopIteration carrying its result, or the exception that ended it.
    _live.pop(id(t), None)
    waiting = t.state
    t.data = exc
    if waiting is True:
        t.state = None  # nobody waited for it
        if isinstance(exc, Exception) and not isinstance(exc, StopIteration):
            _unretrieved.append(t)
    else:
        while waiting.peek() is not None:
            _task_queue.push(waiting.pop())
        t.state = False


def _report_unretrieved():
    global _unretrieved
    failed = _unretrieved
    _unretrieved = []
    for t in failed:
        if t.state is None:  # still nobody has looked at its exception
            _loop.call_exception_handler(
                {"message": "Task exception was never retrieved", "exception": t.data, "future": t}
            )


def _wait_for_work():
    # Waits until a task is due; False when nothing can ever run again.
    while True:
        t = _task_queue.peek()
        if t is not None:
            dt = ticks_diff(t.ph_key, ticks())
            if dt <= 0:
                if _io_queue.map:
                    _io_queue.wait(0)  # streams get their turn among busy tasks
                return True
            _io_queue.wait(dt)
        elif _io_queue.map:
            _io_queue.wait(-1)
        else:
            return False


def _run(stop_task):
    # Runs tasks until stop_task is done, the loop is stopped or nothing can run any more.
    global cur_task, _stopping
    _stopping = False
    while not (stop_task is not None and stop_task.done()) and not _stopping:
        if not _wait_for_work():
            break
        t = _task_queue.pop()
        cur_task = t
        try:
            exc = t.data
            if exc is None:
                t.coro.send(None)
            else:
                t.data = None
                t.coro.throw(exc)
        except (StopIteration, Exception, CancelledError) as e:
            cur_task = None
            _finish(t, e)
        except BaseException as e:
            # KeyboardInterrupt, SystemExit and the like end the whole loop.
            cur_task = None
            _finish(t, e)
            raise
        cur_task = None


def _task_result(t):
    if not t.done():
        raise RuntimeError("Event loop stopped before Future completed.")
    exc = t.data
    if isinstance(exc, StopIteration):
        return exc.value
    raise exc


def _cancel_all():
    tasks = [t for t in _live.values() if not t.done()]
    for t in tasks:
        t.cancel()
    if tasks:
        _run(None)


def _reset():
    global cur_task, _task_queue, _io_queue, _live, _unretrieved, _stopping
    cur_task = None
    _task_queue = TaskQueue()
    _io_queue = _IOQueue()
    _live = {}
    _unretrieved = []
    _stopping = False


def run(main):
    if cur_task is not None:
        raise RuntimeError("asyncio.run() cannot be called from a running event loop")
    loop = new_event_loop()
    try:
        return loop.run_until_complete(main)
    finally:
        _cancel_all()
        _report_unretrieved()


# ---- the event loop ----


class Loop:
    _exc_handler = None

    def create_task(self, coro):
        return create_task(coro)

    def run_forever(self):
        # Runs until stop() is called (or until nothing is left that could ever run).
        _run(None)
        _report_unretrieved()

    def run_until_complete(self, aw):
        t = _ensure_task(aw)
        try:
            _run(t)
        finally:
            if t.done():
                t.state = False  # its outcome goes to the caller
            _report_unretrieved()
        return _task_result(t)

    def stop(self):
        global _stopping
        _stopping = True

    def close(self):
        pass

    def set_exception_handler(self, handler):
        Loop._exc_handler = handler

    def get_exception_handler(self):
        return Loop._exc_handler

    def default_exception_handler(self, context):
        print(context["message"])
        exc = context.get("exception")
        if exc is not None:
            import traceback

            traceback.print_exception(exc)

    def call_exception_handler(self, context):
        handler = Loop._exc_handler
        if handler is None:
            self.default_exception_handler(context)
        else:
            handler(self, context)


def get_event_loop():
    return _loop


def new_event_loop():
    global _loop
    _reset()
    _loop = Loop()
    return _loop


_reset()
_loop = Loop()
