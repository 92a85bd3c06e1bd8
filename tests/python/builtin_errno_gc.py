# The errno and gc modules.
import errno
import gc

print(errno.errorcode[2], errno.EROFS, errno.ENOENT, errno.EOPNOTSUPP, len(errno.errorcode))
print(errno.errorcode[errno.ETIMEDOUT], errno.errorcode[errno.EINPROGRESS])
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())
print(gc.collect(), gc.mem_free() > 0, gc.mem_alloc() > 0)
