"""Where the credentials-helper program of this installation is.

The wheel installs the native program itself into the scripts folder of the installation scheme
it is installed with (bin/, or Scripts\\ on Windows), beside this package's own scheme folders,
so that a test can start it with no Python process in between.
"""

import os
import sysconfig

__all__ = ["path"]

# The variables that an installation scheme's folders are written from.
_BASES = ("base", "platbase", "userbase", "installed_base", "installed_platbase")


def path():
    """The absolute path of the credentials-helper program installed with this package.

    It is found in the scripts folder of the installation scheme whose library folder holds this
    package: a virtual environment's, the user's, a prefix's or the system's. Raises
    FileNotFoundError when the program is not there.
    """
    library = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    name = "credentials-helper" + (sysconfig.get_config_var("EXE") or "")
    for scheme in sysconfig.get_scheme_names():
        for key in ("purelib", "platlib"):
            # The scheme's library folder as written below its base: this package's library folder
            # ends with it if the package was installed with this scheme, and the rest is the base.
            below = sysconfig.get_path(key, scheme, dict.fromkeys(_BASES, ""))
            if not os.path.normcase(library).endswith(os.path.normcase(below)):
                continue
            base = library[: len(library) - len(below)]
            scripts = sysconfig.get_path("scripts", scheme, dict.fromkeys(_BASES, base))
            program = os.path.join(scripts, name)
            if not os.path.isfile(program):
                raise FileNotFoundError(
                    f"credentials-helper is not at {program}, where this package's installation "
                    "puts it: install the package credentials-helper again"
                )
            return program
    raise FileNotFoundError(
        f"this package is in {library}, the library folder of no installation scheme of this "
        "Python, so where credentials-helper was installed with it is not known"
    )
