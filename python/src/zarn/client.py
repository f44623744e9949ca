"""The idiomatic face of the library: a client for one configuration, its accounts, sign results."""

from __future__ import annotations

import base64
import binascii
import contextlib
import ctypes
import json
import hashlib
import os
import stat
from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

from ._library import STATUS_PENDING, Output, call

PathLike = Union[str, "os.PathLike[str]"]
Signable = Union[bytes, bytearray, memoryview, PathLike]

_KEY_FORMATS = {"pem": 0, "der": 1}


def _encoded(text: Optional[str]) -> Optional[bytes]:
    """UTF-8 for the C interface, which ends a text at its first NUL.

    A NUL inside would silently cut the text: "nul-test\\x00anything" would
    name the account "nul-test". It is refused instead.
    """
    if text is None:
        return None
    encoded = text.encode("utf-8")
    _refuse_nul(encoded)
    return encoded


def _refuse_nul(encoded: bytes) -> None:
    if b"\x00" in encoded:
        raise ValueError("a text for the library contains a NUL character, which would cut it short")


# Regular files below this size are read whole and signed in one call.
_SMALL_FILE = 1 << 20
# How much of a stream (a pipe, a FIFO, a /proc file) is read before deciding
# how to sign it; a stream that ends within it is signed from memory.
_STREAM_PREFIX = 8 << 20
_CHUNK = 1 << 20

_HASHES = {"SHA256": hashlib.sha256, "SHA384": hashlib.sha384, "SHA512": hashlib.sha512}


class FileChangedError(OSError):
    """A file that changed (shrank, grew, was rewritten) while it was signed."""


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


class _Input:
    """A file or stream to sign, read without ever holding more of it than the signing needs.

    Nothing is mapped: a mapped file that shrinks kills the process with
    SIGBUS. A regular file's size and modification time are checked around
    every read of it.
    """

    def __init__(self, path: str) -> None:
        self.path = path
        self.name = os.path.basename(path) or "data"
        self._file = open(path, "rb", buffering=0)
        try:
            info = os.fstat(self._file.fileno())
            # A /proc file says it is regular and empty however much it holds.
            self.regular = stat.S_ISREG(info.st_mode) and info.st_size > 0
            self._stamp = (info.st_size, info.st_mtime_ns)
            self._prefix = b""
            self.small = False
            if self.regular:
                self.small = info.st_size < _SMALL_FILE
            else:
                self._prefix = self._read_prefix()
        except BaseException:
            self._file.close()
            raise

    def close(self) -> None:
        self._file.close()

    def _read_prefix(self) -> bytes:
        parts = []
        total = 0
        while total < _STREAM_PREFIX:
            part = self._file.read(_STREAM_PREFIX - total)
            if not part:
                self.small = True
                break
            parts.append(part)
            total += len(part)
        return b"".join(parts)

    def _changed(self) -> FileChangedError:
        return FileChangedError(f"{self.path!r}: the file changed while it was signed")

    def _check(self, total: int) -> None:
        info = os.fstat(self._file.fileno())
        if total != self._stamp[0] or (info.st_size, info.st_mtime_ns) != self._stamp:
            raise self._changed()

    def whole(self) -> bytes:
        """All of the input, in memory."""
        if not self.regular:
            if self.small:
                return self._prefix
            parts = [self._prefix]
            while True:
                part = self._file.read(_CHUNK)
                if not part:
                    break
                parts.append(part)
            return b"".join(parts)
        size = self._stamp[0]
        # One byte more than the size, to see a file that grew.
        data = bytearray(size + 1)
        view = memoryview(data)
        total = 0
        while total < len(data):
            count = os.preadv(self._file.fileno(), [view[total:]], total)
            if count == 0:
                break
            total += count
        view.release()
        self._check(total)
        del data[total:]
        return bytes(data) if total < _SMALL_FILE else data

    def digest(self, hash_algorithm: str) -> Tuple[bytes, int]:
        """The input's digest, hashed in chunks as it is read, and its size."""
        try:
            hasher = _HASHES[hash_algorithm]()
        except KeyError:
            raise ValueError(f"unknown hash algorithm {hash_algorithm!r}") from None
        total = 0
        if not self.regular:
            hasher.update(self._prefix)
            total = len(self._prefix)
        buffer = bytearray(_CHUNK)
        view = memoryview(buffer)
        while not self.small:
            if self.regular:
                count = os.preadv(self._file.fileno(), [buffer], total)
            else:
                count = self._file.readinto(buffer) or 0
            if count == 0:
                break
            hasher.update(view[:count])
            total += count
        view.release()
        if self.regular:
            self._check(total)
        return hasher.digest(), total


