# asyncio: cooperative tasks on the board's single thread, the subset of CPython's asyncio
# that programs on boards use. The scheduler is asyncio.core, over the built-in _asyncio
# (tasks and their queues) and select (waiting for streams).

from .core import (
    CancelledError,
    Loop,
    Task,
    TimeoutError,
    all_tasks,
    create_task,
    current_task,
    get_event_loop,
    new_event_loop,
    run,
    sleep,
    sleep_ms,
)
from .event import Event, ThreadSafeFlag
from .funcs import gather, wait_for, wait_for_ms
from .lock import Lock
from .queue import Queue, QueueEmpty, QueueFull
from .stream import Stream, StreamReader, StreamWriter
