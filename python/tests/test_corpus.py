"""The corpus walk end to end: on a scheduler and two workers started here, and on a local cluster, every
file's rows checked against `vudu walk --json`; and how it stops: an output it cannot write, no Dask, Ctrl+C."""

import errno
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest
import conftest

from conftest import FIXTURES, WINE_DLLS, cli_fields, cli_walk, wine_dlls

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
        # The scheduler and the workers run on this Python, the one vudu is installed for (the dask-*
        # commands on PATH run on the system's).
        started.append(subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                         "--port", address.rsplit(":", 1)[1], "--no-dashboard"],
                                        stdout=log, stderr=subprocess.STDOUT))
        for _ in range(2):
            started.append(subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--host",
                                             "127.0.0.1", "--nthreads", "1", "--no-dashboard"],
                                            stdout=log, stderr=subprocess.STDOUT))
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


@pytest.mark.parametrize("out,resume,cause", [
    ("missing/walks.jsonl", False, errno.ENOENT),
    (".", False, errno.EISDIR),
    (".", True, errno.EISDIR),  # --resume reads the output first
    ("/dev/full", False, errno.ENOSPC),  # opens, then refuses the first batch's lines
])
def test_an_output_that_cannot_be_written_is_one_line(tmp_path, out, resume, cause):
    out = out if out.startswith("/") else str(tmp_path / out)
    run = subprocess.run([sys.executable, "-m", "vudu.corpus", FIXTURES[0], "--out", out, "--workers", "1",
                          *(["--resume"] if resume else [])], capture_output=True, text=True, timeout=120, check=False)
    assert (run.returncode, run.stderr) == (2, f"vudu.corpus: cannot write {out}: {os.strerror(cause)}\n")


def test_without_dask_the_walk_says_how_to_get_it(tmp_path):
    out = tmp_path / "walks.jsonl"
    hide_dask = "import sys; sys.modules['distributed'] = None; from vudu.corpus import main; sys.exit(main())"
    run = subprocess.run([sys.executable, "-c", hide_dask, FIXTURES[0], "--out", str(out)], capture_output=True,
                         text=True, timeout=60, check=False)
    assert run.returncode == 1 and len(run.stderr.splitlines()) == 1, run.stderr
    assert "needs Dask" in run.stderr and "pip install 'vudu[corpus]'" in run.stderr
    assert not out.exists()


def test_ctrl_c_stops_the_walk_with_one_line(tmp_path):
    # Minutes of walks, so that the run is still going when it is interrupted, and its first lines soon.
    wine_dlls(DLLS)
    out = tmp_path / "walks.jsonl"
    # Its own process group, which receives the interrupt as a terminal's group does on Ctrl+C: the workers
    # too.
    # Interruptible as from a terminal even when the tests themselves run where SIGINT is ignored (a
    # background job of a script), which the walk would otherwise inherit and rightly respect.
    walk = subprocess.Popen([sys.executable, "-m", "vudu.corpus", WINE_DLLS, "--out", str(out), "--workers", "2",
                             "--batch", "1", "--at", "exports"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        deadline = time.monotonic() + 120
        while not (out.exists() and out.stat().st_size) and walk.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        assert walk.poll() is None, "the walk ended before it could be interrupted"
        os.killpg(walk.pid, signal.SIGINT)
        # Shutting the workers down takes a second on a quiet machine and has taken over a minute on a
        # machine loaded four times over; a hang still fails.
        _, stderr = walk.communicate(timeout=240)
    finally:
        if walk.poll() is None:
            os.killpg(walk.pid, signal.SIGKILL)
            walk.wait()
    said = re.fullmatch(r"vudu\.corpus: interrupted after (\d+) files; --resume goes on from there\n", stderr)
    assert walk.returncode == 130 and said, stderr
    # Every line written is whole; a file whose exports are all forwarders has none, so more may be done.
    assert int(said[1]) >= len({line["file"] for line in read_lines(out)}) > 0
