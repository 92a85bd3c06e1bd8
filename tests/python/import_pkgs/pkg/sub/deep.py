from .. import mod
from ..sib import VAL
