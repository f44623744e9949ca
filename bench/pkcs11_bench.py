"""pkcs11_bench: what the PKCS#11 module adds to a signature.

Times COUNT signatures through libzarn-pkcs11.so with PyKCS11 (C_SignInit and
C_Sign with CKM_SHA256_RSA_PKCS, in one process, one session) against COUNT
direct zarn_sign_digest calls of the same library in the same process, both
against a private zarn-devserver, in alternating rounds. Prints the median
time of each and their ratio, PASS when the module takes at most 1.2 times
as long as the direct calls.

Usage: /usr/bin/python3 bench/pkcs11_bench.py [--build DIR] [--count N] [--rounds R]
(Debian's interpreter: PyKCS11 is python3-pykcs11). Exit status 0 on PASS,
1 on MISS, 2 when the run could not be made.
"""

import argparse
import ctypes
import hashlib
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TARGET_RATIO = 1.2
GUID = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01"  # fw-release-sha256 of the stand-in server
SPID, KEY_ID = "5A1D0001", 1


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = Path(__file__).resolve().parent.parent
    parser.add_argument("--build", type=Path, default=root / "build")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    return parser.parse_args()


def own_interpreter():
    """TEMPORARY, while the library writes its logs and moves the working
    directory beside the executable: run from a copy of the interpreter in a
    directory of the run's own, never from /usr/bin."""
    if os.environ.get("ZARN_BENCH_WORK"):
        return Path(os.environ["ZARN_BENCH_WORK"])
    work = Path(tempfile.mkdtemp(prefix="zarn-pkcs11-bench."))
    copy = work / "python3"
    shutil.copy2(sys.executable, copy)
    os.environ["ZARN_BENCH_WORK"] = str(work)
    os.execv(str(copy), [str(copy), str(Path(__file__).resolve())] + sys.argv[1:])
    raise SystemExit(2)


def start_server(binary, work):
    read_end, write_end = os.pipe()
    log = open(work / "devserver.log", "wb")
    process = subprocess.Popen(
        [str(binary), "--dir", str(work / "server"), "--ready-fd", str(write_end),
         "--exit-with-parent"],
        pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as ready_pipe:
        readable, _, _ = select.select([ready_pipe], [], [], 120)
        line = ready_pipe.readline().strip() if readable else ""
    if not line:
        process.kill()
        raise SystemExit("pkcs11_bench: zarn-devserver did not become ready")
    return process, json.loads(Path(line).read_text())


def library(path):
    lib = ctypes.CDLL(str(path))
    lib.zarn_sign_digest.argtypes = [
        ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
        ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p, ctypes.c_uint64,
        ctypes.POINTER(ctypes.c_int)]
    lib.zarn_free.argtypes = [ctypes.c_void_p]
    lib.zarn_last_error.restype = ctypes.c_char_p
    return lib


def check(status, code, lib, what):
    if status != 0:
        raise SystemExit(f"pkcs11_bench: {what} gave status {status}, code 0x{code.value & 0xFFFFFFFF:08X}: "
                         f"{lib.zarn_last_error().decode()}")


def log_in(lib, config):
    code = ctypes.c_int()
    check(lib.zarn_add_account(b"builder", ctypes.byref(code)), code, lib, "zarn_add_account")
    check(lib.zarn_set_default_account(b"builder", ctypes.byref(code)), code, lib,
          "zarn_set_default_account")
    check(lib.zarn_authenticate(b"builder", b"builder-pass", config, ctypes.byref(code)), code, lib,
          "zarn_authenticate")


def direct(lib, config, payloads):
    code = ctypes.c_int()
    result = ctypes.c_void_p()
    start = time.perf_counter()
    for data in payloads:
        digest = hashlib.sha256(data).digest()
        status = lib.zarn_sign_digest(config, GUID.encode(), b"RSA_PKCS", b"SHA256", digest,
                                      len(digest), ctypes.byref(result), b"bench.bin", len(data),
                                      ctypes.byref(code))
        check(status, code, lib, "zarn_sign_digest")
        lib.zarn_free(result)
    return time.perf_counter() - start


def through_module(PyKCS11, session, key, payloads):
    mechanism = PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS, None)
    start = time.perf_counter()
    for data in payloads:
        session.sign(key, data, mechanism)
    return time.perf_counter() - start


def main():
    options = arguments()
    work = own_interpreter()
    build = options.build.resolve()
    paths = {"library": build / "libzarn.so", "module": build / "pkcs11" / "libzarn-pkcs11.so",
             "devserver": build / "devserver" / "zarn-devserver"}
    for name, path in paths.items():
        if not path.exists():
            raise SystemExit(f"pkcs11_bench: no {name} at {path} (build first, or --build DIR)")
    try:
        import PyKCS11
    except ImportError:
        raise SystemExit("pkcs11_bench: PyKCS11 is missing (python3-pykcs11, for /usr/bin/python3)")

    (work / "home").mkdir(exist_ok=True)
    os.environ.update(HOME=str(work / "home"), ZARN_CREDENTIAL_STORE="file",
                      ZARN_LOG_DIR=str(work / "logs"), ZARN_PKCS11_LOG=str(work / "module.log"))
    os.chdir(work)
    server, ready = start_server(paths["devserver"], work)
    try:
        config = ready["config"].encode()
        lib = library(paths["library"])
        log_in(lib, config)
        module_config = work / "module.ini"
        module_config.write_text(f"CLIENT_CONFIG = {ready['config']}\n\n[bench]\nGUID = {GUID}\n"
                                 f"SPID = {SPID}\nKEY_ID = {KEY_ID}\n")
        os.environ["ZARN_PKCS11_CONFIG"] = str(module_config)
        pkcs11 = PyKCS11.PyKCS11Lib()
        pkcs11.load(str(paths["module"]))
        session = pkcs11.openSession(pkcs11.getSlotList(tokenPresent=True)[0])
        key = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY),
                                   (PyKCS11.CKA_LABEL, "bench")])[0]

        payloads = [os.urandom(1024) for _ in range(options.count)]
        direct(lib, config, payloads[:5])  # the first calls of each way pay for loading
        through_module(PyKCS11, session, key, payloads[:5])
        direct_times, module_times = [], []
        for _ in range(options.rounds):
            direct_times.append(direct(lib, config, payloads))
            module_times.append(through_module(PyKCS11, session, key, payloads))
    finally:
        server.terminate()
        server.wait(timeout=30)

    direct_median = statistics.median(direct_times)
    module_median = statistics.median(module_times)
    ratio = module_median / direct_median
    verdict = "PASS" if ratio <= TARGET_RATIO else "MISS"
    print(f"{options.count} signatures, median of {options.rounds} rounds")
    print(f"  zarn_sign_digest, direct      {direct_median * 1000:9.1f} ms"
          f"  ({direct_median / options.count * 1000:.2f} ms each)")
    print(f"  PKCS#11 module via PyKCS11    {module_median * 1000:9.1f} ms"
          f"  ({module_median / options.count * 1000:.2f} ms each)")
    print(f"  ratio {ratio:.3f} (target <= {TARGET_RATIO})  {verdict}")
    shutil.rmtree(work, ignore_errors=True)
    return 0 if verdict == "PASS" else 1


if __name__ == "__main__":
    sys.exit(main())
