# asyncio: the event loop object, exception handlers and exceptions nobody retrieved.
import asyncio

async def add_one(x):
    await asyncio.sleep_ms(1)
    return x + 1

loop = asyncio.get_event_loop()
print(loop is asyncio.get_event_loop(), type(loop).__name__)
print(loop.run_until_complete(add_one(1)))
t = loop.create_task(add_one(10))
print(loop.run_until_complete(t), t.done())

new = asyncio.new_event_loop()
print(new is asyncio.get_event_loop(), new is loop)

# run_forever runs until stop() (the ticker ends by itself, in case the stopper fails).
ticks = []
async def ticker():
    while len(ticks) < 1000:
        ticks.append(len(ticks))
        await asyncio.sleep_ms(2)
async def stopper():
    await asyncio.sleep_ms(20)
    new.stop()
tt = new.create_task(ticker())
new.create_task(stopper())
new.run_forever()
print("stopped", len(ticks) >= 3, tt.done())
# Stopping inside run_until_complete ends it before the task is done.
async def stops_then_waits():
    new.stop()
    await asyncio.sleep(1)
try:
    new.run_until_complete(stops_then_waits())
except RuntimeError as e:
    print("RuntimeError", e)

# A task whose exception is never retrieved is reported when the loop run ends, through the
# handler; one whose exception is retrieved later is not.
async def bad(msg):
    await asyncio.sleep(0)
    raise ValueError(msg)
async def main():
    asyncio.create_task(bad("lost"))
    kept = asyncio.create_task(bad("retrieved later"))
    await asyncio.sleep(0.01)
    try:
        await kept
    except ValueError as e:
        print("retrieved", e)

def handler(loop_arg, context):
    print("handler", type(loop_arg).__name__, context["message"], repr(context["exception"]),
          type(context["future"]).__name__)
loop = asyncio.get_event_loop()
print(loop.get_exception_handler())
loop.set_exception_handler(handler)
print(loop.get_exception_handler() is handler)
asyncio.run(main())
loop.call_exception_handler({"message": "by hand", "exception": None, "future": None})
loop.set_exception_handler(None)
# The default handler prints the message and the exception's traceback.
loop.call_exception_handler({"message": "default handler"})
try:
    raise KeyError("shown")
except KeyError as e:
    loop.default_exception_handler({"message": "with an exception", "exception": e})

# KeyboardInterrupt and SystemExit from a task end the loop at once.
async def interrupt():
    await asyncio.sleep(0)
    raise KeyboardInterrupt
async def main2():
    asyncio.create_task(interrupt())
    await asyncio.sleep(1)
    print("not reached")
try:
    asyncio.run(main2())
except KeyboardInterrupt:
    print("KeyboardInterrupt out of run()")
print(asyncio.run(add_one(41)))
