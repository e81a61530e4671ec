"""Walks every PE file of a corpus, on all cores of this machine or on a Dask cluster.

usage: python3 -m vudu.corpus PATHS... --out FILE.jsonl [--scheduler ADDRESS] [--workers N]
                              [--count N] [--at entry|exports] [--isa classic|modern] [--batch N]
                              [--resume]

Each output line is one walk of one file:
    {"file": ..., "sha256": ..., "format": ..., "status": ..., "end": ..., "start": ..., "isa": ..., "rows": [...]}
(status, end, start and isa as the object that ends `vudu walk --json`), and a file that cannot be
walked gets {"file": ..., "sha256": ..., "error": ...}.

It needs Dask (`pip install 'vudu[corpus]'`, or Debian's python3-distributed for /usr/bin/python3).
The workers read the files by their paths, so on a cluster every worker must see the corpus under the
same paths (a shared file system); each task carries only a batch of paths, and returns the batch's
output lines.
"""

import argparse
import hashlib
import json
import logging
import os
import signal
import sys
import time

DEFAULT_BATCH = 8


def _error_line(path, sha256, error):
    return json.dumps({"file": path, "sha256": sha256, "error": error})


def _lines_for_file(path, from_directory, count, at, isa):
    """The output lines of one file and whether it failed; no line for a file of a directory search
    that is no PE file."""
    import vudu

    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return [_error_line(path, None, f"file can't be open: {e.strerror or e}")], True
    # A directory search looks for PE files; other files there are not the corpus.
    if from_directory and data[:2] != b"MZ":
        return [], False
    sha256 = hashlib.sha256(data).hexdigest()
    try:
        image = vudu.Image(data=data)
    except vudu.ImageError as e:
        return [_error_line(path, sha256, e.reason)], True
    if at == "exports":
        starts = [(e.name or f"#{e.ordinal}", e.address) for e in image.exports if e.forwarder is None]
    elif image.entry_point is None:
        return [_error_line(path, sha256, "no entry point (AddressOfEntryPoint is 0)")], True
    else:
        starts = [(None, image.entry_point)]
    lines = []
    for export, address in starts:
        walk = image.walk(at=address, count=count, isa=isa)
        head = {"file": path, "sha256": sha256, "format": image.format}
        if export is not None:
            head["export"] = export
        # How the walk ended, in the fields that end `vudu walk --json`: status, end, start, isa.
        head.update(walk.as_dict(rows=False))
        # The rows go out as the walk rendered them, without a round trip through Python objects.
        lines.append(json.dumps(head)[:-1] + ', "rows": ' + walk.rows_json + "}")
    return lines, False


def walk_batch(batch, count, at, isa="modern"):
    """A task: walks a batch of (path, from_directory) pairs; returns their output lines as text and
    how many files failed."""
    out = []
    errors = 0
    for path, from_directory in batch:
        lines, failed = _lines_for_file(path, from_directory, count, at, isa)
        out.extend(lines)
        errors += failed
    return out, errors


def find_files(paths, skip):
    """(path, from_directory) for every file named or found under a named directory, in a stable order."""
    for path in paths:
        if os.path.isdir(path):
            for root, dirs, files in os.walk(path):
                dirs.sort()
                for name in sorted(files):
                    full = os.path.join(root, name)
                    if full not in skip and os.path.isfile(full):
                        yield full, True
        elif path not in skip:
            yield path, False


def batches(items, size):
    batch = []
    for item in items:
        batch.append(item)
        if len(batch) == size:
            yield batch
            batch = []
    if batch:
        yield batch


def files_already_done(out_path):
    """The files an earlier run wrote lines for. A last line cut short by an interruption is dropped
    from the file, so that the run goes on from whole lines."""
    done = set()
    if not os.path.exists(out_path):
        return done
    keep = 0
    with open(out_path, "rb") as f:
        for raw in f:
            try:
                done.add(json.loads(raw)["file"])
            except (ValueError, KeyError, TypeError):
                break
            keep += len(raw)
    with open(out_path, "rb+") as f:
        f.truncate(keep)
    return done


def _max_rows():
    import vudu

    return vudu.MAX_LIST_ROWS


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m vudu.corpus",
        description="Walks every PE file of a corpus from its entry point (or from each export) on a "
        "local Dask cluster or an existing one, writing one JSON line per walk.",
    )
    parser.add_argument("paths", nargs="+", metavar="PATH", help="files, or directories searched recursively")
    parser.add_argument("--out", required=True, metavar="FILE.jsonl", help="the output file")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running cluster, e.g. tcp://HOST:8786")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--count", type=int, default=200, metavar="N", help="rows per walk (default 200)")
    parser.add_argument("--at", choices=["entry", "exports"], default="entry",
                        help="walk from the entry point (default) or from every export")
    parser.add_argument("--isa", choices=["modern", "classic"], default="modern",
                        help="the instruction set the walks decode: today's (default) or the viewer's texts")
    parser.add_argument("--batch", type=int, default=DEFAULT_BATCH, metavar="N",
                        help=f"files per task (default {DEFAULT_BATCH})")
    parser.add_argument("--resume", action="store_true", help="keep the output file and skip the files in it")
    args = parser.parse_args(argv)
    if args.workers < 1 or args.batch < 1 or args.count < 1:
        parser.error("--workers, --batch and --count must be at least 1")
    # Each walk's rows go out as one line: the most a walk lists at once.
    if args.count > _max_rows():
        parser.error(f"--count must be at most {_max_rows()}")
    return args


