"""The module against the vudu command line on the same inputs, and its own promises."""

import threading

import pytest

import vudu
from conftest import FIXTURES, cli, cli_json_lines, cli_walk, cli_fields, wine_dlls


def as_cli_object(ins, wide, isa="classic"):
    """An Instruction in the form `vudu decode --json` prints it."""
    digits = 16 if wide else 8
    return {"address": f"{ins.address:0{digits}X}", "bytes": ins.bytes.hex().upper(), "result": ins.result,
            "text": ins.text, "branch_kind": ins.branch_kind, "branch_condition": ins.branch_condition,
            "branch_target": f"{ins.branch_target:0{digits}X}", **({"isa": isa} if isa != "classic" else {})}


# Byte runs that go through prefixes, REX, ModRM and SIB forms, x87, SIMD, undefined and 64-bit-invalid
# opcodes, and each kind of branch.
DECODE_CASES = [
    (32, 0x401000, "55 8B EC 83 EC 08 E8 00 00 00 00 C3 90"),
    (32, 0x401000, "74 03 75 01 E8 C3 EB FE E9 10 00 00 00 0F 85 00 01 00 00 E2 FE E3 00 90"),
    (32, 0x401000, "F0 0F 04 0F 04 F3 90 F2 0F 58 C1 66 0F 6F 04 24 D9 C0 DE F9 9A 01 02 03 04 05 06 90"),
    (32, 0x7FFFFFF0, "FF 25 00 10 40 00 FF 15 00 10 40 00 C2 08 00 CB 64 A1 30 00 00 00 90"),
    (64, 0x140001000, "48 8B 05 10 00 00 00 48 83 EC 28 E8 00 00 00 00 41 FF D4 4C 8D 0D 00 00 00 00 90"),
    (64, 0x140001000, "9A 01 02 03 04 05 06 06 1E 40 90 66 0F 38 00 C1 0F 3A 0F C1 08 F3 48 AB 90"),
    (64, 0xFFFFFFFFFFFFFFF0, "EB 10 E8 F0 FF FF FF 90"),
    # Exact bytes, and address 0, where no host address may show through.
    (32, 0x401000, "B8 01 00 00 00 E8 00 00 00 00"),
    (64, 0x140001000, "48 8B 05 10 00 00 00"),
    (32, 0, "EB FE E8 00 00 00 00"),
    (64, 0, "48 8B 05 10 00 00 00 E8 00 00 00 00"),
]


@pytest.mark.parametrize("isa", ["classic", "modern"])
@pytest.mark.parametrize("mode,address,hex_bytes", DECODE_CASES)
def test_decode_all_steps_as_vudu_decode_does(mode, address, hex_bytes, isa):
    expected, _ = cli_json_lines("decode", "--mode", str(mode), "--va", f"{address:X}", "--isa", isa,
                                 stdin=hex_bytes)
    data = bytes.fromhex(hex_bytes)
    got = [as_cli_object(ins, mode == 64, isa) for ins in vudu.decode_all(data, address=address, mode=mode, isa=isa)]
    assert got == expected
    first = vudu.decode(data, address=address, mode=mode, isa=isa)
    assert as_cli_object(first, mode == 64, isa) == expected[0]


@pytest.mark.parametrize("hex_bytes,mode,classic,modern", [
    ("90", 32, "nop", "nop"),
    ("C3", 32, "ret ", "ret"),
    ("F3 48 AB", 64, "rep stosd ", "rep stosq"),
])
def test_isa_picks_the_decoder_and_classic_is_the_default(hex_bytes, mode, classic, modern):
    data = bytes.fromhex(hex_bytes)
    assert vudu.decode(data, mode=mode).text == classic
    assert vudu.decode(data, mode=mode, isa="classic").text == classic
    assert [i.text for i in vudu.decode_all(data, mode=mode, isa="modern")] == [modern]


def test_decode_all_matches_vudu_decode_over_real_code():
    # The first 4 KB of a real code section, well past the headers, in 64-bit mode.
    (path,) = wine_dlls(["kernelbase.dll"])
    with open(path, "rb") as f:
        f.seek(0x1000)
        data = f.read(0x1000)
    expected, _ = cli_json_lines("decode", "--mode", "64", "--va", "180001000", stdin=data.hex())
    got = [as_cli_object(ins, True) for ins in vudu.decode_all(data, address=0x180001000, mode=64)]
    assert got == expected


