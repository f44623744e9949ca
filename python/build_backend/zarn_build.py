"""The package's own build backend (PEP 517): zarn is pure Python, so a wheel
is a zip of src/zarn with its metadata, and an sdist a tar of the tree.

It needs nothing beyond the standard library, so that `pip install ./python`
works offline in a fresh virtual environment, which has setuptools but not
wheel (setuptools' backend needs wheel to build one).
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "src" / "zarn"

# What goes into an sdist besides the package.
SDIST_FILES = ["pyproject.toml", "README.md", "build_backend/zarn_build.py"]


def _project() -> Dict[str, str]:
    """name, version, description and requires-python from [project]."""
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    section = re.search(r"^\[project\]\s*$(.*?)(?=^\[|\Z)", text, re.S | re.M)
    if section is None:
        raise RuntimeError("pyproject.toml has no [project] table")
    fields = {}
    for key in ("name", "version", "description", "requires-python"):
        match = re.search(r'^%s\s*=\s*"([^"]*)"' % re.escape(key), section.group(1), re.M)
        if match is None:
            raise RuntimeError("pyproject.toml [project] lacks %s" % key)
        fields[key] = match.group(1)
    return fields


def _metadata() -> str:
    project = _project()
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    return (
        "Metadata-Version: 2.1\n"
        "Name: %s\nVersion: %s\nSummary: %s\nRequires-Python: %s\n"
        "Classifier: Programming Language :: Python :: 3\n"
        "Classifier: Operating System :: POSIX :: Linux\n"
        "Classifier: Typing :: Typed\n"
        "Description-Content-Type: text/markdown\n\n%s"
        % (project["name"], project["version"], project["description"],
           project["requires-python"], readme)
    )


def _dist_name() -> Tuple[str, str]:
    project = _project()
    return project["name"].replace("-", "_"), project["version"]


def _package_files() -> List[Path]:
    return sorted(
        path for path in PACKAGE.rglob("*")
        if path.is_file() and "__pycache__" not in path.parts and path.suffix != ".pyc"
    )


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def _dist_info_files() -> Dict[str, bytes]:
    return {
        "METADATA": _metadata().encode("utf-8"),
        "WHEEL": b"Wheel-Version: 1.0\nGenerator: zarn_build\nRoot-Is-Purelib: true\n"
                 b"Tag: py3-none-any\n",
        "top_level.txt": b"zarn\n",
    }


# PEP 517 hooks.

def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[dict] = None) -> str:
    name, version = _dist_name()
    dist_info = "%s-%s.dist-info" % (name, version)
    target = Path(metadata_directory) / dist_info
    target.mkdir(parents=True, exist_ok=True)
    for file_name, data in _dist_info_files().items():
        (target / file_name).write_bytes(data)
    return dist_info


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    name, version = _dist_name()
    wheel_name = "%s-%s-py3-none-any.whl" % (name, version)
    dist_info = "%s-%s.dist-info" % (name, version)
    records = []
    path = Path(wheel_directory) / wheel_name
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as wheel:
        for source in _package_files():
            arcname = "zarn/" + source.relative_to(PACKAGE).as_posix()
            data = source.read_bytes()
            wheel.writestr(arcname, data)
            records.append(_record_line(arcname, data))
        for file_name, data in _dist_info_files().items():
            arcname = "%s/%s" % (dist_info, file_name)
            wheel.writestr(arcname, data)
            records.append(_record_line(arcname, data))
        record_name = "%s/RECORD" % dist_info
        records.append("%s,," % record_name)
        wheel.writestr(record_name, "\n".join(records) + "\n")
    return wheel_name


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    name, version = _dist_name()
    base = "%s-%s" % (name, version)
    path = Path(sdist_directory) / ("%s.tar.gz" % base)
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        members = [ROOT / relative for relative in SDIST_FILES] + _package_files()
        for source in members:
            arcname = "%s/%s" % (base, source.relative_to(ROOT).as_posix())
            sdist.add(str(source), arcname=arcname, recursive=False)
        info = tarfile.TarInfo("%s/PKG-INFO" % base)
        data = _metadata().encode("utf-8")
        info.size = len(data)
        info.mode = 0o644
        sdist.addfile(info, io.BytesIO(data))
    return os.path.basename(path)
