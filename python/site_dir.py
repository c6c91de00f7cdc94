"""Prints the directory under PREFIX where this interpreter finds packages,
for `cmake --install`: the first of its search path that lies under PREFIX
(~/.local gives the user's site-packages, /usr/local Debian's dist-packages),
else PREFIX/lib/pythonX.Y/site-packages."""

import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
candidates = list(site.getsitepackages()) + [site.getusersitepackages()] + sys.path
for path in candidates:
    if path and os.path.abspath(path).startswith(prefix + os.sep):
        print(os.path.abspath(path))
        break
else:
    version = sysconfig.get_python_version()
    print(os.path.join(prefix, "lib", f"python{version}", "site-packages"))
