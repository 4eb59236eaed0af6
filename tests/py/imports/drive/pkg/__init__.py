from . import sub
from .inner import deep
NAME = "pkg"
