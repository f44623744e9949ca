"""The idiomatic face of the library: a client for one configuration, its accounts, sign results."""

from __future__ import annotations

import base64
import binascii
import contextlib
import ctypes
import json
import mmap
import os
from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

from ._library import STATUS_PENDING, Output, call

PathLike = Union[str, "os.PathLike[str]"]
Signable = Union[bytes, bytearray, memoryview, PathLike]

_KEY_FORMATS = {"pem": 0, "der": 1}


def _encoded(text: Optional[str]) -> Optional[bytes]:
    return None if text is None else text.encode("utf-8")


def _strict_base64(text: Any) -> Optional[bytes]:
    if not isinstance(text, str) or not text:
        return None
    try:
        return base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        return None


@dataclass(frozen=True)
class SignResult:
    """The sign request document of a signing call or a look-up by id.

    A completed request's signature has been verified by the library against
    the public key that came with it (public_key_der).
    """

    document: Dict[str, Any]
    pending: bool

    @property
    def request(self) -> Dict[str, Any]:
        """The request object: "sign_request" of the document, or the document itself."""
        nested = self.document.get("sign_request")
        return nested if isinstance(nested, dict) and nested else self.document

    @property
    def status(self) -> str:
        """The server's state of the request: "resolved", "pending", ..."""
        return str(self.request.get("status", ""))

    @property
    def request_id(self) -> Optional[str]:
        for key in ("request_id", "id", "guid", "uuid"):
            value = self.request.get(key)
            if value not in (None, ""):
                return str(value)
        return None

    @property
    def signature(self) -> Optional[bytes]:
        """The signature bytes; None while the request is pending."""
        return _strict_base64(self.request.get("signature"))

    @property
    def public_key_der(self) -> Optional[bytes]:
        """The PKCS#1 DER public key that the signature verifies against."""
        key = self.document.get("public_key")
        return _strict_base64(key.get("value")) if isinstance(key, dict) else None


@contextlib.contextmanager
def _signable(data: Signable) -> Iterator[Tuple[Any, int, str]]:
    """The address (bytes, or an int) and length of the bytes to sign, and a file name for them.

    A file is mapped rather than read, so that signing a large file in hash
    mode costs no copy of it. Only plain addresses leave this function, so
    that the mapping can be closed when the call is over.
    """
    if isinstance(data, (str, os.PathLike)):
        path = os.fspath(data)
        name = os.path.basename(path) or "data"
        with open(path, "rb") as file:
            size = os.fstat(file.fileno()).st_size
            if size == 0:
                yield b"", 0, name
                return
            # Copy-on-write so that ctypes can take the buffer; it is only read.
            with mmap.mmap(file.fileno(), size, access=mmap.ACCESS_COPY) as mapped:
                view = (ctypes.c_ubyte * size).from_buffer(mapped)
                try:
                    yield ctypes.addressof(view), size, name
                finally:
                    del view
        return
    if isinstance(data, bytes):
        yield data, len(data), "data"
        return
    whole = memoryview(data)
    if whole.readonly or not whole.contiguous or whole.nbytes == 0:
        copy = bytes(whole)
        whole.release()
        yield copy, len(copy), "data"
        return
    size = whole.nbytes
    view = (ctypes.c_ubyte * size).from_buffer(whole.cast("B"))
    try:
        yield ctypes.addressof(view), size, "data"
    finally:
        del view
        whole.release()


def _sign_result(status: int, output: Output) -> SignResult:
    text = output.bytes()
    document = json.loads(text) if text else {}
    return SignResult(document=document, pending=status == STATUS_PENDING)


def _document(output: Output) -> Any:
    text = output.bytes()
    return json.loads(text) if text else None


class Accounts:
    """The current user's local accounts for the service.

    Adding, removing, choosing the default and listing need no server;
    logging in and persisting a password talk to the servers of the
    configuration.
    """

    def __init__(self, config: Optional[PathLike] = None) -> None:
        self._config = None if config is None else os.fspath(config)

    def add(self, name: str) -> None:
        call("zarn_add_account", _encoded(name))

    def remove(self, name: str) -> None:
        call("zarn_remove_account", _encoded(name))

    def set_default(self, name: str) -> None:
        call("zarn_set_default_account", _encoded(name))

    def forget_password(self, name: str) -> None:
        call("zarn_forget_persisted_pw", _encoded(name))

    def list(self) -> List[Dict[str, Any]]:
        """Each account as the library lists it: "username", "default", "is_persisted", ..."""
        with Output() as output:
            call("zarn_list_accounts", output.out)
            document = _document(output)
        accounts = document.get("accounts", []) if isinstance(document, dict) else []
        return [account for account in accounts if isinstance(account, dict)]

    def names(self) -> List[str]:
        return [str(account.get("username")) for account in self.list()]

    @property
    def default(self) -> Optional[str]:
        for account in self.list():
            if account.get("default") is True:
                return str(account.get("username"))
        return None

    def __iter__(self) -> Iterator[str]:
        return iter(self.names())

    def __contains__(self, name: object) -> bool:
        return name in self.names()

    def login(self, name: str, password: Union[str, bytes]) -> None:
        """Obtains and stores a token for the account from the authentication server."""
        self._server_call("zarn_authenticate", name, password)

    def persist_password(self, name: str, password: Union[str, bytes]) -> None:
        """Keeps a generic system account's password in the credential store."""
        self._server_call("zarn_set_persisted_pw", name, password)

    def _server_call(self, function: str, name: str, password: Union[str, bytes]) -> None:
        if self._config is None:
            raise ValueError("this needs a configuration: use Client(config).accounts")
        secret = password.encode("utf-8") if isinstance(password, str) else bytes(password)
        call(function, _encoded(name), secret, self._config.encode("utf-8"))


