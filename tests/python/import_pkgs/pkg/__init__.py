print('pkg init', __name__)
X = 'pkg.X'
from . import sib
