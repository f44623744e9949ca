"""The one exception of the package."""

from __future__ import annotations


class ZarnError(Exception):
    """A library call that did not succeed.

    status:     the library's status (1 failure, 3 authentication needed)
    code:       the 32-bit return code, unsigned (e.g. 0x00010002)
    message:    the code's text ("Operation failed as a result of invalid input")
    last_error: why this call failed, as the library recorded it ("" if it has nothing)
    kind:       what kind of failure it was (KIND_TRANSIENT: trying again later may
                succeed; KIND_REFUSED: the server refused; KIND_AUTHENTICATION: log in;
                KIND_LOCAL: configuration, files, accounts, arguments, a bad reply)
    function:   the C function that was called
    """

    STATUS_FAILED = 1
    STATUS_AUTHENTICATION_NEEDED = 3

    # The library's ZARN_ERROR_* values.
    KIND_NONE = 0
    KIND_TRANSIENT = 1
    KIND_REFUSED = 2
    KIND_AUTHENTICATION = 3
    KIND_LOCAL = 4

    def __init__(
        self, function: str, status: int, code: int, message: str, last_error: str, kind: int = KIND_LOCAL
    ) -> None:
        self.function = function
        self.status = status
        self.code = code
        self.message = message
        self.last_error = last_error
        self.kind = kind
        text = f"{function} failed: 0x{code:08X} {message}"
        if last_error and last_error != message:
            text += f": {last_error}"
        super().__init__(text)

    @property
    def authentication_needed(self) -> bool:
        """True when logging in again (Accounts.login) is the remedy."""
        return self.status == self.STATUS_AUTHENTICATION_NEEDED

    @property
    def transient(self) -> bool:
        """True when the network or the service failed and trying again later may succeed."""
        return self.kind == self.KIND_TRANSIENT
