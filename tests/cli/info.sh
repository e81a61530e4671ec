#!/usr/bin/env bash
# vudu info: the headers, sections and symbol tables of a PE file, in text and JSON; on real DLLs,
# the export and import tables agree with objdump's reading of them.
set -u -o pipefail
source "$(dirname "$0")/../support/cli_harness.sh" "$@"

same "text" "format         PE32
machine        014C (i386)
image base     00400000
entry point    00401000 (rva 00001000)
size of image  00003000

sections (2)
  name      rva       vsize     raw off   raw size  flags
  .text     00001000  00000016  00000200  00000200  60000020 code execute read
  .data     00002000  00000200  00000400  00000200  C0000040 data read write

exports (4) of symbols.dll
      1  00401000  start
      2  00401010  helper
      3  00401015  #3
      4  00402073  Forwarded -> OTHER.Target

imports (3)
  00402180  KERNEL32.dll!ExitProcess
  00402184  KERNEL32.dll!#7
  004021A0  USER32.dll!MessageBoxA" "$("$vudu" info "$fixtures/symbols32.exe")"

same "json" '{"file": "-", "format": "PE32+", "machine": "8664", "machine_name": "x86-64", "image_base": "0000000140000000", "entry_point": "0000000140001000", "size_of_image": "00003000", "sections": [{"name": ".text", "rva": "00001000", "virtual_size": "00000018", "raw_offset": "00000200", "raw_size": "00000200", "flags": "60000020", "flag_names": ["code", "execute", "read"]}, {"name": ".data", "rva": "00002000", "virtual_size": "00000200", "raw_offset": "00000400", "raw_size": "00000200", "flags": "C0000040", "flag_names": ["data", "read", "write"]}], "dll_name": "symbols.dll", "exports": [{"name": "start", "ordinal": 1, "address": "0000000140001000", "forwarder": null}, {"name": "helper", "ordinal": 2, "address": "0000000140001010", "forwarder": null}, {"name": null, "ordinal": 3, "address": "0000000140001017", "forwarder": null}, {"name": "Forwarded", "ordinal": 4, "address": "0000000140002073", "forwarder": "OTHER.Target"}], "imports": [{"dll": "KERNEL32.dll", "name": "ExitProcess", "ordinal": null, "slot": "0000000140002180"}, {"dll": "KERNEL32.dll", "name": null, "ordinal": 7, "slot": "0000000140002188"}, {"dll": "USER32.dll", "name": "MessageBoxA", "ordinal": null, "slot": "00000001400021A0"}], "symbols": [], "symbol_fault": null}' \
    "$("$vudu" info --json - <"$fixtures/symbols64.exe")"

# The options the commands share: --color is taken (info prints no colour), --json with it.
same "--color never" "$("$vudu" info "$fixtures/symbols32.exe")" "$("$vudu" info "$fixtures/symbols32.exe" --color never)"
same "--color=always --json" "$("$vudu" info --json "$fixtures/symbols32.exe")" \
    "$("$vudu" info "$fixtures/symbols32.exe" --color=always --json)"

# Images mingw-w64 links without stripping: long section names from the COFF string table, and the
# COFF symbols (external ones, and static functions) at their addresses, as objdump reads them.
for exe in "$fixtures"/mingw_symbols32.exe "$fixtures"/mingw_symbols64.exe; do
    "$vudu" info --json "$exe" >"$tmp/ours.json" || fail "$exe: exit status $?"
    command -v objdump >/dev/null || { echo "objdump missing: the mingw fixtures are not compared"; break; }
    objdump -h -t "$exe" >"$tmp/objdump.txt"
    python3 - "$tmp/ours.json" "$tmp/objdump.txt" <<'PY' || fail "$exe: names differ from objdump's"
import json, re, sys
ours = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
theirs_sections = re.findall(r"^\s+\d+ (\S+)\s+[0-9a-f]{8}\s+([0-9a-f]+)", text, re.M)
base = int(ours["image_base"], 16)
mine_sections = [(s["name"], base + int(s["rva"], 16)) for s in ours["sections"]]
assert mine_sections == [(name, int(vma, 16)) for name, vma in theirs_sections], (mine_sections, theirs_sections)
assert any(len(name) > 8 for name, _ in mine_sections), "no long section name"
vmas = [int(vma, 16) for _, vma in theirs_sections]
theirs_symbols = []
for sec, ty, scl, value, name in re.findall(
        r"^\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl 0x00\)\(ty\s+([0-9a-f]+)\)\(scl\s+(\d+)\) \(nx \d+\) 0x([0-9a-f]+) (\S+)$",
        text, re.M):
    sec, scl = int(sec), int(scl)
    if 1 <= sec <= len(vmas) and (scl == 2 or (scl == 3 and int(ty, 16) & 0x30 == 0x20)):
        theirs_symbols.append((name, vmas[sec - 1] + int(value, 16)))
