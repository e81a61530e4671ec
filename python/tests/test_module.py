"""The module against the vudu command line on the same inputs, and its own promises: typed values,
errors in the command line's words, bounded walks, threads."""

import json
import os
import re
import subprocess
import sys
import threading
import time

import pytest

import vudu
from conftest import FIXTURES, SOURCE_DIR, cli, cli_json_lines, cli_walk_objects, wine_dlls

FIXTURE_DIR = os.path.join(SOURCE_DIR, "tests", "fixtures")
LOOP = os.path.join(FIXTURE_DIR, "loop32.exe")
SYMBOLS32 = os.path.join(FIXTURE_DIR, "symbols32.exe")
MINGW64 = os.path.join(FIXTURE_DIR, "mingw_symbols64.exe")

# Byte runs that go through prefixes, REX, ModRM and SIB forms, x87, SIMD, undefined and 64-bit-invalid
# opcodes, and each kind of branch.
DECODE_CASES = [
    (32, 0x401000, "55 8B EC 83 EC 08 E8 00 00 00 00 C3 90"),
    (32, 0x401000, "74 03 75 01 E8 C3 EB FE E9 10 00 00 00 0F 85 00 01 00 00 E2 FE E3 00 90"),
    (32, 0x401000, "F0 0F 04 0F 04 F3 90 F2 0F 58 C1 66 0F 6F 04 24 D9 C0 DE F9 9A 01 02 03 04 05 06 90"),
    (32, 0x7FFFFFF0, "FF 25 00 10 40 00 FF 15 00 10 40 00 C2 08 00 CB 64 A1 30 00 00 00 90"),
    (64, 0x140001000, "48 8B 05 10 00 00 00 48 83 EC 28 E8 00 00 00 00 41 FF D4 4C 8D 0D 00 00 00 00 90"),
    (64, 0x140001000, "9A 01 02 03 04 05 06 06 1E 40 90 66 0F 38 00 C1 0F 3A 0F C1 08 F3 48 AB 90"),
    (64, 0x140001000, "65 48 8B 04 25 30 00 00 00 C5 FE 6F 06 62 F1 7C 48 10 01 C4 E2 79 18 06"),
    (64, 0xFFFFFFFFFFFFFFF0, "EB 10 E8 F0 FF FF FF 90"),
    # Exact bytes, and address 0, where no host address may show through and 0 is a target.
    (32, 0x401000, "B8 01 00 00 00 E8 00 00 00 00"),
    (64, 0x140001000, "48 8B 05 10 00 00 00"),
    (32, 0, "EB FE E8 00 00 00 00 FF E0"),
    (64, 0, "48 8B 05 10 00 00 00 E8 00 00 00 00"),
]


@pytest.mark.parametrize("isa", ["modern", "classic"])
@pytest.mark.parametrize("mode,address,hex_bytes", DECODE_CASES)
def test_decode_all_steps_as_vudu_decode_does(mode, address, hex_bytes, isa):
    expected, _ = cli_json_lines("decode", "--mode", str(mode), "--va", f"{address:X}", "--isa", isa,
                                 stdin=hex_bytes)
    data = bytes.fromhex(hex_bytes)
    instructions = list(vudu.decode_all(data, address=address, mode=mode, isa=isa))
    assert [ins.as_dict() for ins in instructions] == expected
    # The typed values say what the JSON says.
    digits = 16 if mode == 64 else 8
    for ins, obj in zip(instructions, expected):
        assert (f"{ins.address:0{digits}X}", ins.bytes.hex().upper(), ins.length, ins.text, ins.isa) == (
            obj["address"], obj["bytes"], obj["length"], obj["text"], obj["isa"])
        assert (ins.branch_kind, ins.branch_condition) == (obj["branch_kind"], obj["branch_condition"])
        target = None if obj["branch_target"] is None else int(obj["branch_target"], 16)
        assert ins.branch_target == target
    assert vudu.decode(data, address=address, mode=mode, isa=isa).as_dict() == expected[0]


