"""Type stubs of the quorbelin package."""

import enum
from types import TracebackType
from typing import Any, Literal, overload

__version__: str
__all__: list[str]

Value = int | str | None

class ErrorCode(enum.IntEnum):
    NOT_INITIALIZED = 0
    WRONG_THREAD = 1
    CLASS_NOT_REGISTERED = 2
    MODULE_NOT_FOUND = 3
    MODULE_LOAD_FAILED = 4
    ENTRY_POINT_MISSING = 5
    CREATION_FAILED = 6
    UNKNOWN_MEMBER = 7
    WRONG_KIND = 8
    BAD_ARGUMENTS = 9
    CALL_FAILED = 10
    REGISTRY_IO = 11
    REFUSED = 12

class AutomationError(RuntimeError):
    code: ErrorCode
    message: str
    def __init__(self, code: int, message: str) -> None: ...

class UnknownMemberError(AutomationError, AttributeError): ...

class ReplyError(RuntimeError):
    """ReadString failed in read_reply: message is the component's
    ErrorMessage, end its ReadEnd."""
    message: str
    end: str
    def __init__(self, message: str, end: str) -> None: ...

class Method:
    def __call__(self, *args: Value) -> Value: ...

class Dispatch:
    """An automation object of the class registered under prog_id, called
    late-bound: attribute reads are property gets (or give the bound Method
    of a member offered only as a method), writes property puts.

    An argument is converted whole before the call begins (a str into UTF-16
    text, as long as str.encode("utf-16-le") takes); the component's clock,
    ReadTimeout included, starts only after that. See help(quorbelin.Dispatch).
    """
    @overload
    def __new__(cls, prog_id: Literal["Quorbelin.Client"]) -> _QuorbelinClient: ...
    @overload
    def __new__(cls, prog_id: str) -> Dispatch: ...
    def __init__(self, prog_id: str) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Value) -> None: ...
    def __enter__(self) -> Dispatch: ...
    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 traceback: TracebackType | None) -> Literal[False]: ...

class _QuorbelinClient(Dispatch):
    """The members of "Quorbelin.Client" (component/Quorbelin.h), for editors
    and type checkers only: at run time the object is a Dispatch."""
    ReadTimeout: int
    ConvertUtf8: int
    DisableFormatting: int
    ReadTerminator: str
    """The reply ends with the first occurrence of this text ("" = no such rule)."""
    ReadPattern: str
    """An RE2 expression: the reply ends with the first line it matches ("" = no such rule)."""
    ReadLength: int
    """The reply is exactly this many bytes on the wire (0 = no such rule)."""
    ReadUntilClose: int
    """Not 0: the reply ends when the host closes."""
    QuietGap: int
    """Milliseconds of quiet that end an unframed reply (0: no gap rule)."""
    EndAtLineFeed: int
    """0: an unframed reply does not end early at a line feed."""
    @property
    def ReadEnd(self) -> str:
        """What ended the last ReadString: "terminator", "pattern", "length", "close",
        "linefeed", "gap", "timeout", "cap" or "error"."""
    @property
    def ReceivedString(self) -> str: ...
    @property
    def ErrorMessage(self) -> str: ...
    def Connect(self, host: str, port: int) -> int: ...
    def Disconnect(self) -> None: ...
    def WriteString(self, text: str) -> int: ...
    def ReadString(self) -> int: ...
    def __enter__(self) -> _QuorbelinClient: ...

def release(obj: Dispatch) -> None: ...

def read_reply(client: Dispatch, *, terminator: str | None = None, pattern: str | None = None,
               length: int | None = None, until_close: bool = False, timeout_ms: int | None = None) -> str:
    """One reply framed by the rules given (at least one), as ReceivedString;
    ReplyError when ReadString fails. The client's framing properties and
    ReadTimeout are put back afterwards. See help(quorbelin.read_reply)."""
