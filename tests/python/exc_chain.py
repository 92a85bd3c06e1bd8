# Exception handling: matching, re-raising, implicit chaining (__context__) and explicit
# chaining (__cause__).


def show(e):
    ctx = e.__context__
    cause = e.__cause__
    print(type(e).__name__, e.args,
          'context', None if ctx is None else (type(ctx).__name__, ctx.args),
          'cause', None if cause is None else (type(cause).__name__, cause.args),
          'suppress', e.__suppress_context__)


try:
    try:
        raise ValueError(1)
    except ValueError:
        raise KeyError(2)
except KeyError as e:
    show(e)

try:
    raise KeyError(3) from ValueError(4)
except KeyError as e:
    show(e)

try:
    try:
        raise ValueError(5)
    except ValueError:
        raise KeyError(6) from None
except KeyError as e:
    show(e)


# an exception raised in a called function is not chained to the exception that the calling
# clause handles (that handler is already running, so it is not consulted)
def fail():
    raise IndexError(7)


try:
    try:
        raise ValueError(8)
    except ValueError:
        fail()
except IndexError as e:
    show(e)

# the context is the exception handled by the finally block's exception too
try:
    try:
        raise ValueError(9)
    finally:
        raise KeyError(10)
except KeyError as e:
    show(e)

# after its handler the exception is no longer active
try:
    raise ValueError(11)
except ValueError:
    pass
try:
    raise KeyError(12)
except KeyError as e:
    show(e)


# bare raise re-raises the exception being handled, even from a nested call's handler
def reraiser():
    try:
        raise TypeError(13)
    except TypeError:
        raise


try:
    reraiser()
except TypeError as e:
    show(e)

try:
    raise
except RuntimeError:
    print('RuntimeError: nothing to re-raise')

# matching: tuples, base classes, classes raised without arguments
for exc in [KeyError, IndexError, ZeroDivisionError, ValueError('v')]:
    try:
        raise exc
    except (KeyError, IndexError):
        print('lookup-ish', type(exc).__name__ if isinstance(exc, BaseException) else exc.__name__)
    except ArithmeticError as e:
        print('arithmetic', type(e).__name__)
    except Exception as e:
        print('other', e.args)

try:
    raise 42
except TypeError:
    print('TypeError: not an exception')


# a handler's name is unbound after the handler
def unbind():
    try:
        raise ValueError
    except ValueError as err:
        pass
    try:
        return err
    except NameError:
        return 'unbound'


print(unbind())

# nested handlers and else
try:
    x = 1
except ValueError:
    print('not reached')
else:
    print('else runs', x)
finally:
    print('finally runs')