@pytest.mark.parametrize("hex_bytes,mode,classic,modern", [
    ("90", 32, "nop", "nop"),
    ("C3", 32, "ret ", "ret"),
    ("F3 48 AB", 64, "rep stosd ", "rep stosq"),
    ("65 48 8B 04 25 30 00 00 00", 64, "mov rax, qword ptr [30h]", "mov rax, qword ptr gs:[30h]"),
])
def test_modern_is_the_default_and_classic_the_viewers_texts(hex_bytes, mode, classic, modern):
    data = bytes.fromhex(hex_bytes)
    assert vudu.decode(data, mode=mode).text == modern
    assert vudu.decode(data, mode=mode, isa="modern").text == modern
    assert [i.text for i in vudu.decode_all(data, mode=mode, isa="classic")] == [classic]


def test_decode_all_matches_vudu_decode_over_real_code():
    # The first 4 KB of a real code section, well past the headers, in 64-bit mode.
    (path,) = wine_dlls(["kernelbase.dll"])
    with open(path, "rb") as f:
        f.seek(0x1000)
        data = f.read(0x1000)
    expected, _ = cli_json_lines("decode", "--mode", "64", "--va", "180001000", stdin=data.hex())
    assert [ins.as_dict() for ins in vudu.decode_all(data, address=0x180001000, mode=64)] == expected


K, C = vudu.BranchKind, vudu.Condition


@pytest.mark.parametrize("hex_bytes,mode,address,length,text,kind,condition,target", [
    # Exact bytes: the instruction ends with the data, nothing needs to follow it.
    ("E8 00 00 00 00", 32, 0x401000, 5, "call 401005h", K.CALL, C.NONE, 0x401005),
    ("B8 01 00 00 00", 32, 0x401000, 5, "mov eax, 1h", K.NONE, C.NONE, None),
    ("C2 08 00", 32, 0x401000, 3, "ret 8h", K.RETURN, C.NONE, None),
    ("75 FE", 32, 0x401000, 2, "jnz 401000h", K.CONDITIONAL, C.NOT_EQUAL, 0x401000),
    ("E2 FE", 32, 0x401000, 2, "loop 401000h", K.CONDITIONAL, C.EQUAL, 0x401000),
    ("48 8B 05 10 00 00 00", 64, 0x140001000, 7, "mov rax, qword ptr [140001017h]", K.NONE, C.NONE, None),
    ("FF E0", 64, 0x140001000, 2, "jmp rax", K.JUMP, C.NONE, None),
    # Bytes that are no instruction step one byte, as vudu decode steps.
    ("0F 04", 32, 0x401000, 1, "???", K.UNDEFINED, C.NONE, None),
    # At address 0 no host address shows through, and 0 is a target like any other.
    ("EB FE", 32, 0, 2, "jmp 0h", K.JUMP, C.NONE, 0),
    ("E8 00 00 00 00", 64, 0, 5, "call 5h", K.CALL, C.NONE, 5),
    ("48 8B 05 10 00 00 00", 64, 0, 7, "mov rax, qword ptr [17h]", K.NONE, C.NONE, None),
])
def test_decode_reports_one_instruction_in_python_values(hex_bytes, mode, address, length, text, kind, condition,
                                                         target):
    ins = vudu.decode(bytes.fromhex(hex_bytes), address=address, mode=mode)
    assert (ins.length, ins.text, ins.branch_kind, ins.branch_condition, ins.branch_target) == (
        length, text, kind, condition, target)
    assert type(ins.branch_kind) is vudu.BranchKind and type(ins.branch_condition) is vudu.Condition
    assert ins.bytes == bytes.fromhex(hex_bytes)[:length]
    assert ins.result == (vudu.Result.NOT_DECODED if kind == K.UNDEFINED else length)
    assert ins.mode == mode


@pytest.mark.parametrize("data", [b"", b"\xE8\x00\x00\x00", b"\x66\x0F", b"\x0F", b"\x66" * 20, b"\x8B\x84"])
def test_decode_gives_none_when_the_bytes_end_inside_the_instruction(data):
    assert vudu.decode(data, address=0x401000, mode=32, isa="classic") is None
    assert sum(ins.length for ins in vudu.decode_all(data, address=0x401000, isa="classic")) < len(data) or not data


@pytest.mark.parametrize("hex_bytes", ["C5", "C5 F8", "C4 E1 78", "62 F1 7C 48", "8F E8 78"])
def test_a_cut_vex_evex_or_xop_prefix_is_cut_not_undefined(hex_bytes):
    assert vudu.decode(bytes.fromhex(hex_bytes), address=0x401000, mode=64, isa="modern") is None


