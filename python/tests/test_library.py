"""The package's contract with the library: queries, errors, outputs released, threads."""

from __future__ import annotations

import importlib.metadata
import os
import subprocess
import sys
import threading

import pytest

import zarn
from zarn import _library

UNKNOWN_GUID = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3dffff"


def test_queries_return_the_parsed_documents(client, devserver):
    assert client.identity()
    permissions = client.permissions()
    kvb = client.permissions(kvb=True)
    assert permissions and kvb and permissions != kvb
    client.sign(b"listed", guid=devserver.operation("fw-async")["guid"])
    assert "pending" in str(client.requests("status", "pending"))


def test_failure_carries_status_code_message_and_cause(client):
    with pytest.raises(zarn.ZarnError) as failed:
        client.sign(b"data", guid=UNKNOWN_GUID)
    error = failed.value
    assert error.status == 1
    assert error.function == "zarn_sign_binary"
    assert error.message == zarn.code_message(error.code)
    assert "server message: Unknown sign operation" in error.last_error
    assert error.last_error in str(error)
    assert error.kind == zarn.ZarnError.KIND_REFUSED
    assert not error.transient


def test_the_kind_tells_an_outage_from_a_refusal(client, devserver, monkeypatch):
    monkeypatch.setenv("ZARN_RETRY_ATTEMPTS", "2")
    monkeypatch.setenv("ZARN_RETRY_DELAY_MS", "10")
    devserver.add_fault({"kind": "status", "status": 503, "listener": "signing", "always": True})
    with pytest.raises(zarn.ZarnError) as failed:
        client.identity()
    assert failed.value.kind == zarn.ZarnError.KIND_TRANSIENT
    assert failed.value.transient
    assert failed.value.code == 0x00030000
    assert len([r for r in devserver.requests() if r["listener"] == "signing"]) == 2


def test_every_output_is_released_with_zarn_free(client, devserver, monkeypatch):
    library = _library.library()
    real_free = library.zarn_free
    released = []

    def counting_free(pointer):
        released.append(pointer.value)
        real_free(pointer)

    monkeypatch.setattr(library, "zarn_free", counting_free)
    client.identity()
    client.sign(b"data", guid=devserver.operation("fw-release-sha256")["guid"])
    client.accounts.list()
    with pytest.raises(zarn.ZarnError):
        client.sign(b"data", guid=UNKNOWN_GUID)  # hands out nothing
    assert len(released) == 3
    assert all(released)


def test_version_is_the_packages():
    assert zarn.version() == importlib.metadata.version("zarn")


def test_a_missing_library_is_named(tmp_path):
    environment = dict(os.environ, ZARN_LIBRARY=str(tmp_path / "libzarn-missing.so"))
    run = subprocess.run([sys.executable, "-c", "import zarn; zarn.version()"],
                         env=environment, capture_output=True, text=True)
    assert run.returncode != 0
    assert "ZARN_LIBRARY" in run.stderr


def test_threads_each_get_their_own_outcome(client, devserver):
    guid = devserver.operation("fw-release-sha256")["guid"]
    outcomes = {}

    def work(index: int) -> None:
        try:
            for _ in range(3):
                client.sign(b"thread %d" % index, guid=UNKNOWN_GUID if index % 2 else guid)
            outcomes[index] = "signed"
        except zarn.ZarnError as error:
            outcomes[index] = error.last_error

    threads = [threading.Thread(target=work, args=(index,)) for index in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert outcomes[0] == outcomes[2] == "signed"
    assert "Unknown sign operation" in outcomes[1]
    assert "Unknown sign operation" in outcomes[3]
