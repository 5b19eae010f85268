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