def test_decode_all_stops_before_a_cut_instruction_and_takes_any_bytes_like_object():
    assert [i.text for i in vudu.decode_all(b"\x90\xC3\xE8\x00", address=0x401000)] == ["nop", "ret"]
    data = bytearray(b"\x90\xC3")
    assert [i.text for i in vudu.decode_all(memoryview(data)[1:])] == ["ret"]


def noentry(tmp_path):
    """The symbols fixture with AddressOfEntryPoint 0."""
    data = bytearray(open(SYMBOLS32, "rb").read())
    data[0x80 + 0x28:0x80 + 0x2C] = b"\0\0\0\0"
    path = tmp_path / "noentry.exe"
    path.write_bytes(bytes(data))
    return str(path)


IMAGE = vudu.Image(SYMBOLS32)

# Every bad argument: what is called, the exception, its message, and the vudu command that refuses the
# same mistake (None when the command line has no such argument). The module's message is the command's
# with the option's name as the module spells it.
BAD_ARGUMENTS = [
    (lambda: vudu.decode(b"\x90", mode=16), ValueError, "mode must be 32 or 64, not 16",
     ["decode", "--mode", "16", "90"]),
    (lambda: vudu.decode_all(b"\x90", mode=16), ValueError, "mode must be 32 or 64, not 16", None),
    (lambda: vudu.decode(b"\x90", mode="64"), TypeError, "mode must be an int (32 or 64), not str", None),
    (lambda: vudu.decode(b"\x90", mode=True), TypeError, "mode must be an int (32 or 64), not bool", None),
    (lambda: vudu.decode(b"\x90", address=0x100000000), ValueError,
     "address 100000000 does not fit 32-bit mode (at most FFFFFFFF)", ["decode", "--va", "100000000", "90"]),
    (lambda: vudu.decode_all(b"\x90", mode=64, address=-1), ValueError,
     "bad address for address: -1 (0 to 0xFFFFFFFFFFFFFFFF)", None),
    (lambda: vudu.decode(b"\x90", mode=64, address=2**64), ValueError,
     "bad address for address: 18446744073709551616 (0 to 0xFFFFFFFFFFFFFFFF)", None),
    (lambda: vudu.decode(b"\x90", address="xyz"), ValueError,
     "bad address for address: 'xyz' (1 to 16 hexadecimal digits, 0x allowed)", ["decode", "--va", "xyz", "90"]),
    (lambda: vudu.decode(b"\x90", address="0x"), ValueError,
     "bad address for address: '0x' (1 to 16 hexadecimal digits, 0x allowed)", ["decode", "--va", "0x", "90"]),
    (lambda: vudu.decode(b"\x90", address=1.5), TypeError,
     "address must be an int or a str of hexadecimal digits, not float", None),
    (lambda: vudu.decode(b"\x90", isa="Modern"), ValueError, "isa must be classic or modern, not 'Modern'",
     ["decode", "--isa", "Modern", "90"]),
    (lambda: vudu.decode_all(b"\x90", isa=""), ValueError, "isa must be classic or modern, not ''",
     ["decode", "--isa=", "90"]),
    (lambda: vudu.decode(b"\x90", isa=None), TypeError, "isa must be a str ('modern' or 'classic'), not NoneType",
     None),
    (lambda: vudu.decode("90"), TypeError, "data must be bytes-like (bytes, bytearray, memoryview, ...), not str",
     None),
    (lambda: IMAGE.walk(at=-1), ValueError, "bad address for at: -1 (0 to 0xFFFFFFFFFFFFFFFF)", None),
    (lambda: IMAGE.walk(at="401000h"), ValueError,
     "bad address for at: '401000h' (1 to 16 hexadecimal digits, 0x allowed)", ["walk", SYMBOLS32, "--at", "401000h"]),
    (lambda: IMAGE.walk(at=""), ValueError, "bad address for at: '' (1 to 16 hexadecimal digits, 0x allowed)",
     ["walk", SYMBOLS32, "--at="]),
    (lambda: IMAGE.walk(at="12345678901234567"), ValueError,
     "bad address for at: '12345678901234567' (1 to 16 hexadecimal digits, 0x allowed)",
     ["walk", SYMBOLS32, "--at", "12345678901234567"]),
    (lambda: IMAGE.walk(at=[0x401000]), TypeError, "at must be an int or a str of hexadecimal digits, not list",
     None),
    (lambda: IMAGE.walk(count=0), ValueError, "count must be 1 to 1000000, not 0", None),
    (lambda: IMAGE.walk(count=-5), ValueError, "count must be 1 to 1000000, not -5", None),
    (lambda: IMAGE.walk(count=10**9), ValueError,
     "count must be 1 to 1000000, not 1000000000: the rows would not fit in memory as a list; iter_walk() streams "
     "any number of them", None),
    (lambda: IMAGE.walk(count="5"), TypeError, "count must be an int, not str", None),
    (lambda: IMAGE.walk(count=True), TypeError, "count must be an int, not bool", None),
    (lambda: IMAGE.walk(isa="avx"), ValueError, "isa must be classic or modern, not 'avx'",
     ["walk", SYMBOLS32, "--isa", "avx"]),
    (lambda: IMAGE.iter_walk(count=0), ValueError, "count must be None or at least 1, not 0", None),
    (lambda: IMAGE.iter_walk(count=2.0), TypeError, "count must be an int or None, not float", None),
    (lambda: IMAGE.iter_walk(at="zz"), ValueError, "bad address for at: 'zz' (1 to 16 hexadecimal digits, 0x allowed)",
     ["walk", SYMBOLS32, "--at", "zz"]),
    (lambda: vudu.Image(), TypeError, "Image takes a path or data=, one of them", None),
    (lambda: vudu.Image(SYMBOLS32, data=b"MZ"), TypeError, "Image takes a path or data=, one of them", None),
    (lambda: vudu.Image(data=b"MZ"), vudu.ImageError, "data: not a PE file: too short for a DOS header", None),
    (lambda: vudu.Image("/nonexistent/x.exe"), vudu.ImageError,
     "cannot read /nonexistent/x.exe: No such file or directory", ["walk", "/nonexistent/x.exe"]),
    (lambda: vudu.Image("/dev/zero"), vudu.ImageError, "cannot read /dev/zero: not a regular file",
     ["walk", "/dev/zero"]),
    (lambda: vudu.Image(os.path.join(FIXTURE_DIR, "obfuscated32.listing")), vudu.ImageError,
     os.path.join(FIXTURE_DIR, "obfuscated32.listing") + ": not a PE file: no MZ signature",
     ["walk", os.path.join(FIXTURE_DIR, "obfuscated32.listing")]),
]


