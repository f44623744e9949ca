#!/usr/bin/env python3
"""`zarn sign -` of a large pipe against `openssl dgst -sha256` of the same pipe.

Both read the same stream (`head -c SIZE /dev/zero`) through a pipe, in the
same run, timed the same way: the whole pipeline's wall time, and the peak
resident memory of its processes (wait4's ru_maxrss, which covers the
largest of them: the reader). zarn signs under a stand-in server's sign
operation that takes a hash, so it hashes the stream as it comes and must
hold no more than a bounded part of it.

Targets: zarn's peak memory at most 64 MiB, its time at most 1.1 x openssl's.
Prints PASS or MISS for each. Usage:

  bench/stdin_bench.py BUILD_DIR [--size-mib 2048] [--rounds 3]
"""

from __future__ import annotations

import argparse
import json
import os
import select
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MEMORY_TARGET_MIB = 64
TIME_TARGET_RATIO = 1.1


def run_pipeline(command: str, env: dict) -> tuple:
    """(seconds, peak resident MiB) of `bash -c command`; fails loudly on a non-zero exit."""
    started = time.monotonic()
    process = subprocess.Popen(["bash", "-c", "set -o pipefail; " + command], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"stdin_bench: '{command}' failed ({process.returncode}): {errors}")
    return seconds, usage.ru_maxrss / 1024.0


def start_server(build: Path, base: Path) -> tuple:
    read_end, write_end = os.pipe()
    log = open(base / "devserver.log", "wb")
    server = subprocess.Popen(
        [str(build / "devserver" / "zarn-devserver"), "--dir", str(base / "server"),
         "--ready-fd", str(write_end), "--exit-with-parent"],
        pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        readable, _, _ = select.select([ready], [], [], 120)
        line = ready.readline().strip() if readable else ""
    if not line:
        server.kill()
        sys.exit("stdin_bench: the stand-in server did not start:\n" +
                 (base / "devserver.log").read_text())
    return server, json.loads(Path(line).read_text())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--size-mib", type=int, default=2048)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    build = options.build.resolve()
    zarn = build / "cli" / "zarn"

    with tempfile.TemporaryDirectory(prefix="zarn-stdin-bench.") as work:
        base = Path(work)
        server, ready = start_server(build, base)
        try:
            data = json.loads(Path(ready["data"]).read_text())
            guid = next(op["guid"] for op in data["sign_operations"]
                        if op["name"] == "fw-release-sha256")
            env = dict(os.environ, HOME=str(base / "home"), ZARN_CONFIG=ready["config"],
                       ZARN_CREDENTIAL_STORE="file", ZARN_LOG_DIR=str(base / "logs"))
            (base / "home").mkdir()
            for args, stdin in ((["account", "add", "builder"], b""),
                                (["account", "default", "builder"], b""),
                                (["account", "login", "builder"], b"builder-pass\n")):
                subprocess.run([str(zarn)] + args, input=stdin, env=env, check=True,
                               capture_output=True)

            source = f"head -c {options.size_mib}M /dev/zero"
            sides = {
                "openssl": f"{source} | openssl dgst -sha256",
                "zarn": f"{source} | {shlex.quote(str(zarn))} sign - --guid {guid} --quiet",
            }
            results = {name: [] for name in sides}
            # Alternating rounds, so that a busy moment of a shared machine
            # falls on both sides alike.
            for _ in range(options.rounds):
                for name, command in sides.items():
                    results[name].append(run_pipeline(command, env))
        finally:
            server.terminate()
            server.wait(timeout=30)

    def median(name: str, index: int) -> float:
        return statistics.median(result[index] for result in results[name])

    ratio = median("zarn", 0) / median("openssl", 0)
    memory = max(result[1] for result in results["zarn"])
    print(f"stdin_bench: {options.size_mib} MiB through a pipe, {options.rounds} rounds (median)")
    for name in sides:
        print(f"  {name:8s} {median(name, 0):7.2f} s  peak {max(r[1] for r in results[name]):7.1f} MiB")
    time_ok = ratio <= TIME_TARGET_RATIO
    memory_ok = memory <= MEMORY_TARGET_MIB
    print(f"  time ratio zarn/openssl {ratio:.3f} (target <= {TIME_TARGET_RATIO}): "
          f"{'PASS' if time_ok else 'MISS'}")
    print(f"  zarn peak memory {memory:.1f} MiB (target <= {MEMORY_TARGET_MIB}): "
          f"{'PASS' if memory_ok else 'MISS'}")
    return 0 if time_ok and memory_ok else 1


if __name__ == "__main__":
    sys.exit(main())
