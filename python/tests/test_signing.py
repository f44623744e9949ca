"""Signing through the package: bytes, files and buffers, digests, pending requests, KVB."""

from __future__ import annotations

import base64
import hashlib
import json
from pathlib import Path

import pytest

import zarn
from conftest import DevServer, openssl_verifies

IMAGE = b"\x7fELF\x02\x01\x01\x00release 2.4.1\x00\xff\xfe" + bytes(range(256)) * 4


def posted_input(devserver: DevServer) -> dict:
    posts = devserver.sign_posts()
    assert len(posts) == 1
    return json.loads(posts[0]["body"])


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview], ids=["bytes", "bytearray", "memoryview"])
def test_sign_sends_only_the_hash_and_the_signature_verifies(client, devserver, tmp_path, wrap):
    operation = devserver.operation("fw-release-sha256")

    result = client.sign(wrap(IMAGE), guid=operation["guid"], file_name="fw.bin")

    assert not result.pending
    assert result.status == "resolved"
    body = posted_input(devserver)
    assert body["input"]["hash"] == base64.b64encode(hashlib.sha256(IMAGE).digest()).decode()
    assert "payload" not in body["input"]
    assert body["meta"]["data_size"] == len(IMAGE)
    assert body["meta"]["file_name"] == "fw.bin"
    assert openssl_verifies(tmp_path, result.public_key_der, "SHA256", IMAGE, result.signature)


def test_sign_a_file_by_its_path(client, devserver, tmp_path: Path):
    path = tmp_path / "app.bin"
    path.write_bytes(IMAGE * 3)
    operation = devserver.operation("fw-release-sha512")

    result = client.sign(path, guid=operation["guid"], hash_algorithm="SHA512")

    body = posted_input(devserver)
    assert body["input"]["hash_type"] == "SHA512"
    assert body["meta"]["file_name"] == "app.bin"
    assert body["meta"]["file_size"] == str(len(IMAGE) * 3)
    assert openssl_verifies(tmp_path, result.public_key_der, "SHA512", IMAGE * 3, result.signature)


def test_sign_an_empty_file(client, devserver, tmp_path: Path):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"")
    result = client.sign(str(path), guid=devserver.operation("fw-release-sha256")["guid"])
    assert openssl_verifies(tmp_path, result.public_key_der, "SHA256", b"", result.signature)


def test_payload_operation_gets_the_data(client, devserver, tmp_path):
    result = client.sign(IMAGE, guid=devserver.operation("fw-payload")["guid"])
    body = posted_input(devserver)
    assert base64.b64decode(body["input"]["payload"]) == IMAGE
    assert openssl_verifies(tmp_path, result.public_key_der, "SHA256", IMAGE, result.signature)


@pytest.mark.parametrize("name,algorithm", [("fw-release-sha256", "SHA256"),
                                            ("fw-release-sha384", "SHA384")])
def test_sign_digest_signs_what_the_caller_hashed(client, devserver, tmp_path, name, algorithm):
    digest = hashlib.new(algorithm.lower(), IMAGE).digest()

    result = client.sign_digest(digest, guid=devserver.operation(name)["guid"],
                                hash_algorithm=algorithm, file_name="image.bin", file_size=len(IMAGE))

    body = posted_input(devserver)
    assert base64.b64decode(body["input"]["hash"]) == digest
    assert body["input"]["hash_type"] == algorithm
    assert openssl_verifies(tmp_path, result.public_key_der, algorithm, IMAGE, result.signature)


def test_sign_digest_is_refused_by_a_payload_operation_before_posting(client, devserver):
    with pytest.raises(zarn.ZarnError) as refused:
        client.sign_digest(hashlib.sha256(IMAGE).digest(), guid=devserver.operation("fw-payload")["guid"])
    assert refused.value.code == 0x00010002
    assert "requires the payload" in refused.value.last_error
    assert devserver.sign_posts() == []


def test_digest_of_the_wrong_length_never_leaves_the_host(client, devserver):
    with pytest.raises(zarn.ZarnError) as refused:
        client.sign_digest(hashlib.sha256(IMAGE).digest(), guid=devserver.operation("fw-release-sha384")["guid"],
                           hash_algorithm="SHA384")
    assert refused.value.code == 0x00010002
    assert refused.value.last_error == 'A "SHA384" digest has 48 bytes, not 32'
    assert devserver.requests() == []


def test_pending_request_is_completed_by_asking_again(client, devserver, tmp_path):
    operation = devserver.operation("fw-async")
    pending = client.sign(IMAGE, guid=operation["guid"])
    assert pending.pending and pending.signature is None
    assert pending.request_id

    result = pending
    for _ in range(operation["pending_polls"] + 1):
        result = client.request(pending.request_id)
        if not result.pending:
            break
    assert result.status == "resolved"
    assert openssl_verifies(tmp_path, result.public_key_der, "SHA256", IMAGE, result.signature)


def test_kvb_sign_and_the_public_key_of_its_key_id(client, devserver, tmp_path):
    operation = devserver.operation("fw-release-sha256")
    spid = devserver.project(operation["project"])["spid"]

    result = client.kvb_sign(IMAGE, spid=spid, key_id=operation["key_id"],
                             content_id=operation["content_id"])
    der = client.public_key(spid=spid, key_id=operation["key_id"])
    pem = client.public_key(spid=spid, key_id=operation["key_id"], format="pem")

    assert result.request["sign_operation_guid"] == operation["guid"]
    assert der == result.public_key_der
    assert pem.startswith(b"-----BEGIN PUBLIC KEY-----")
    assert openssl_verifies(tmp_path, der, "SHA256", IMAGE, result.signature)