@pytest.mark.parametrize("call,exception,message,command", BAD_ARGUMENTS)
def test_bad_arguments_raise_the_command_lines_message(call, exception, message, command):
    with pytest.raises(exception) as raised:
        call()
    assert str(raised.value) == message
    if command is not None:
        # "vudu walk: bad address for --at: ..." says what the module says of at=, a number given as text quoted.
        run = cli(*command)
        unquoted = lambda text: re.sub(r"'([0-9]+)'", r"\1", text)  # noqa: E731
        words = unquoted(run.stderr.strip().split(": ", 1)[1].replace("--", ""))
        expected = unquoted(message).replace("address for address", "address for va")
        assert run.returncode == 2 and words == expected.replace("address 100000000", "va 100000000")


def test_a_walk_without_an_entry_point_needs_at(tmp_path):
    path = noentry(tmp_path)
    with pytest.raises(ValueError) as raised:
        vudu.Image(path).walk()
    assert str(raised.value) == f"{path}: no entry point (AddressOfEntryPoint is 0); give at="
    assert vudu.Image(path).entry_point is None
    assert len(vudu.Image(path).walk(at=0x401000, count=2).rows) == 2


def test_walks_match_vudu_walk():
    paths = FIXTURES + [LOOP, MINGW64] + wine_dlls(["kernelbase.dll", "msvcrt.dll", "ntdll.dll", "user32.dll"])
    for path in paths:
        image = vudu.Image(path)
        for isa in ("modern", "classic"):
            rows, last = cli_walk_objects(path, isa=isa)
            walk = image.walk(isa=isa)
            assert [row.as_dict() for row in walk.rows] == rows, path
            assert json.loads(walk.rows_json) == rows, path
            assert walk.as_dict(rows=False) == last and walk.as_dict() == {**last, "rows": rows}, path
            assert (walk.status, walk.end, walk.start, walk.isa) == (last["status"], last["end"], image.entry_point,
                                                                     isa)


