# Frozen modules are found after sys.path: a file of the same name on the path wins, and
# without one the frozen package is imported with no file anywhere.
import sys

import asyncio
print(asyncio.SHADOW, "__file__" in dir(asyncio))

del sys.modules["asyncio"]
sys.path = ["/"]  # the host's root folder holds no asyncio
import asyncio
print(asyncio, hasattr(asyncio, "SHADOW"), hasattr(asyncio, "__file__"))
print(asyncio.__path__.startswith("<frozen>"), "asyncio.core" in sys.modules)
from asyncio import core
import asyncio.event as event
print(core is asyncio.core, event.Event is asyncio.Event, core.Task is asyncio.Task)
try:
    import asyncio.nothing
except ImportError as e:
    print("ImportError", e)
print("asyncio.nothing" in sys.modules)
# An empty sys.path forces the built-in modules; the frozen ones are still found after them.
sys.path = []
del sys.modules["asyncio"]
import asyncio
print(asyncio.sleep is not None)
