from .. import X as PX
from . import deep