def _client(args):
    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    # Ctrl+C reaches every process of the terminal's group. The workers leave it to this one, which
    # stops them: a worker that took it would die printing tracebacks. They start with the signal
    # ignored and keep it so (Python installs no handler for a signal its parent ignored); a Ctrl+C in
    # the second they take to start is lost.
    handler = signal.signal(signal.SIGINT, signal.SIG_IGN)
    # Nor do they log: a task's failure comes back with its batch, and what a worker stopped in the middle
    # of a task logs is noise to the user who stopped it. They read the level from their environment.
    quiet = "DASK_LOGGING__DISTRIBUTED" not in os.environ
    if quiet:
        os.environ["DASK_LOGGING__DISTRIBUTED"] = "critical"
    try:
        # No dashboard; the scheduler's HTTP server takes any free port rather than 8787, which another
        # cluster may hold (Dask would warn).
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None,
                               scheduler_kwargs={"dashboard": False, "dashboard_address": "127.0.0.1:0"})
    finally:
        signal.signal(signal.SIGINT, handler)
        if quiet:
            del os.environ["DASK_LOGGING__DISTRIBUTED"]
    return Client(cluster), cluster


def _progress(paths, skip):
    """A progress bar on a terminal; a count of files first, so that it shows how far the run is."""
    if not sys.stderr.isatty():
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None

    total = sum(1 for _ in find_files(paths, skip))
    return tqdm(total=total, unit="file", file=sys.stderr, smoothing=0.1)


class _CannotWrite(Exception):
    """The output file refused a write; the message names it and the cause."""


def _open_output(path, resume):
    try:
        done = files_already_done(path) if resume else set()
        return open(path, "a" if resume else "w", encoding="ascii"), done
    except OSError as e:
        raise _CannotWrite(f"cannot write {path}: {e.strerror or e}") from None


def _write_lines(out, lines):
    try:
        for line in lines:
            out.write(line + "\n")
        out.flush()
    except OSError as e:
        raise _CannotWrite(f"cannot write {out.name}: {e.strerror or e}") from None


def _walk_corpus(args, progress):
    """Walks the corpus on the cluster into the output file; counts the files done in progress["files"]."""
    from distributed import as_completed

    # Opened before any cluster starts, so that a path it cannot write fails at once.
    out, done = _open_output(args.out, args.resume)
    client = cluster = bar = None
    try:
        try:
            client, cluster = _client(args)
        except OSError as e:
            print(f"vudu.corpus: no cluster to run on: {e}", file=sys.stderr)
            return 1
        bar = _progress(args.paths, done)
        started = time.monotonic()
        lines_written = errors = 0
        pending = batches(find_files(args.paths, done), args.batch)
        # A bounded number of tasks in flight keeps the driver's memory flat however large the corpus.
        window = max(4, 4 * sum(client.nthreads().values()))
        running = as_completed()
        in_flight = {}

        def submit_next():
            batch = next(pending, None)
            if batch is None:
                return False
            future = client.submit(walk_batch, batch, args.count, args.at, args.isa, pure=False)
            in_flight[future.key] = batch
            running.add(future)
            return True

        for _ in range(window):
            if not submit_next():
                break
        for future in running:
            batch = in_flight.pop(future.key)
            if future.status == "error":
                # The batch's task itself failed (its worker died, say): each of its files says so.
                failure = f"the walk failed: {future.exception()!r}"
                lines, batch_errors = [_error_line(path, None, failure) for path, _ in batch], len(batch)
            else:
                lines, batch_errors = future.result()
            # Counted before its lines are written, so that an interrupt between the two never reports
            # fewer files than the output holds (--resume reads the output, not this count).
            progress["files"] += len(batch)
            _write_lines(out, lines)
            lines_written += len(lines)
            errors += batch_errors
            if bar:
                bar.update(len(batch))
            future.release()
            submit_next()
    except BaseException:
        # A cluster torn down in the middle of its work logs what is no news to a user who stopped it.
        logging.getLogger("distributed").setLevel(logging.CRITICAL)
        raise
    finally:
        if bar:
            bar.close()
        if client:
            client.close()
        if cluster:
            cluster.close()
        try:
            out.close()
        except OSError:
            pass  # the write that failed has said so
    files = progress["files"]
    seconds = time.monotonic() - started
    print(f"vudu.corpus: {files} files, {lines_written} lines ({errors} errors) in {seconds:.1f} s, "
          f"{files / seconds if seconds else 0:.1f} files/s", file=sys.stderr)
    return 0


def main(argv=None):
    args = parse_arguments(argv)
    progress = {"files": 0}
    try:
        try:
            import distributed  # noqa: F401  (the walk's own imports come later)
        except ImportError:
            print(f"vudu.corpus: the corpus walk needs Dask, which is not installed for {sys.executable}: "
                  "pip install 'vudu[corpus]' (or for Debian's /usr/bin/python3: apt-get install python3-distributed)",
                  file=sys.stderr)
            return 1
        return _walk_corpus(args, progress)
    except KeyboardInterrupt:
        print(f"vudu.corpus: interrupted after {progress['files']} files; --resume goes on from there",
              file=sys.stderr)
        return 130
    except _CannotWrite as e:
        print(f"vudu.corpus: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    # Run from the package's own module, so that the tasks reach the workers by reference.
    from vudu.corpus import main as package_main

    sys.exit(package_main())
