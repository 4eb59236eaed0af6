from .. import sub
DEEP = sub.V + 1
