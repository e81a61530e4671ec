"""The corpus walk end to end: on a scheduler and two workers started here, and on a local cluster, every
file's rows checked against `vudu walk --json`."""

import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import time

import pytest
import conftest

from conftest import FIXTURES, cli_fields, cli_walk, wine_dlls

DLLS = ["kernelbase.dll", "msvcrt.dll", "ntdll.dll", "user32.dll", "advapi32.dll", "gdi32.dll", "comctl32.dll",
        "shell32.dll", "ole32.dll", "ws2_32.dll", "crypt32.dll", "version.dll"]


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """A directory of wine DLLs (one level nested), with a file that is no PE file among them."""
    root = tmp_path_factory.mktemp("corpus")
    (root / "nested").mkdir()
    for k, path in enumerate(wine_dlls(DLLS)):
        shutil.copy(path, root / ("nested" if k % 3 == 0 else "") / os.path.basename(path))
    (root / "notes.txt").write_text("not a PE file\n")
    stray = tmp_path_factory.mktemp("stray") / "stray.bin"
    stray.write_bytes(b"MZ but nothing more")
    return root, stray


def test_a_batch_walks_in_the_instruction_set_it_is_given():
    from vudu.corpus import walk_batch

    path = FIXTURES[1]
    for isa in ("classic", "modern"):
        (line,), errors = walk_batch([(path, False)], 200, "entry", isa)
        rows, last = conftest.cli_walk_objects(path, isa=isa)
        head = json.loads(line)
        assert (errors, {key: head[key] for key in last}) == (0, last)
        assert head["rows"] == rows


def test_a_walk_that_never_leaves_its_loop_says_so():
    from vudu.corpus import walk_batch

    loop = os.path.join(os.path.dirname(FIXTURES[0]), "loop32.exe")
    (line,), errors = walk_batch([(loop, False)], 1000, "entry")
    head = json.loads(line)
    assert (errors, head["end"], len(head["rows"])) == (0, "loop", 202)
    assert head["status"] == "--> Loop: back at 00401003, the walk would repeat its last 4 rows forever"


def run_corpus(*args):
    run = subprocess.run([sys.executable, "-m", "vudu.corpus", *map(str, args)], capture_output=True, text=True,
                         timeout=300, check=False)
    assert run.returncode == 0, run.stderr
    return run


def read_lines(path):
    with open(path, encoding="ascii") as f:
        return [json.loads(line) for line in f]


def check_against_vudu_walk(lines, corpus):
    root, stray = corpus
    by_file = {line["file"]: line for line in lines}
    assert len(by_file) == len(lines), "a file was walked twice"
    expected_files = {str(p) for p in root.rglob("*.dll")} | {str(stray)}
    assert set(by_file) == expected_files  # notes.txt, found in the directory, is no PE file: no line
    assert by_file[str(stray)]["error"].startswith("not a PE file")
    for path in expected_files - {str(stray)}:
        line = by_file[path]
        with open(path, "rb") as f:
            assert line["sha256"] == hashlib.sha256(f.read()).hexdigest()
        rows, status = cli_walk(path)
        assert line["format"] == "PE32+" and line["start"] == rows[0]["address"]
        assert (cli_fields(line["rows"], rows), line["status"]) == (rows, status), path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(processes):
    for process in processes:
        if process.poll() is None:
            process.terminate()
    for process in processes:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def test_walk_on_a_scheduler_with_two_workers(corpus, tmp_path):
    from distributed import Client

    address = f"tcp://127.0.0.1:{free_port()}"
    log = open(tmp_path / "cluster.log", "w")
    started = []
    try:
        started.append(subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", address.rsplit(":", 1)[1],
                                         "--no-dashboard"], stdout=log, stderr=subprocess.STDOUT))
        for _ in range(2):
            started.append(subprocess.Popen(["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                                             "--no-dashboard"], stdout=log, stderr=subprocess.STDOUT))
        deadline = time.monotonic() + 60
        while True:
            try:
                with Client(address, timeout=5) as client:
                    client.wait_for_workers(2, timeout=60)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        out = tmp_path / "walks.jsonl"
        run_corpus(corpus[0], corpus[1], "--out", out, "--scheduler", address, "--batch", 2)
        check_against_vudu_walk(read_lines(out), corpus)
    finally:
        stop(started)
        log.close()


def test_walk_on_a_local_cluster_and_resume_after_an_interruption(corpus, tmp_path):
    out = tmp_path / "walks.jsonl"
    run_corpus(corpus[0], corpus[1], "--out", out, "--workers", 2, "--batch", 3)
    whole = out.read_text()
    check_against_vudu_walk(read_lines(out), corpus)

    # Cut the file inside its fourth line, as an interrupted run leaves it, and resume.
    lines = whole.splitlines(keepends=True)
    out.write_text("".join(lines[:3]) + lines[3][: len(lines[3]) // 2])
    run = run_corpus(corpus[0], corpus[1], "--out", out, "--workers", 1, "--resume")
    assert f"{len(lines) - 3 + 1} files" in run.stderr  # the three whole lines are skipped, notes.txt is not
    assert sorted(out.read_text().splitlines()) == sorted(whole.splitlines())


def test_walk_from_every_export(tmp_path):
    (path,) = wine_dlls(["version.dll"])
    import vudu

    exports = [e for e in vudu.Image(path).exports if e.forwarder is None]
    out = tmp_path / "exports.jsonl"
    run_corpus(path, "--out", out, "--workers", 1, "--at", "exports", "--count", 20)
    lines = read_lines(out)
    assert [(line["export"], line["start"]) for line in lines] == [(e.name, f"{e.address:016X}") for e in exports]
    assert all(len(line["rows"]) <= 20 for line in lines)
    rows, status = cli_walk(path, at=lines[0]["start"])
    assert cli_fields(lines[0]["rows"], rows) == rows[:20]
