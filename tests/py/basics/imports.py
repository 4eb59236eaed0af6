# Imports of built-in modules: plain, dotted-as, from-imports, star imports,
# __import__, the errors, and what sys.modules and sys.path hold.
import sys
import errno as e
from collections import OrderedDict, namedtuple
from json import dumps as to_json, loads
import gc, io
print(sys.__name__, e.ENOENT, e.errorcode[e.EIO], OrderedDict.__name__, to_json([1, {"a": None}]), loads("[2]"))
print(type(sys).__name__, gc.__name__, io.StringIO("x").read(), sys.path, sys.byteorder, sys.maxsize)
print(sys.implementation.name, sys.version_info[:2], sys.platform, type(sys.modules).__name__)
def local_import():
    import errno
    from errno import EINVAL
    return errno.EEXIST, EINVAL
print(local_import(), "errno" in dir())
from errno import *
print(ENOSPC, EROFS, "errorcode" in dir())
m = __import__("errno")
print(m is e, __import__("collections").namedtuple is namedtuple)
import usys
print(usys is sys, __name__, type(__import__("builtins")).__name__)
for stmt in ("import no_such_module", "from errno import NO_SUCH_NAME", "from . import x",
             "import errno.sub", "__import__('')", "__import__('errno', None, None, None, -1)"):
    try:
        exec(stmt)
        print("no error", stmt)
    except (ImportError, ValueError) as err:
        print(type(err).__name__, err)
