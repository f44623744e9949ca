"""What Client.sign reads from a path: pipes, FIFOs, /proc files, empty, huge and changing files."""

from __future__ import annotations

import base64
import json
import os
import subprocess
import threading
from pathlib import Path
from typing import Callable, Iterator, Tuple

import pytest

import zarn

# More than the part of a stream that is read before choosing how to sign it.
LARGE_STREAM = bytes(range(251)) * (9 * 1024 * 1024 // 251 + 1)
SMALL = b"release notes\n" * 10

# 4 GiB + 1 zero bytes, and their SHA-256 as `openssl dgst -sha256` gives it
# for such a sparse file: one pass over 4 GiB in the test (the signing) is
# enough.
HUGE_SIZE = (4 << 30) + 1
HUGE_SHA256 = "fbb82f7b353676bb562eb82157fcf0ea42c36492ca13ee56dbf82c08b6802c5c"


def _public_key(tmp_path: Path, der: bytes, signature: bytes) -> None:
    (tmp_path / "key.der").write_bytes(der)
    (tmp_path / "sig.bin").write_bytes(signature)
    subprocess.run(["openssl", "rsa", "-RSAPublicKey_in", "-inform", "DER", "-in",
                    str(tmp_path / "key.der"), "-pubout", "-out", str(tmp_path / "key.pem")],
                   check=True, capture_output=True)


def verifies_digest(tmp_path: Path, der: bytes, digest: bytes, signature: bytes) -> bool:
    """openssl's PKCS#1 v1.5 verification of a signature over a SHA-256 digest."""
    _public_key(tmp_path, der, signature)
    (tmp_path / "digest.bin").write_bytes(digest)
    checked = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                              str(tmp_path / "key.pem"), "-pkeyopt", "digest:sha256", "-in",
                              str(tmp_path / "digest.bin"), "-sigfile", str(tmp_path / "sig.bin")],
                             capture_output=True, timeout=60)
    return checked.returncode == 0 and b"Verified Successfully" in checked.stdout


def verifies(tmp_path: Path, der: bytes, data_path: Path, signature: bytes) -> bool:
    """openssl's PKCS#1 v1.5 SHA-256 verification over the bytes of data_path."""
    _public_key(tmp_path, der, signature)
    checked = subprocess.run(["openssl", "dgst", "-sha256", "-verify", str(tmp_path / "key.pem"),
                              "-signature", str(tmp_path / "sig.bin"), str(data_path)],
                             capture_output=True, timeout=60)
    return checked.returncode == 0 and b"Verified OK" in checked.stdout


class Writer:
    """Writes bytes into a pipe or FIFO on a thread of its own, bounded in time."""

    def __init__(self, open_for_writing: Callable[[], int], data: bytes) -> None:
        self._error: list = []

        def run() -> None:
            try:
                fd = open_for_writing()
                with os.fdopen(fd, "wb") as out:
                    out.write(data)
            except BrokenPipeError:
                pass
            except OSError as error:  # pragma: no cover - reported by join()
                self._error.append(error)

        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()

    def join(self) -> None:
        self._thread.join(timeout=60)
        assert not self._thread.is_alive(), "the writer never finished"
        assert not self._error, self._error


def pipe_of(data: bytes, tmp_path: Path) -> Iterator[Tuple[str, Writer]]:
    read_end, write_end = os.pipe()
    writer = Writer(lambda: write_end, data)
    try:
        yield f"/dev/fd/{read_end}", writer
    finally:
        os.close(read_end)


def fifo_of(data: bytes, tmp_path: Path) -> Iterator[Tuple[str, Writer]]:
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    writer = Writer(lambda: os.open(fifo, os.O_WRONLY), data)
    yield str(fifo), writer


STREAMS = {"pipe": pipe_of, "fifo": fifo_of}


@pytest.mark.parametrize("kind", sorted(STREAMS))
@pytest.mark.parametrize("operation,data", [("fw-release-sha256", SMALL),
                                            ("fw-release-sha256", LARGE_STREAM),
                                            ("fw-payload", LARGE_STREAM)],
                         ids=["small", "large-hash", "large-payload"])
