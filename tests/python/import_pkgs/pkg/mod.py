from . import sib
from .sib import VAL
NAME = __name__
