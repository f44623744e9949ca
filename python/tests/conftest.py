"""The stand-in server and a home directory of their own for the tests.

The tests drive the installed package against libzarn.so.0 (ZARN_LIBRARY)
and a zarn-devserver (ZARN_DEVSERVER, else the one on PATH) started once for
the session in a fresh directory; each test gets a fresh home directory, so
accounts never leak from one test into another.
"""

from __future__ import annotations

import base64
import json
import os
import select
import shutil
import subprocess
import urllib.request
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Dict, Iterator, List

import pytest

import zarn

BUILDER = "builder"
BUILDER_PASSWORD = "builder-pass"
ALICE = "alice"
ALICE_PASSWORD = "alice-pass"

READY_TIMEOUT_SECONDS = 120


@dataclass
class DevServer:
    ready: Dict[str, Any]
    process: "subprocess.Popen[bytes]"

    @property
    def config(self) -> str:
        return str(self.ready["config"])

    @property
    def data(self) -> Dict[str, Any]:
        return json.loads(Path(self.ready["data"]).read_text())

    def operation(self, name: str) -> Dict[str, Any]:
        for operation in self.data["sign_operations"]:
            if operation["name"] == name:
                return operation
        raise KeyError(name)

    def project(self, guid: str) -> Dict[str, Any]:
        for project in self.data["projects"]:
            if project["guid"] == guid:
                return project
        raise KeyError(guid)

    def _control(self, method: str, path: str, body: Any = None) -> Any:
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            self.ready["control_url"].rstrip("/") + path, data=data, method=method,
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            text = reply.read()
        return json.loads(text) if text else None

    def requests(self) -> List[Dict[str, Any]]:
        """What the server received, bodies decoded."""
        recorded = self._control("GET", "/requests")["requests"]
        for entry in recorded:
            entry["body"] = base64.b64decode(entry.get("body") or "")
        return recorded

    def sign_posts(self) -> List[Dict[str, Any]]:
        return [r for r in self.requests() if r["method"] == "POST" and r["listener"] == "signing"]

    def clear_requests(self) -> None:
        self._control("DELETE", "/requests")

    def add_fault(self, fault: Dict[str, Any]) -> None:
        self._control("POST", "/faults", fault)

    def clear_faults(self) -> None:
        self._control("DELETE", "/faults")


@pytest.fixture(scope="session")
def devserver(tmp_path_factory: pytest.TempPathFactory) -> Iterator[DevServer]:
    binary = os.environ.get("ZARN_DEVSERVER") or shutil.which("zarn-devserver")
    if not binary:
        pytest.fail("no zarn-devserver: set ZARN_DEVSERVER or put it on PATH")
    base = tmp_path_factory.mktemp("devserver")
    log = open(base / "devserver.log", "wb")
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        [binary, "--dir", str(base / "server"), "--ready-fd", str(write_end), "--exit-with-parent"],
        pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    os.close(write_end)
    # The server writes the path of its ready.json to the pipe once it listens.
    with os.fdopen(read_end) as ready_pipe:
        readable, _, _ = select.select([ready_pipe], [], [], READY_TIMEOUT_SECONDS)
        line = ready_pipe.readline().strip() if readable else ""
    if not line:
        process.kill()
        process.wait()
        pytest.fail("zarn-devserver did not become ready:\n" + (base / "devserver.log").read_text())
    server = DevServer(json.loads(Path(line).read_text()), process)
    try:
        yield server
    finally:
        process.terminate()
        process.wait(timeout=30)
        log.close()


@pytest.fixture(autouse=True)
def home(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """A fresh home (the account container lives there), the file credential store, and
    requests that end within 20 s when the server does not answer."""
    directory = tmp_path / "home"
    directory.mkdir()
    monkeypatch.setenv("HOME", str(directory))
    monkeypatch.setenv("ZARN_CREDENTIAL_STORE", "file")
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    monkeypatch.setenv("ZARN_LOG_DIR", str(tmp_path / "logs"))
    monkeypatch.setenv("ZARN_REQUEST_TIMEOUT_MS", "20000")
    return directory


@pytest.fixture
def client(devserver: DevServer) -> zarn.Client:
    """A client whose default account, builder, is logged in; the server's record starts after it."""
    signed_in = zarn.Client(devserver.config)
    signed_in.accounts.add(BUILDER)
    signed_in.accounts.set_default(BUILDER)
    signed_in.accounts.login(BUILDER, BUILDER_PASSWORD)
    devserver.clear_requests()
    devserver.clear_faults()
    return signed_in


def openssl_verifies(tmp_path: Path, der: bytes, digest_name: str, data: bytes,
                     signature: bytes) -> bool:
    """PKCS#1 v1.5 verification by the openssl command, independent of the library."""
    (tmp_path / "key.der").write_bytes(der)
    (tmp_path / "data.bin").write_bytes(data)
    (tmp_path / "signature.bin").write_bytes(signature)
    subprocess.run(["openssl", "rsa", "-RSAPublicKey_in", "-inform", "DER", "-in",
                    str(tmp_path / "key.der"), "-pubout", "-out", str(tmp_path / "key.pem")],
                   check=True, capture_output=True)
    checked = subprocess.run(["openssl", "dgst", "-" + digest_name.lower(), "-verify",
                              str(tmp_path / "key.pem"), "-signature",
                              str(tmp_path / "signature.bin"), str(tmp_path / "data.bin")],
                             capture_output=True)
    return checked.returncode == 0 and b"Verified OK" in checked.stdout
