"""The errors of the quorbelin package."""

import enum

from . import _native

ErrorCode = enum.IntEnum("ErrorCode", _native.error_codes(), module=__name__)
ErrorCode.__doc__ = """The kind of an AutomationError, as the automation layer tells them apart.

NOT_INITIALIZED, WRONG_THREAD (a call from a thread other than the object's),
CLASS_NOT_REGISTERED, MODULE_NOT_FOUND, MODULE_LOAD_FAILED,
ENTRY_POINT_MISSING, CREATION_FAILED, UNKNOWN_MEMBER, WRONG_KIND (a property
written that has no put, a method read as a property, ...), BAD_ARGUMENTS
(the object refused the number or the types of the arguments), CALL_FAILED
(the member ran and failed; the message is the object's own description),
REGISTRY_IO, REFUSED (a registry or module that breaks the trust rules)."""


class AutomationError(RuntimeError):
    """An error of the automation layer: the class could not be created, or a
    call ended in an error code.

    code is an ErrorCode; message (also str(error)) is the layer's text, in
    Russian, as the bench shows it to the operator. A method that returns 0
    (the component's mark of failure) is a result, not an error: its reason
    is in the object's ErrorMessage.
    """

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = ErrorCode(code)
        self.message = message

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):
        return (type(self), (int(self.code), self.message))


class UnknownMemberError(AutomationError, AttributeError):
    """The object has no member of the name asked (code UNKNOWN_MEMBER). Also an
    AttributeError, so hasattr() and getattr() with a default work."""


class ReplyError(RuntimeError):
    """ReadString failed where quorbelin.read_reply wanted a reply: nothing
    whole came within the time-out, the host closed or reset inside the
    reply, the reply passed the 64 MiB cap, or the client was not connected.

    message is the component's ErrorMessage (Russian; after a time-out it
    says how many bytes of the reply wait for the next read), end its ReadEnd
    ("timeout", "close", "cap" or "error"). str(error) gives both.
    """

    def __init__(self, message: str, end: str) -> None:
        super().__init__(message, end)
        self.message = message
        self.end = end

    def __str__(self) -> str:
        return f"ReadString failed ({self.end}): {self.message}"