@pytest.mark.parametrize("at", [0x401005, "00401005", "0x401005", "401005", 0x501000, 0x1_0040_1000])
def test_walk_from_an_address_matches_vudu_walk(at):
    # Out of range at 501000; beyond 32 bits never folded back into the image.
    path = FIXTURES[0]
    rows, last = cli_walk_objects(path, at=at if isinstance(at, str) else f"{at:X}")
    walk = vudu.Image(path).walk(at=at)
    assert ([row.as_dict() for row in walk.rows], walk.as_dict(rows=False)) == (rows, last)


def test_rows_are_python_values():
    walk = vudu.Image(SYMBOLS32).walk(count=3, isa="classic")
    first, second, third = walk.rows
    assert (first.address, first.bytes, first.length) == (0x401000, bytes.fromhex("FF1580214000"), 6)
    assert (first.text, first.branch_kind, first.branch_target) == ("call near dword ptr [402180h]", K.CALL, None)
    assert (first.label, first.ref, first.followed) == ("start", "KERNEL32.dll!ExitProcess", [])
    assert (first.colours.text, first.colours.back) == ("#000000", "#00FFFF")
    assert (second.branch_target, second.ref, second.label) == (0x401010, "helper", None)
    assert (third.text, third.branch_kind, third.followed) == ("ret ", K.RETURN, [0x40100B])
    assert len(walk) == 3 and walk.start == 0x401000 and walk.rows is walk.rows


def test_a_walk_that_can_never_leave_its_loop_ends_past_the_listing():
    image = vudu.Image(LOOP)
    listing = image.walk()
    assert (len(listing.rows), listing.end) == (200, "completed")
    assert [row.address for row in listing.rows[:7]] == [0x401000, 0x401001, 0x401003, 0x401005, 0x401006, 0x401008,
                                                        0x401003]
    longer = image.walk(count=vudu.MAX_LIST_ROWS)
    status = "--> Loop: back at 00401003, the walk would repeat its last 4 rows forever"
    assert (longer.end, longer.status, len(longer.rows)) == ("loop", status, 202)
    assert [r.as_dict() for r in longer.rows[:200]] == [r.as_dict() for r in listing.rows]
    assert [row.address for row in longer.rows[-4:]] == [0x401003, 0x401005, 0x401006, 0x401008]
    stream = image.iter_walk()
    assert [r.as_dict() for r in stream] == [r.as_dict() for r in longer.rows]
    assert (stream.end, stream.status, stream.rows_done) == ("loop", status, 202)
    assert stream.as_dict() == longer.as_dict(rows=False)


def test_iter_walk_gives_the_walks_rows():
    for path in (FIXTURES[1], SYMBOLS32, MINGW64):
        image = vudu.Image(path)
        for count in (1, 200, 257, 600):
            walk = image.walk(count=count)
            stream = image.iter_walk(count=count)
            assert stream.end is None and stream.status is None and stream.as_dict() is None
            assert [r.as_dict() for r in stream] == [r.as_dict() for r in walk.rows], (path, count)
            assert (stream.end, stream.status, stream.as_dict()) == (walk.end, walk.status, walk.as_dict(rows=False))
            assert list(stream) == []


MEMORY_SCRIPT = """
import sys, vudu
def rss_kb(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field))
image = vudu.Image(data=open(sys.argv[1], "rb").read())
before = rss_kb("VmRSS:")
stream = image.iter_walk(at=int(sys.argv[2], 16) if len(sys.argv) > 2 else None, count=10**9)
rows = sum(1 for _ in stream)
print(rows, stream.end, rss_kb("VmHWM:") - before)
"""


def long_walk_image(tmp_path, nops):
    """A PE32 whose code is nops, and so a walk of that many rows into the file's end."""
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
    try:
        from pe_fixture_generator import Image as Builder
    finally:
        sys.path.pop(0)
    body, _ = Builder(False, 0x400000).build(b"\x90" * nops, 0x1000)
    path = tmp_path / "nops.exe"
    path.write_bytes(body)
    return str(path)


def test_a_walk_asked_for_a_billion_rows_ends_in_bounded_memory(tmp_path):
    # Each row kept would cost hundreds of bytes: 400,000 of them some 100 MB and more.
    cases = [(long_walk_image(tmp_path, 400_000), 400_000, "unreadable")]
    kernel32 = os.path.join(os.path.dirname(wine_dlls(["kernel32.dll"])[0]), "kernel32.dll")
    cases.append((kernel32, None, "loop"))  # the walk from its entry point never leaves a loop
    for path, expected_rows, end in cases:
        run = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, path], capture_output=True, text=True,
                             timeout=300, check=True)
        rows, got_end, grown_kb = run.stdout.split()
        # The nops, then the zero bytes after them to the file's end.
        assert got_end == end and (expected_rows is None or int(rows) > expected_rows), run.stdout
        assert int(grown_kb) < 20_000, f"{path}: the walk of {rows} rows grew the process by {grown_kb} KB"


