"""Python interface to ZARNlib, the client library of the ZARN remote code-signing service."""

from ._library import code_message, version
from .client import Accounts, Client, FileChangedError, SignResult
from .errors import ZarnError

__all__ = [
    "Accounts",
    "Client",
    "FileChangedError",
    "SignResult",
    "ZarnError",
    "code_message",
    "version",
]
