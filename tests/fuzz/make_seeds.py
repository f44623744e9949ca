#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

    python3 tests/fuzz/make_seeds.py [--seal build-fuzz/tests/fuzz/zarn_seal_seed]

The seeds are in the tree; run this again only to change them. The sign and
public key seeds carry a fresh RSA key and a genuine signature (made with the
openssl command), so that the fuzzer starts from replies the library accepts.
--seal also writes the sealed account containers of container_bytes (the
tool seals with the fuzz home's fixed key).
"""
import argparse
import base64
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
DATA = b"fuzz data to sign\n"  # what fuzz_sign_reply signs
GUID = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01"


def put(target, name, content):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(content, str):
        content = content.encode()
    with open(os.path.join(folder, name), "wb") as out:
        out.write(content)


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def b64(data):
    return base64.b64encode(data).decode()


def rsa_key(tmp, bits=2048):
    key = os.path.join(tmp, "key%d.pem" % bits)
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                    "rsa_keygen_bits:%d" % bits, "-out", key], check=True, capture_output=True)
    text = subprocess.run(["openssl", "pkey", "-in", key, "-noout", "-text"], check=True,
                          capture_output=True, text=True).stdout
    modulus = "".join(
        text.split("modulus:")[1].split("publicExponent")[0].split()).replace(":", "")
    exponent = int(text.split("publicExponent:")[1].split()[0])
    return key, bytes.fromhex(modulus).lstrip(b"\0"), exponent.to_bytes(3, "big")


def sign(tmp, key, pss):
    data = os.path.join(tmp, "data")
    with open(data, "wb") as out:
        out.write(DATA)
    options = ["-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"] if pss else []
    return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key] + options + [data],
                          check=True, capture_output=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seal", help="zarn_seal_seed of a ZARN_FUZZ build")
    arguments = parser.parse_args()

    put("ini_config", "plain", "SIGNING_SERVER_URL=https://s.example/api/\nAUTH_SERVER_URL="
        "https://a.example/\nAUTH_API_VER=v2\nSERVER_CERT=ca.pem\nORIGIN=https://o.example\n"
        "LOG_LEVEL=DEBUG\nACCOUNT_NAME=j\\xf6rg\nWEB_API_DEF=webapi.json\n")
    put("ini_config", "syntax", "\xef\xbb\xbf; comment\n[General]\nSIGNING_SERVER_URL=\"https://s"
        ".example/a b\"\nAUTH_SERVER_URL=https://a.example/\\\n  x\nAUTH_API_VER=v\\x32\n"
        "SERVER_CERT=\\101\nORIGIN=\"a\\r\\nb\"\nK%41=1\n[other]\nX=y\n")
    put("ini_config", "typed", "SIGNING_SERVER_URL=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
        "AUTH_SERVER_URL=a, b\nAUTH_API_VER=@@v\nSERVER_CERT=@ByteArray(x)\n")

    definition = {"q_path": {"P1": "signops", "P2": "users", "P3": "projects", "P4": "requests",
                             "P5": "token", "P6": "keys", "P7": "oauth"},
                  "q_key": {"K1": "action", "K2": "tags", "K3": "project", "K5": "view",
                            "K6": "proj"},
                  "q_val": {"V1": "sign", "V2": "perms", "V3": "SPID", "V4": "CID", "V5": "KID",
                            "V7": "search", "V8": "pubkey", "V9": "generic"}}
    put("web_api_definition", "complete", json.dumps(definition, indent=2))
    put("web_api_definition", "odd", compact({"q_path": {"P2": "../..//x?y#z", "P6": ".",
                                                         "P3": ["a"]}, "q_key": [],
                                              "q_val": {"V8": "%26&=+"}}))
    put("web_api_definition", "empty", "")

    account = {"username": "fuzzer", "default": True, "created": "2024-01-01T10:00:00",
               "last_edit": "2024-01-01T10:00:00",
               "pw_properties": {"is_persisted": True, "type": "winapi",
                                 "value": "Dorvo_ZARN_fuzzer", "store": "file"},
               "auth": {"access_token": "tok-1", "token_type": "Bearer"}}
    other = {"username": "plain", "default": False, "created": "2024-01-01T10:00:00",
             "last_edit": None, "pw_properties": {"is_persisted": True, "type": "plain",
                                                  "value": "pw"}, "auth": None}
    containers = {
        "two_accounts": json.dumps({"zarn_accounts": [account, other]}, indent=4),
        "old_whole_reply": compact({"zarn_accounts": [dict(account, auth={
            "access_token": "tok-old", "token_type": "Bearer", "refresh_token": "r",
            "expires_in": 3600, "x": [[1, {"a": None}]]})]}),
        "damaged": compact({"zarn_accounts": [{"default": True}, 7, {"username": ""}]}),
        "duplicate_keys": '{"zarn_accounts":[{"username":"fuzzer","auth":{"a":1},"auth":{'
                          '"access_token":"t","token_type":"Bearer"}}]}',
    }
    for name, text in containers.items():
        put("container_json", name, text)
    put("secret_store", "one", compact({"credentials": {"Dorvo_ZARN_fuzzer": {
        "user": "fuzzer", "comment": "An ZARN Client", "secret": b64(b"pw\0")}}}))
    put("secret_store", "odd", compact({"credentials": {"Dorvo_ZARN_fuzzer": {"secret": 5},
                                                        "x": []}}))
    if arguments.seal:
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in containers.items():
                plain = os.path.join(tmp, name)
                with open(plain, "w") as out:
                    out.write(text)
                folder = os.path.join(CORPUS, "container_bytes")
                os.makedirs(folder, exist_ok=True)
                subprocess.run([arguments.seal, plain, os.path.join(folder, name)], check=True)
    put("container_bytes", "too_short", b"\x01\x02\x03")

    put("token_reply", "plain", compact({"access_token": "eyJhbGciOi.eyJzdWIiOi.c2ln",
                                         "token_type": "Bearer", "expires_in": 3600}))
    put("token_reply", "escaped_name", '{"\\u0061ccess_token":"SECRET-escaped-1234",'
        '"token_type":"Bearer","refresh_token":"SECRET-refresh-1234"}')
    put("token_reply", "object_value", compact({"access_token": {"kid": "k1", "value":
                                                                 "SECRET-object-1234"},
                                                "token_type": "Bearer"}))
    put("token_reply", "bare_array", compact(["SECRET-array-12345678"]))
    put("token_reply", "crlf", compact({"access_token": "abc\r\nX-Injected: yes",
                                        "token_type": "Bearer"}))
    put("token_reply", "error", b"\0" + compact({"message": "refused SECRET-message-1234"})
        .encode())

    with tempfile.TemporaryDirectory() as tmp:
        key, modulus, exponent = rsa_key(tmp)
        for flow, pss in ((b"\0", False), (b"\1", True)):
            signature = sign(tmp, key, pss)
            resolved = {"id": GUID, "status": "resolved", "signature": b64(signature),
                        "modulus": b64(modulus), "exponent": b64(exponent)}
            put("sign_reply", "resolved_%s" % ("pss" if pss else "pkcs1"),
                flow + compact({"sign_request": resolved}).encode())
            put("sign_reply", "bare_%s" % ("pss" if pss else "pkcs1"),
                flow + compact(resolved).encode())
        put("sign_reply", "pending", b"\0" + compact({"sign_request": {"id": GUID,
                                                                       "status": "pending"}})
            .encode())
        put("sign_reply", "by_id", b"\2" + compact({"sign_request": resolved}).encode())
        put("sign_reply", "failed", b"\0" + compact({"sign_request": {"status": "failed",
                                                                      "message": "no"}}).encode())
        weak = dict(resolved, exponent=b64(b"\x01"))
        put("sign_reply", "exponent_one", b"\0" + compact({"sign_request": weak}).encode())

        key_reply = {"found": True, "message": "Public key found", "modulus": b64(modulus),
                     "exponent": b64(exponent)}
        for flow, name in ((b"\0", "pem"), (b"\1", "der"), (b"\2", "json")):
            put("public_key", name, flow + compact(key_reply).encode())
        put("public_key", "url_safe", b"\1" + compact(dict(
            key_reply, modulus=base64.urlsafe_b64encode(modulus).decode())).encode())
        put("public_key", "numbers", b"\3" + len(modulus).to_bytes(2, "big") + modulus + exponent)

    put("kvb_permissions", "two_projects", compact({"count": 2, "projects": [
        {"name": "Firmware", "guid": "p-1", "tags": {"spid": "5A1D0001"}, "sign_operations": [
            {"name": "fw", "guid": "s-1", "permissions": ["signers"],
             "tags": {"key_id": "1", "content_id": "c0de01"}},
            {"name": "view", "guid": "s-2", "permissions": ["viewers"], "tags": {}}]},
        {"name": "Desktop", "guid": "p-2", "sign_operations": []}]}))
    put("kvb_permissions", "odd", compact({"count": 1, "projects": [{"name": {"a": 1},
        "sign_operations": [{"permissions": ["signers"], "tags": {"key_id": "x",
                                                                  "content_id": 5}}]}]}))

    for name, text in (("true", "true"), ("object", '{"is_generic":true}'),
                       ("array", "[true]"), ("false", '{"generic":false,"active":true}'),
                       ("word", "trueman")):
        put("generic_reply", name, text)

    for name, text in (
            ("escaped", '{"\\u0061ccess_token":"secret-value-1","n":1}'),
            ("object", '{"access_token":{"kid":"k1","value":"secret-value-2"}}'),
            ("nested", '[{"a":[{"ID_TOKEN":"secret-value-3"}]},{"refresh_token":[1,2]}]'),
            ("duplicate", '{"access_token":"secret-value-4","access_token":"x"}'),
            ("message", '{"message":"{\\"access_token\\":\\"secret-value-5\\"}"}'),
            ("layout", '{ "access_token" :\n "secret-value-6" , "n": [1, 2] }')):
        put("token_mask", name, b"\x80" + text.encode())

    put("request_bodies", "form", b"\0grant_type\0client_credentials\0scope\0none\0a%26b\0+ &=")
    put("request_bodies", "payload", b"\1data.bin\0" + bytes(range(256)))
    put("request_bodies", "hash", b"\2n\xc3\xa4me.txt\0" + bytes(range(40)))


if __name__ == "__main__":
    main()
