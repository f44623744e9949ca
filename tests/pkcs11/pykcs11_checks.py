"""The module's return codes as PyKCS11 (python3-pykcs11) sees them.

Usage: pykcs11_checks.py CASE OUTPUT_DIR, with ZARN_PKCS11_MODULE naming the
module and ZARN_PKCS11_CONFIG its configuration, whose key "release" signs.
Each case checks the codes itself and leaves the signatures it made as
OUTPUT_DIR/<case>-<n>.sig beside the signed data (<case>-<n>.bin), for the
test to verify with the server's key. Exit status 0 when every check held.
"""

import os
import sys
import threading

import PyKCS11
from PyKCS11 import ckbytelist

# DigestInfo prefixes of the DER form: SEQUENCE { AlgorithmIdentifier, OCTET STRING }.
SHA1_INFO = bytes.fromhex("3021300906052b0e03021a05000414")
SHA256_OID_48_BYTES = bytes.fromhex("3041300d0609608648016503040201050004") + bytes([48])


class Case:
    def __init__(self, lib, slot, out, name):
        self.lib, self.slot, self.out, self.name = lib, slot, out, name
        self.session = lib.openSession(slot)
        self.written = 0

    def key(self, session=None):
        session = session or self.session
        found = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY),
                                     (PyKCS11.CKA_LABEL, "release")])
        expect(len(found) == 1, f"one private key \"release\", found {len(found)}")
        return found[0]

    def sign_init(self, mechanism, session=None):
        session = session or self.session
        return session.lib.C_SignInit(session.session, mechanism.to_native(), self.key(session))

    def sign(self, data, signature, session=None):
        session = session or self.session
        return session.lib.C_Sign(session.session, ckbytelist(data), signature)

    def keep(self, data, signature):
        base = os.path.join(self.out, f"{self.name}-{self.written}")
        self.written += 1
        with open(base + ".bin", "wb") as f:
            f.write(data)
        with open(base + ".sig", "wb") as f:
            f.write(bytes(signature))


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def expect_rv(rv, wanted, what):
    expect(rv == wanted, f"{what}: {PyKCS11.CKR.get(rv, rv)}, not {PyKCS11.CKR.get(wanted, wanted)}")


SHA256_RSA_PKCS = PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS, None)


def size_query(case):
    """A null buffer reports the length and keeps the operation."""
    data = b"size query"
    expect_rv(case.sign_init(SHA256_RSA_PKCS), PyKCS11.CKR_OK, "C_SignInit")
    signature = ckbytelist()
    expect_rv(case.sign(data, signature), PyKCS11.CKR_OK, "C_Sign without a buffer")
    expect(len(signature) == 256, f"reported length {len(signature)}, not 256")
    expect_rv(case.sign(data, signature), PyKCS11.CKR_OK, "C_Sign with the reported length")
    case.keep(data, signature)
    expect_rv(case.sign(data, signature), PyKCS11.CKR_OPERATION_NOT_INITIALIZED,
              "C_Sign after the signature")


def too_small_buffer(case):
    """A short buffer gives CKR_BUFFER_TOO_SMALL and the operation stays active."""
    data = b"too small a buffer"
    expect_rv(case.sign_init(SHA256_RSA_PKCS), PyKCS11.CKR_OK, "C_SignInit")
    expect_rv(case.sign(data, ckbytelist(bytes(255))), PyKCS11.CKR_BUFFER_TOO_SMALL,
              "C_Sign with 255 bytes")
    expect_rv(case.sign_init(SHA256_RSA_PKCS), PyKCS11.CKR_OPERATION_ACTIVE,
              "C_SignInit while the operation is active")
    signature = ckbytelist(bytes(256))
    expect_rv(case.sign(data, signature), PyKCS11.CKR_OK, "C_Sign with 256 bytes")
    case.keep(data, signature)


def mismatched_digest_info(case):
    """RSA_PKCS signs DigestInfos of SHA-256/384/512 only, each with its own length."""
    rsa_pkcs = PyKCS11.Mechanism(PyKCS11.CKM_RSA_PKCS, None)
    for what, data in (("a SHA-256 DigestInfo with 48 bytes", SHA256_OID_48_BYTES + bytes(48)),
                       ("a SHA-1 DigestInfo", SHA1_INFO + bytes(20)),
                       ("a bare SHA-256 digest", bytes(32))):
        expect_rv(case.sign_init(rsa_pkcs), PyKCS11.CKR_OK, "C_SignInit")
        expect_rv(case.sign(data, ckbytelist(bytes(256))), PyKCS11.CKR_DATA_INVALID, what)


def pss_parameters(case):
    """PSS only with SHA-256, MGF1-SHA-256 and a 32-byte salt."""
    for what, params in (("salt of 20", (PyKCS11.CKM_SHA256, PyKCS11.CKG_MGF1_SHA256, 20)),
                         ("SHA-384", (PyKCS11.CKM_SHA384, PyKCS11.CKG_MGF1_SHA384, 48)),
                         ("MGF1-SHA1", (PyKCS11.CKM_SHA256, PyKCS11.CKG_MGF1_SHA1, 32))):
        mechanism = PyKCS11.RSA_PSS_Mechanism(PyKCS11.CKM_RSA_PKCS_PSS, *params)
        expect_rv(case.sign_init(mechanism), PyKCS11.CKR_MECHANISM_PARAM_INVALID, what)


def two_threads(case):
    """Two threads, each with its own session, sign at the same time."""
    start = threading.Barrier(2)
    results = {}

    def run(n):
        session = case.lib.openSession(case.slot)
        data = f"thread {n}".encode()
        start.wait()
        try:
            results[n] = (data, session.sign(case.key(session), data, SHA256_RSA_PKCS))
        except PyKCS11.PyKCS11Error as error:
            results[n] = (data, error)
        session.closeSession()

    threads = [threading.Thread(target=run, args=(n,)) for n in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for n in (0, 1):
        data, signature = results[n]
        expect(not isinstance(signature, Exception), f"thread {n}: {signature}")
        case.keep(data, signature)


CASES = {
    "size-query": size_query,
    "too-small-buffer": too_small_buffer,
    "mismatched-digest-info": mismatched_digest_info,
    "pss-parameters": pss_parameters,
    "two-threads": two_threads,
}


def main():
    name, out = sys.argv[1], sys.argv[2]
    lib = PyKCS11.PyKCS11Lib()
    lib.load(os.environ["ZARN_PKCS11_MODULE"])
    slots = lib.getSlotList(tokenPresent=True)
    expect(len(slots) == 1, f"one slot with a token, found {len(slots)}")
    CASES[name](Case(lib, slots[0], out, name))
    print(f"{name}: ok")


if __name__ == "__main__":
    main()