@contextlib.contextmanager
def _signable_bytes(data: Any) -> Iterator[Tuple[Any, int]]:
    """The address (bytes, or an int) and length of in-memory bytes, without a copy where possible."""
    if isinstance(data, bytes):
        yield data, len(data)
        return
    whole = memoryview(data)
    if whole.readonly or not whole.contiguous or whole.nbytes == 0:
        copy = bytes(whole)
        whole.release()
        yield copy, len(copy)
        return
    size = whole.nbytes
    view = (ctypes.c_ubyte * size).from_buffer(whole.cast("B"))
    try:
        yield ctypes.addressof(view), size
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
        _refuse_nul(secret)
        call(function, _encoded(name), secret, _encoded(self._config))


class Client:
    """The server calls of one client configuration file (INI)."""

    def __init__(self, config: PathLike) -> None:
        self.config = os.fspath(config)
        self._config = _encoded(self.config)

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
        if not isinstance(data, (str, os.PathLike)):
            return self._sign_bytes(data, guid, mechanism, hash_algorithm, file_name or "data",
                                    file_size)
        source = _Input(os.fspath(data))
        try:
            name = file_name or source.name
            if source.small:
                return self._sign_bytes(source.whole(), guid, mechanism, hash_algorithm, name,
                                        file_size)
            # Whether the operation takes a hash decides whether the input is
            # ever held whole, and a stream cannot be read twice: ask first.
            if self.sign_operation(guid).get("payload_required") is True:
                return self._sign_bytes(source.whole(), guid, mechanism, hash_algorithm, name,
                                        file_size)
            digest, size = source.digest(hash_algorithm or "SHA256")
            return self.sign_digest(digest, guid=guid, hash_algorithm=hash_algorithm or "SHA256",
                                    mechanism=mechanism, file_name=name,
                                    file_size=size if file_size is None else file_size)
        finally:
            source.close()

    def _sign_bytes(self, data: Any, guid: str, mechanism: Optional[str],
                    hash_algorithm: Optional[str], name: str,
                    file_size: Optional[int]) -> SignResult:
        with _signable_bytes(data) as (address, length), Output() as output:
            status = call(
                "zarn_sign_binary",
                self._config,
                _encoded(guid),
                _encoded(mechanism),
                _encoded(hash_algorithm),
                address,
                length,
                output.out,
                _encoded(name),
                length if file_size is None else file_size,
            )
            return _sign_result(status, output)

    def sign_operation(self, guid: str) -> Dict[str, Any]:
        """The sign operation `guid`: "name", "guid", "payload_required", "hashing_algorithm"."""
        with Output() as output:
            call("zarn_fetch_sign_operation", self._config, _encoded(guid), output.out)
            document = _document(output)
        return document if isinstance(document, dict) else {}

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
        """Signs under the sign operation that SPID, Key ID and Content ID identify.

        A path is read whole: the library identifies the operation itself here.
        """
        name = "data"
        if isinstance(data, (str, os.PathLike)):
            source = _Input(os.fspath(data))
            try:
                name, data = source.name, source.whole()
            finally:
                source.close()
        with _signable_bytes(data) as (address, length), Output() as output:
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
