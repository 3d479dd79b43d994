"""Authorization checks for Python services, backed by a native engine.

The engine lives in :mod:`brevink_auth._brevink_auth_core`; the modules of this
package are the host side it calls back into (enums, exceptions, and the
pure-Python helpers of :mod:`brevink_auth.entities._compat`).
"""

__version__ = "0.1.0"