mine_symbols = [(s["name"], int(s["address"], 16)) for s in ours["symbols"]]
assert mine_symbols == theirs_symbols, (mine_symbols, theirs_symbols)
assert {"_twice", "twice"} & {name for name, _ in mine_symbols}, "no function among the symbols"
assert ours["symbol_fault"] is None
PY
done

# Errors: exit status 2, one line naming the command, JSON under --json.
while IFS='|' read -r message args; do
    # shellcheck disable=SC2086
    err=$("$vudu" info $args 2>&1 >/dev/null); status=$?
    [ "$status" -eq 2 ] || fail "[$args]: exit status $status"
    same "[$args]" "vudu info: $message" "$err"
    # shellcheck disable=SC2086
    same "[$args] json" "{\"error\": \"vudu info: $message\"}" "$("$vudu" info --json $args 2>/dev/null)"
done <<EOF
no FILE given (try --help)|
unknown option '--all' (try --help)|$fixtures/symbols32.exe --all
--color takes auto, always or never, not 'blue'|$fixtures/symbols32.exe --color blue
cannot read /dev/null: not a regular file|/dev/null
$fixtures/obfuscated32.listing: not a PE file: no MZ signature|$fixtures/obfuscated32.listing
EOF

# Real DLLs against objdump: every export (ordinal, address, name, forwarder) and every import
# (DLL and name or ordinal, in order).
compare_with_objdump() {  # dll
    "$vudu" info --json "$1" >"$tmp/ours.json" || { fail "$1: exit status $?"; return; }
    objdump -p "$1" >"$tmp/objdump.txt"
    python3 - "$tmp/ours.json" "$tmp/objdump.txt" <<'PY' || fail "$1: tables differ from objdump's"
import json, re, sys
ours = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
base = int(ours["image_base"], 16)
mine_exports = sorted((e["ordinal"], int(e["address"], 16) - base, e["name"] or "", e["forwarder"] or "")
                      for e in ours["exports"])
functions = {}
for ordinal, rva, kind, forwarder in re.findall(
        r"\[\s*\d+\] \+base\[\s*(\d+)\] ([0-9a-f]+) (Export|Forwarder) RVA(?: -- (\S+))?", text):
    functions[int(ordinal)] = (int(rva, 16), forwarder)
ordinal_base = int(re.search(r"Export Address Table -- Ordinal Base (\d+)", text).group(1)) if functions else 0
names = {}
table = text.split("[Ordinal/Name Pointer] Table", 1)
for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", table[1] if len(table) > 1 else "", re.M):
    names.setdefault(int(index) + ordinal_base, []).append(name)
theirs_exports = []
for ordinal, (rva, forwarder) in functions.items():
    for name in names.get(ordinal, [""]):
        theirs_exports.append((ordinal, rva, name, forwarder))
theirs_exports.sort()
mine_imports = [(i["dll"], i["name"] or "#%d" % i["ordinal"]) for i in ours["imports"]]
theirs_imports = []
for block in text.split("\tDLL Name: ")[1:]:
    dll = block.split("\n", 1)[0]
    for line in block.split("\n")[2:]:
        m = re.match(r"^\t([0-9a-f]+)\t\s*(\d+)\s+(\S+)", line)
        if not m:
            break
        theirs_imports.append((dll, "#%d" % int(m.group(2)) if m.group(3) == "<none>" else m.group(3)))
ok = True
if mine_exports != theirs_exports:
    print("exports: %d ours, %d objdump's; first difference: %s" % (len(mine_exports), len(theirs_exports),
          next((a, b) for a, b in zip(mine_exports + [None], theirs_exports + [None]) if a != b)), file=sys.stderr)
    ok = False
if mine_imports != theirs_imports:
    print("imports: %d ours, %d objdump's" % (len(mine_imports), len(theirs_imports)), file=sys.stderr)
    ok = False
if not (mine_exports or mine_imports):
    print("no symbols read at all", file=sys.stderr)
    ok = False
sys.exit(0 if ok else 1)
PY
}
wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
mingw=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*/ 2>/dev/null | head -1)
checked=0
for dll in "$wine"/kernel32.dll "$wine"/kernelbase.dll "$wine"/msvcrt.dll "$wine"/ntdll.dll "$wine"/icmp.dll \
    "$wine"/user32.dll "$mingw"libgcc_s_dw2-1.dll "$mingw"libatomic-1.dll; do
    [ -f "$dll" ] || continue
    command -v objdump >/dev/null && command -v python3 >/dev/null || break
    compare_with_objdump "$dll"
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || echo "wine64, mingw-w64, objdump or python3 missing: the comparison with objdump is skipped"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "info: ok ($checked real DLLs compared with objdump)"