def test_image_from_data_is_the_image_from_its_file():
    path = FIXTURES[1]
    with open(path, "rb") as f:
        data = f.read()
    from_file, from_data = vudu.Image(path), vudu.Image(data=data)
    assert (from_file.mode, from_file.format, from_file.image_base, from_file.entry_point) == (
        64, "PE32+", 0x140000000, from_data.entry_point)
    assert (from_file.path, from_data.path) == (path, None)
    assert [r.as_dict() for r in from_file.walk().rows] == [r.as_dict() for r in from_data.walk().rows]
    assert {**from_data.as_dict(), "file": path} == from_file.as_dict()


@pytest.mark.parametrize("content", [b"", b"MZ", b"\x7fELF" + b"\0" * 200, b"MZ" + b"\0" * 0x3A + b"\xff\xff\xff\x7f"])
def test_bad_files_raise_image_error_with_the_walk_message(tmp_path, content):
    path = tmp_path / "bad.exe"
    path.write_bytes(content)
    run = cli("walk", str(path))
    with pytest.raises(vudu.ImageError) as raised:
        vudu.Image(path)
    assert run.returncode == 2 and run.stderr.strip() == "vudu walk: " + str(raised.value)
    assert str(raised.value) == f"{path}: {raised.value.reason}"
    with pytest.raises(vudu.ImageError) as raised:
        vudu.Image(data=content)
    assert str(raised.value) == f"data: {raised.value.reason}" and raised.value.reason.startswith("not a PE")


def test_threads_walking_at_once_get_what_one_thread_gets():
    paths = FIXTURES + wine_dlls(["kernelbase.dll", "msvcrt.dll"])
    images = [vudu.Image(p) for p in paths]
    expected = [image.walk().rows_json for image in images]
    results = {}

    def work(t):
        out = []
        for k in range(len(images) * 3):
            walk = images[(t + k) % len(images)].walk()
            out.append(walk.rows_json if k % 2 else json.dumps([r.as_dict() for r in walk.rows], separators=(",", ":")))
        results[t] = out

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for t, walks in results.items():
        for k, got in enumerate(walks):
            assert json.loads(got) == json.loads(expected[(t + k) % len(images)])


def test_other_threads_run_while_a_walk_runs(tmp_path):
    # A Python thread counts while the main thread walks. Were the GIL held through the walk, the count
    # could not move until the walk returned; on a machine whose cores are all busy the two threads
    # still share one, so the counter moves at some fraction of the speed it has alone.
    image = vudu.Image(long_walk_image(tmp_path, 200_000))
    counter, stop = [0], threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    def rate(seconds):
        start, began = counter[0], time.perf_counter()
        time.sleep(seconds)
        return (counter[0] - start) / (time.perf_counter() - began)

    thread = threading.Thread(target=count)
    thread.start()
    try:
        alone = rate(0.3)
        for call in (lambda: image.walk(count=200_000), lambda: image.walk(count=200_000).rows_json,
                     lambda: sum(1 for _ in image.iter_walk())):
            start, began = counter[0], time.perf_counter()
            call()
            during = (counter[0] - start) / (time.perf_counter() - began)
            assert during > 0.1 * alone, f"{during:.0f} counts/s during the walk, {alone:.0f} alone"
    finally:
        stop.set()
        thread.join()


