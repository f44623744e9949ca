"""Loading libzarn.so.0 and calling its C interface (zarn.h)."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Dict, List, Optional, Tuple

from .errors import ZarnError

LIBRARY_NAME = "libzarn.so.0"

STATUS_OK = 0
STATUS_PENDING = 2

_c_int = ctypes.c_int
_c_text = ctypes.c_char_p
_c_void = ctypes.c_void_p
_c_size = ctypes.c_size_t
_c_uint32 = ctypes.c_uint32
_c_uint64 = ctypes.c_uint64
# Text outputs are received as raw pointers so that they can be handed back
# to zarn_free; c_char_p would copy them into bytes and lose the pointer.
_c_output = ctypes.POINTER(ctypes.c_void_p)
_c_code = ctypes.POINTER(ctypes.c_int)

_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "zarn_get_identity": (_c_int, [_c_text, _c_output, _c_code]),
    "zarn_fetch_user_permissions": (_c_int, [_c_text, _c_output, _c_code]),
    "zarn_fetch_requests": (_c_int, [_c_text, _c_text, _c_output, _c_code]),
    "zarn_fetch_request_id": (_c_int, [_c_text, _c_text, _c_output, _c_code]),
    "zarn_sign_binary": (
        _c_int,
        [_c_text, _c_text, _c_text, _c_text, _c_void, _c_size, _c_output, _c_text, _c_uint64, _c_code],
    ),
    "zarn_sign_digest": (
        _c_int,
        [_c_text, _c_text, _c_text, _c_text, _c_void, _c_size, _c_output, _c_text, _c_uint64, _c_code],
    ),
    "zarn_kvb_sign_binary": (
        _c_int,
        [_c_text, _c_text, _c_uint32, _c_text, _c_void, _c_size, _c_output, _c_text, _c_uint64, _c_code],
    ),
    "zarn_kvb_fetch_public_key": (
        _c_int,
        [_c_text, _c_text, _c_uint32, _c_int, _c_void, ctypes.POINTER(_c_size), _c_code],
    ),
    "zarn_kvb_fetch_user_permissions": (_c_int, [_c_text, _c_output, _c_code]),
    "zarn_add_account": (_c_int, [_c_text, _c_code]),
    "zarn_remove_account": (_c_int, [_c_text, _c_code]),
    "zarn_set_default_account": (_c_int, [_c_text, _c_code]),
    "zarn_list_accounts": (_c_int, [_c_output, _c_code]),
    "zarn_authenticate": (_c_int, [_c_text, _c_text, _c_text, _c_code]),
    "zarn_set_persisted_pw": (_c_int, [_c_text, _c_text, _c_text, _c_code]),
    "zarn_forget_persisted_pw": (_c_int, [_c_text, _c_code]),
    "zarn_free": (None, [_c_void]),
    "zarn_last_error": (_c_text, []),
    "zarn_last_error_kind": (_c_int, []),
    "zarn_code_message": (_c_text, [_c_int]),
    "zarn_version": (_c_text, []),
}

_load_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None

def library() -> ctypes.CDLL:
    """The loaded library, loaded on first use: $ZARN_LIBRARY, else libzarn.so.0 by the loader."""
    global _library
    with _load_lock:
        if _library is None:
            _library = _load()
        return _library


def _load() -> ctypes.CDLL:
    path = os.environ.get("ZARN_LIBRARY") or LIBRARY_NAME
    try:
        loaded = ctypes.CDLL(path)
    except OSError as error:
        raise OSError(
            f"cannot load {path}: {error} (install ZARNlib, or name the library in ZARN_LIBRARY)"
        ) from error
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(loaded, name)
        function.restype = restype
        function.argtypes = argtypes
    return loaded


def _text(pointer: Optional[bytes]) -> str:
    return pointer.decode("utf-8", "replace") if pointer else ""


def code_message(code: int) -> str:
    """The library's message of a return code ("General signing error" for codes without one)."""
    return _text(library().zarn_code_message(ctypes.c_int(code & 0xFFFFFFFF).value))


def version() -> str:
    """The version of the loaded library, e.g. "0.3.11"."""
    return _text(library().zarn_version())


def call(function: str, *arguments: Any) -> int:
    """Calls a zarn_ function whose last argument is the code word.

    Returns the status when it is 0 (success) or 2 (signing pending) and
    raises ZarnError otherwise, with the calling thread's zarn_last_error().
    """
    loaded = library()
    code = ctypes.c_int(0)
    # ctypes lets go of the GIL during the call: Python threads may call at
    # once, as the library allows.
    status = getattr(loaded, function)(*arguments, ctypes.byref(code))
    if status in (STATUS_OK, STATUS_PENDING):
        return int(status)
    # Read on the thread that made the call, before its next call.
    last_error = _text(loaded.zarn_last_error())
    kind = int(loaded.zarn_last_error_kind())
    unsigned = code.value & 0xFFFFFFFF
    raise ZarnError(function, int(status), unsigned, code_message(unsigned), last_error, kind)


class Output:
    """One char* output of a call; whatever the library put there is released with zarn_free."""

    def __init__(self) -> None:
        self._pointer = ctypes.c_void_p()

    def __enter__(self) -> "Output":
        return self

    def __exit__(self, *_: object) -> None:
        self.release()

    @property
    def out(self) -> Any:
        """The char** to pass to the library."""
        return ctypes.byref(self._pointer)

    def bytes(self) -> Optional[bytes]:
        """The text as bytes (None when the library set nothing)."""
        if not self._pointer.value:
            return None
        return ctypes.string_at(self._pointer.value)

    def release(self) -> None:
        if self._pointer.value:
            library().zarn_free(self._pointer)
            self._pointer = ctypes.c_void_p()
