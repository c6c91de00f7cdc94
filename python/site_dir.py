"""Prints the directory under PREFIX where this interpreter finds packages,
for `cmake --install`: the entry of its search path that lies closest under
PREFIX (~/.local gives the user's site-packages, /usr/local Debian's
/usr/local/lib/python3.X/dist-packages, /usr its /usr/lib/python3/dist-packages),
else PREFIX/lib/pythonX.Y/site-packages."""

import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
candidates = list(site.getsitepackages()) + [site.getusersitepackages()] + sys.path
under = [os.path.abspath(p) for p in candidates
         if p and os.path.basename(p) in ("site-packages", "dist-packages")
         and os.path.abspath(p).startswith(prefix + os.sep)]
if under:
    print(min(under, key=lambda p: os.path.relpath(p, prefix).count(os.sep)))
else:
    version = sysconfig.get_python_version()
    print(os.path.join(prefix, "lib", f"python{version}", "site-packages"))
