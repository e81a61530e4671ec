"""What the module's tests share: the vudu command line they compare with, the fixtures, wine's DLLs."""

import glob
import json
import os
import subprocess

import pytest

SOURCE_DIR = os.environ.get("VUDU_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CLI = os.environ.get("VUDU_CLI", os.path.join(SOURCE_DIR, "build", "cli", "vudu"))
WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"

FIXTURES = [os.path.join(SOURCE_DIR, name) for name in (
    "tests/fixtures/obfuscated32.exe", "tests/fixtures/obfuscated64.exe", "samples/obfuscated_sample.exe")]


def wine_dlls(names):
    """The named wine64 DLLs, or a skip when wine64 is not installed."""
    paths = [os.path.join(WINE_DLLS, name) for name in names]
    if not all(os.path.exists(p) for p in paths):
        pytest.skip("wine64's DLLs are not installed (tools/install-deps.sh corpus)")
    return paths


def all_wine_files():
    return sorted(p for p in glob.glob(os.path.join(WINE_DLLS, "*")) if os.path.isfile(p))


def cli(*args, stdin=None):
    return subprocess.run([CLI, *args], input=stdin, capture_output=True, text=True, check=False)


def cli_json_lines(*args, stdin=None):
    """The JSON objects `vudu ... --json` prints, and its standard error."""
    run = cli(*args, "--json", stdin=stdin)
    return [json.loads(line) for line in run.stdout.splitlines()], run.stderr


def cli_walk_objects(path, at=None, isa=None, count=None):
    """The rows and the last object (status, end, start, isa) of `vudu walk --json`."""
    args = [path] + ([f"--at={at}"] if at is not None else []) + ([f"--isa={isa}"] if isa is not None else [])
    args += [f"--count={count}"] if count is not None else []
    objects, _ = cli_json_lines("walk", *args)
    assert objects and "status" in objects[-1], f"vudu walk printed no status for {path}"
    return objects[:-1], objects[-1]


def cli_walk(path, at=None, isa=None):
    """The rows and the status of `vudu walk --json`."""
    rows, last = cli_walk_objects(path, at, isa)
    return rows, last["status"]


def cli_fields(module_rows, cli_rows):
    """The module's rows cut to the fields the command line prints, to compare with its rows."""
    keys = list(cli_rows[0]) if cli_rows else []
    return [{key: row.get(key) for key in keys} for row in module_rows]
