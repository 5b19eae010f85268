"""Drive automation components registered for the Quorbelin test bench from
Python, and test client libraries with pytest.

    import quorbelin

    with quorbelin.Dispatch("Quorbelin.Client") as client:
        client.ReadTimeout = 3000
        if client.Connect("127.0.0.1", 49152) == 1:
            client.WriteString("ping")
            if client.ReadString() == 1:
                print(client.ReceivedString)
        else:
            print(client.ErrorMessage)

Dispatch(prog_id) creates the class registered under prog_id (in the user's
class registry, then the system-wide ones, as quorbelin-call and the bench
find it) and calls its members by name: attribute reads are property gets,
attribute writes property puts, calls method calls. Values are int (32-bit),
str and None. Errors of the automation layer raise AutomationError, whose
code is an ErrorCode and whose message is the layer's own text.

The package is also a pytest plugin (loaded by itself once the package is on
the path): the fixtures quorbelin_host, a factory that starts the demo host
quorbelin-host on a free loopback port and attaches its wire dump to the
report of a failing test, and quorbelin_client, the Dispatch of
"Quorbelin.Client" (another class with --quorbelin-class). See
quorbelin.pytest_plugin.
"""

from ._build import VERSION as __version__
from ._errors import AutomationError, ErrorCode, UnknownMemberError
from ._native import Dispatch, Method, release

__all__ = ["AutomationError", "Dispatch", "ErrorCode", "Method", "UnknownMemberError", "release"]

for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