@pytest.mark.parametrize("hex_bytes,mode,address,length,text,kind,target", [
    # Exact bytes: the instruction ends with the data, nothing needs to follow it.
    ("E8 00 00 00 00", 32, 0x401000, 5, "call 401005h", 3, 0x401005),
    ("B8 01 00 00 00", 32, 0x401000, 5, "mov eax, 1h", 0, 0),
    ("C2 08 00", 32, 0x401000, 3, "retn 8h", 4, 0),
    ("48 8B 05 10 00 00 00", 64, 0x140001000, 7, "mov rax, qword ptr [140001017h]", 0, 0),
    # Undefined bytes step one byte, as vudu decode steps.
    ("0F 04", 32, 0x401000, 1, "??? ", 5, 0),
    ("9A 01 02 03 04 05 06", 64, 0x140001000, 1, "??? ", 7, 0),
    # At address 0 no host address shows through.
    ("EB FE", 32, 0, 2, "jmp 0h", 1, 0),
    ("E8 00 00 00 00", 64, 0, 5, "call 5h", 3, 5),
    ("48 8B 05 10 00 00 00", 64, 0, 7, "mov rax, qword ptr [17h]", 0, 0),
])
def test_decode_reports_one_instruction(hex_bytes, mode, address, length, text, kind, target):
    ins = vudu.decode(bytes.fromhex(hex_bytes), address=address, mode=mode)
    assert (ins.length, ins.text, ins.branch_kind, ins.branch_target) == (length, text, kind, target)
    assert ins.bytes == bytes.fromhex(hex_bytes)[:length]


@pytest.mark.parametrize("data", [b"", b"\xE8\x00\x00\x00", b"\x66\x0F", b"\x0F", b"\x66" * 20, b"\x8B\x84"])
def test_decode_gives_none_when_the_bytes_end_inside_the_instruction(data):
    assert vudu.decode(data, address=0x401000, mode=32) is None
    assert sum(ins.length for ins in vudu.decode_all(data, address=0x401000)) < len(data) or not data


@pytest.mark.parametrize("hex_bytes", ["C5", "C5 F8", "C4 E1 78", "62 F1 7C 48", "8F E8 78"])
def test_a_cut_vex_evex_or_xop_prefix_is_cut_not_undefined(hex_bytes):
    assert vudu.decode(bytes.fromhex(hex_bytes), address=0x401000, mode=64, isa="modern") is None


def test_decode_all_stops_before_a_cut_instruction():
    got = list(vudu.decode_all(b"\x90\xC3\xE8\x00", address=0x401000, mode=32))
    assert [ins.text for ins in got] == ["nop", "ret "]


def test_decode_takes_any_bytes_like_object():
    data = bytearray(b"\x90\xC3")
    assert [i.text for i in vudu.decode_all(memoryview(data)[1:])] == ["ret "]


@pytest.mark.parametrize("kwargs,error", [
    ({"mode": 16}, ValueError),
    ({"mode": 32, "address": 0x100000000}, ValueError),  # does not fit 32-bit code
    ({"mode": 64, "address": -1}, TypeError),
    ({"isa": "Modern"}, ValueError),
    ({"isa": ""}, ValueError),
    ({"isa": None}, TypeError),
])
def test_decode_refuses_bad_arguments(kwargs, error):
    with pytest.raises(error):
        vudu.decode(b"\x90", **kwargs)
    with pytest.raises(error):
        vudu.decode_all(b"\x90", **kwargs)


def test_walks_match_vudu_walk(tmp_path):
    paths = FIXTURES + wine_dlls(["kernelbase.dll", "msvcrt.dll", "ntdll.dll", "user32.dll"])
    for path in paths:
        image = vudu.Image(path)
        rows, status = cli_walk(path)
        walk = image.walk()
        assert (cli_fields(walk.rows, rows), walk.status) == (rows, status), path
        assert walk.start == (f"{image.entry:016X}" if image.mode == 64 else f"{image.entry:08X}")


def test_modern_walks_match_vudu_walk_isa_modern():
    for path in FIXTURES:
        image = vudu.Image(path)
        rows, status = cli_walk(path, isa="modern")
        walk = image.walk(isa="modern")
        assert (cli_fields(walk.rows, rows), walk.status, walk.isa) == (rows, status, "modern"), path
        assert image.walk().isa == "classic"
    with pytest.raises(ValueError, match="isa must be 'classic' or 'modern'"):
        image.walk(isa="avx")