class Client:
    """The server calls of one client configuration file (INI)."""

    def __init__(self, config: PathLike) -> None:
        self.config = os.fspath(config)
        self._config = self.config.encode("utf-8")

    @property
    def accounts(self) -> Accounts:
        return Accounts(self.config)

    def identity(self) -> Dict[str, Any]:
        """Who the signed-in user is, as the signing server says."""
        return self._query("zarn_get_identity")

    def permissions(self, *, kvb: bool = False) -> Dict[str, Any]:
        """The projects and sign operations the user may use (kvb=True: in the KVB layout)."""
        return self._query("zarn_kvb_fetch_user_permissions" if kvb else "zarn_fetch_user_permissions")

    def requests(self, filter_key: Optional[str] = None, filter_arg: Optional[str] = None) -> Any:
        """The signing requests, all of them or those whose filter_key has the value filter_arg."""
        selection: Dict[str, str] = {}
        if filter_key is not None and filter_arg is not None:
            selection = {"filter_key": filter_key, "filter_arg": filter_arg}
        with Output() as output:
            call("zarn_fetch_requests", self._config, json.dumps(selection).encode(), output.out)
            return _document(output)

    def request(self, request_id: str) -> SignResult:
        """One signing request by its id; completed (and verified) once the server resolved it."""
        with Output() as output:
            status = call("zarn_fetch_request_id", self._config, _encoded(request_id), output.out)
            return _sign_result(status, output)

    def sign(
        self,
        data: Signable,
        *,
        guid: str,
        mechanism: Optional[str] = None,
        hash_algorithm: Optional[str] = None,
        file_name: Optional[str] = None,
        file_size: Optional[int] = None,
    ) -> SignResult:
        """Signs bytes, or the file at a path, under the sign operation `guid`.

        mechanism: "RSA_PKCS" (default) or "RSA_PKCS_PSS"; hash_algorithm:
        "SHA256" (default), "SHA384" or "SHA512". An operation that takes a
        hash gets only the data's hash. The result is pending when the
        server has not signed yet: ask again with request(result.request_id).
        """
        with _signable(data) as (address, length, name), Output() as output:
            status = call(
                "zarn_sign_binary",
                self._config,
                _encoded(guid),
                _encoded(mechanism),
                _encoded(hash_algorithm),
                address,
                length,
                output.out,
                _encoded(file_name or name),
                length if file_size is None else file_size,
            )
            return _sign_result(status, output)

    def sign_digest(
        self,
        digest: bytes,
        *,
        guid: str,
        hash_algorithm: str = "SHA256",
        mechanism: Optional[str] = None,
        file_name: str = "digest",
        file_size: int = 0,
    ) -> SignResult:
        """Signs a digest computed by the caller (e.g. hashlib.sha256(data).digest()).

        Only for sign operations that take a hash; the digest's length must be
        that of hash_algorithm. The returned signature was verified against it.
        """
        digest = bytes(digest)
        with Output() as output:
            status = call(
                "zarn_sign_digest",
                self._config,
                _encoded(guid),
                _encoded(mechanism),
                _encoded(hash_algorithm),
                digest,
                len(digest),
                output.out,
                _encoded(file_name),
                file_size,
            )
            return _sign_result(status, output)

    def kvb_sign(
        self,
        data: Signable,
        *,
        spid: str,
        key_id: int,
        content_id: str,
        file_name: Optional[str] = None,
        file_size: Optional[int] = None,
    ) -> SignResult:
        """Signs under the sign operation that SPID, Key ID and Content ID identify."""
        with _signable(data) as (address, length, name), Output() as output:
            status = call(
                "zarn_kvb_sign_binary",
                self._config,
                _encoded(spid),
                key_id,
                _encoded(content_id),
                address,
                length,
                output.out,
                _encoded(file_name or name),
                length if file_size is None else file_size,
            )
            return _sign_result(status, output)

    def public_key(self, *, spid: str, key_id: int, format: str = "der") -> bytes:
        """The public key of SPID and Key ID: PKCS#1 DER bytes, or PEM text as bytes."""
        key_type = _KEY_FORMATS[format.lower()]
        length = ctypes.c_size_t(0)
        call("zarn_kvb_fetch_public_key", self._config, _encoded(spid), key_id, key_type, None,
             ctypes.byref(length))
        buffer = (ctypes.c_ubyte * max(length.value, 1))()
        call("zarn_kvb_fetch_public_key", self._config, _encoded(spid), key_id, key_type, buffer,
             ctypes.byref(length))
        return bytes(buffer[: length.value])

    def _query(self, function: str) -> Dict[str, Any]:
        with Output() as output:
            call(function, self._config, output.out)
            document = _document(output)
        return document if isinstance(document, dict) else {}