def test_sections_exports_imports_and_symbols_match_vudu_info():
    paths = FIXTURES[:2] + [SYMBOLS32, MINGW64] + wine_dlls(["msvcrt.dll", "kernelbase.dll"])
    for path in paths:
        (info,), _ = cli_json_lines("info", path)
        image = vudu.Image(path)
        assert image.as_dict() == info, path
        assert [s.as_dict() for s in image.sections] == info["sections"], path
        assert [e.as_dict() for e in image.exports] == info["exports"], path
        assert [i.as_dict() for i in image.imports] == info["imports"], path
        assert [s.as_dict() for s in image.symbols] == info["symbols"], path
        # The typed values say what the JSON says.
        assert [(s.name, s.rva, s.virtual_size, s.raw_offset, s.raw_size, s.flags, s.flag_names) for s in
                image.sections] == [(s["name"], int(s["rva"], 16), int(s["virtual_size"], 16), int(s["raw_offset"], 16),
                                     int(s["raw_size"], 16), int(s["flags"], 16), s["flag_names"])
                                    for s in info["sections"]], path
        assert [(e.name, e.ordinal, e.address, e.forwarder) for e in image.exports] == [
            (e["name"], e["ordinal"], int(e["address"], 16), e["forwarder"]) for e in info["exports"]], path
        assert [(i.dll, i.name, i.ordinal, i.slot) for i in image.imports] == [
            (i["dll"], i["name"], i["ordinal"], int(i["slot"], 16)) for i in info["imports"]], path
        assert (image.machine, image.machine_name, image.size_of_image, image.dll_name, image.symbol_fault) == (
            int(info["machine"], 16), info["machine_name"], int(info["size_of_image"], 16), info["dll_name"],
            info["symbol_fault"]), path


def test_coff_symbols_and_long_section_names():
    image = vudu.Image(MINGW64)
    assert any(len(s.name) > 8 and s.name.startswith(".debug_") for s in image.sections)
    symbols = {s.name: s.address for s in image.symbols}
    assert (symbols["helper"], symbols["twice"], symbols["start"]) == (0x140001000, 0x140001005, image.entry_point)
    rows = image.walk(at=0x140001000, count=4).rows
    assert [(r.label, r.ref) for r in rows] == [("helper", None), (None, None), ("twice", None), (None, "helper")]


def test_every_type_has_a_repr():
    image = vudu.Image(SYMBOLS32)
    walk = image.walk(count=2)
    stream = image.iter_walk(count=2)
    objects = [image, walk, walk.rows[0], walk.rows[0].colours, stream, image.sections[0], image.exports[0],
               image.imports[0], vudu.Image(MINGW64).symbols[0], vudu.decode(b"\x90"), vudu.decode_all(b"\x90"),
               vudu.BranchKind.CALL, vudu.Condition.NOT_EQUAL, vudu.Result.NOT_DECODED]
    for obj in objects:
        text = repr(obj)
        assert " object at 0x" not in text, text
    assert repr(walk.rows[0]) == "<Row 00401000 call dword ptr [402180h] ; KERNEL32.dll!ExitProcess>"
    assert repr(walk) == "<Walk from 00401000: 2 rows, completed>"
    assert repr(image.exports[3]) == "<Export Forwarded #4 -> OTHER.Target>"
    assert repr(stream) == "<WalkIterator from 00401000: 0 rows so far>"


def test_every_public_name_has_a_docstring():
    missing = []
    for name in vudu.__all__:
        obj = getattr(vudu, name)
        if isinstance(obj, int):
            continue
        if not (getattr(obj, "__doc__", None) or "").strip():
            missing.append(name)
        if isinstance(obj, type) and not issubclass(obj, (BaseException, int)):
            for attribute, value in vars(obj).items():
                if attribute.startswith("_"):
                    continue
                if not (getattr(value, "__doc__", None) or "").strip():
                    missing.append(f"{name}.{attribute}")
    assert missing == []


def run_mypy(tmp_path, script):
    stubs = os.path.dirname(os.path.dirname(vudu.__file__))
    env = dict(os.environ)
    # An installed package is found through its py.typed; mypy refuses site-packages on MYPYPATH.
    if os.path.basename(stubs) not in ("site-packages", "dist-packages"):
        env["MYPYPATH"] = stubs
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), script],
                          capture_output=True, text=True, timeout=300, check=False, env=env)


def test_the_stubs_type_a_users_script_under_mypy_strict(tmp_path):
    pytest.importorskip("mypy")
    example = os.path.join(os.path.dirname(__file__), "typing_example.py")
    run = run_mypy(tmp_path, example)
    assert run.returncode == 0, run.stdout + run.stderr
    # And they are read: a target that may be None is no int.
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import vudu\nins = vudu.decode(b'\\x90')\nassert ins is not None\nx: int = ins.branch_target\n"
                     "y: str = vudu.Image('x').walk().rows[0].address\n")
    run = run_mypy(tmp_path, str(wrong))
    assert run.returncode == 1 and "wrong.py:4" in run.stdout and "wrong.py:5" in run.stdout, run.stdout