@pytest.mark.parametrize("at", [0x401005, "00401005", 0x501000, 0x1_0040_1000])
def test_walk_from_an_address_matches_vudu_walk(at):
    # Out of range at 501000; beyond 32 bits never folded back into the image.
    path = FIXTURES[0]
    rows, status = cli_walk(path, at=at if isinstance(at, str) else f"{at:X}")
    walk = vudu.Image(path).walk(at=at)
    assert (cli_fields(walk.rows, rows), walk.status) == (rows, status)


@pytest.mark.parametrize("text", ["401000h", "0x401000", "", "40 1000"])
def test_walk_reads_a_text_as_the_address_box_does(text):
    walk = vudu.Image(FIXTURES[0]).walk(at=text)
    assert (walk.rows, walk.status, walk.end) == ([], "--> Enter a Virtual Address please", "bad_address")


def test_image_from_data_is_the_image_from_its_file():
    path = FIXTURES[1]
    with open(path, "rb") as f:
        data = f.read()
    from_file, from_data = vudu.Image(path), vudu.Image(data=data)
    assert (from_file.mode, from_file.format, from_file.image_base, from_file.entry) == (64, "PE32+", 0x140000000,
                                                                                         from_data.entry)
    assert from_file.walk().rows == from_data.walk().rows


@pytest.mark.parametrize("content", [b"", b"MZ", b"\x7fELF" + b"\0" * 200, b"MZ" + b"\0" * 0x3A + b"\xff\xff\xff\x7f"])
def test_bad_files_raise_image_error_with_the_walk_message(tmp_path, content):
    path = tmp_path / "bad.exe"
    path.write_bytes(content)
    run = cli("walk", str(path))
    with pytest.raises(vudu.ImageError) as raised:
        vudu.Image(path)
    assert run.returncode == 2 and str(raised.value) and run.stderr.strip().endswith(str(raised.value))
    with pytest.raises(vudu.ImageError):
        vudu.Image(data=content)


def test_a_missing_file_raises_image_error(tmp_path):
    with pytest.raises(vudu.ImageError):
        vudu.Image(tmp_path / "missing.exe")
    with pytest.raises(TypeError):
        vudu.Image()


def test_threads_walking_at_once_get_what_one_thread_gets():
    paths = FIXTURES + wine_dlls(["kernelbase.dll", "msvcrt.dll"])
    images = [vudu.Image(p) for p in paths]
    expected = [image.walk().rows for image in images]
    results = {}

    def work(t):
        results[t] = [images[(t + k) % len(images)].walk().rows for k in range(len(images) * 3)]

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for t, rows in results.items():
        assert rows == [expected[(t + k) % len(images)] for k in range(len(images) * 3)]


def test_symbols_name_real_addresses_and_walks_start_at_exports():
    (path,) = wine_dlls(["msvcrt.dll"])
    image = vudu.Image(path)
    names = [s["name"] for s in image.sections]
    assert ".text" in names
    ends = [(image.image_base + s["virtual_address"], image.image_base + s["virtual_address"] + max(s["virtual_size"], s["raw_size"])) for s in image.sections]
    inside = lambda address: any(start <= address < end for start, end in ends)  # noqa: E731
    exports = {e["name"]: e for e in image.exports}
    assert exports["strlen"]["forwarder"] is None and inside(exports["strlen"]["address"])
    assert image.imports and all(i["dll"] and inside(i["slot"]) for i in image.imports)
    rows, status = cli_walk(path, at=f"{exports['strlen']['address']:X}")
    walk = image.walk(at=exports["strlen"]["address"])
    assert (cli_fields(walk.rows, rows), walk.status) == (rows, status)


def test_symbols_match_vudu_info():
    paths = FIXTURES[:2] + wine_dlls(["msvcrt.dll", "kernelbase.dll"])
    if cli("info", "--help").returncode != 0:
        pytest.skip("this vudu has no info command yet")
    for path in paths:
        (info,), _ = cli_json_lines("info", path)
        image = vudu.Image(path)
        digits = 16 if image.mode == 64 else 8
        sections = [{**s, **{k: f"{s[k]:08X}" for k in ("virtual_address", "virtual_size", "raw_offset", "raw_size",
                                                        "flags")}} for s in image.sections]
        exports = [{**e, "address": f"{e['address']:0{digits}X}"} for e in image.exports]
        imports = [{**i, "slot": f"{i['slot']:0{digits}X}"} for i in image.imports]
        assert sections == [{k: s[k] for k in sections[0]} for s in info["sections"]], path
        assert (exports, imports) == (info["exports"], info["imports"]), path