def test_a_stream_is_signed_over_all_its_bytes(client, devserver, tmp_path, kind, operation, data):
    streams = STREAMS[kind](data, tmp_path)
    path, writer = next(streams)
    try:
        result = client.sign(path, guid=devserver.operation(operation)["guid"])
    finally:
        writer.join()
        streams.close()
    assert result.status == "resolved"
    copy = tmp_path / "copy.bin"
    copy.write_bytes(data)
    assert verifies(tmp_path, result.public_key_der, copy, result.signature)
    body = json.loads(devserver.sign_posts()[0]["body"])
    assert body["meta"]["file_size"] == str(len(data))
    if operation == "fw-payload":
        assert base64.b64decode(body["input"]["payload"]) == data


def test_a_proc_file_is_read_as_a_stream(client, devserver, tmp_path):
    # /proc files report a size of 0 however much they hold.
    data = Path("/proc/version").read_bytes()
    assert data and os.stat("/proc/version").st_size == 0
    result = client.sign("/proc/version", guid=devserver.operation("fw-release-sha256")["guid"])
    copy = tmp_path / "version"
    copy.write_bytes(data)
    assert verifies(tmp_path, result.public_key_der, copy, result.signature)


def test_beyond_four_gib_a_file_is_hashed_as_it_is_read(client, devserver, tmp_path):
    sparse = tmp_path / "sparse.bin"
    with open(sparse, "wb") as out:
        out.truncate(HUGE_SIZE)
    result = client.sign(sparse, guid=devserver.operation("fw-release-sha256")["guid"])
    body = json.loads(devserver.sign_posts()[0]["body"])
    assert "payload" not in body["input"]
    assert body["meta"]["file_size"] == str(HUGE_SIZE)
    assert base64.b64decode(body["input"]["hash"]).hex() == HUGE_SHA256
    assert verifies_digest(tmp_path, result.public_key_der, bytes.fromhex(HUGE_SHA256),
                           result.signature)


@pytest.mark.parametrize("operation", ["fw-release-sha256", "fw-payload"])
def test_a_file_that_shrinks_while_it_is_signed_is_refused(client, devserver, tmp_path,
                                                           monkeypatch, operation):
    path = tmp_path / "image.bin"
    path.write_bytes(b"\x5a" * (3 << 20))
    asked = zarn.Client.sign_operation

    # Between opening the file and reading it, as a build rewriting it would.
    def truncate_then_ask(self, guid):
        os.truncate(path, 1 << 20)
        return asked(self, guid)

    monkeypatch.setattr(zarn.Client, "sign_operation", truncate_then_ask)
    with pytest.raises(zarn.FileChangedError, match="the file changed while it was signed"):
        client.sign(path, guid=devserver.operation(operation)["guid"])
    assert devserver.sign_posts() == []


@pytest.mark.parametrize("call", [
    lambda c: zarn.Accounts().remove("nul-test\x00anything"),
    lambda c: zarn.Accounts().add("nul\x00"),
    lambda c: c.accounts.login("builder", "builder-pass\x00more"),
    lambda c: c.accounts.login("builder", b"builder-pass\x00more"),
    lambda c: zarn.Client("client.ini\x00.other").identity(),
    lambda c: c.sign(b"data", guid="9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\x00"),
], ids=["remove", "add", "password", "password-bytes", "config", "guid"])
def test_a_nul_inside_a_text_is_refused(client, devserver, call):
    zarn.Accounts().add("nul-test")
    with pytest.raises(ValueError, match="NUL"):
        call(client)
    assert "nul-test" in zarn.Accounts().names()
    assert devserver.requests() == []


def test_sign_operation_tells_whether_the_data_itself_is_signed(client, devserver):
    for name, payload in (("fw-release-sha256", False), ("fw-payload", True)):
        operation = client.sign_operation(devserver.operation(name)["guid"])
        assert operation["guid"] == devserver.operation(name)["guid"]
        assert operation["payload_required"] is payload
    assert devserver.sign_posts() == []


@pytest.mark.parametrize("size", [2**63, 2**64 - 1])
def test_a_file_size_takes_the_whole_uint64_range(client, devserver, size):
    client.sign(SMALL, guid=devserver.operation("fw-release-sha256")["guid"], file_size=size)
    body = json.loads(devserver.sign_posts()[0]["body"])
    assert body["meta"]["file_size"] == str(size)
