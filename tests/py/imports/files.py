# Imports of modules from files (the drive/ directory next to this program
# stands for the board's drive): modules, packages, namespace packages,
# relative imports, the order of the search, and failed loads.
import sys
import mod
import mod
print(mod.X, mod.__name__, mod.__file__, sys.modules["mod"] is mod)
from mod import *
print(public, "_hidden" in dir(), "X" in dir())
import pkg
print(pkg.NAME, pkg.sub.V, pkg.inner.deep.DEEP, pkg.__path__, "pkg.sub" in sys.modules)
from pkg import sub as submodule
from pkg.inner.deep import DEEP
print(submodule.V, DEEP)
import ns.part
print(ns.part.W, ns.__path__, hasattr(ns, "__file__"))
import dual
print(dual.D, dual.__file__)
import libmod
print(libmod.L, libmod.__file__)
import json, gc
print(json.dumps(1), gc.collect.__name__ if hasattr(gc.collect, "__name__") else "built-in gc", type(gc.collect).__name__)
saved = sys.path
sys.path = []
del sys.modules["json"]
import json
print("with an empty sys.path json is built in:", json.dumps([1]))
sys.path = saved
import circ_a
print(circ_a.A)
import lazy
print(lazy.REAL, lazy.anything)
try:
    import broken
except ValueError as e:
    print("ValueError", e, "broken" in sys.modules)
for stmt in ("import missing_module", "import pkg.missing", "from pkg import missing", "import pkg.toofar",
             "import mod.sub"):
    try:
        exec(stmt)
    except ImportError as e:
        print("ImportError", e)
