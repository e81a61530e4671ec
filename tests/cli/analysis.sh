#!/usr/bin/env bash
# vudu functions, cfg and xrefs, and walk --name: outputs on the generated fixtures, the graph's JSON
# against the known graph, the pictures, strings in rows, and errors.
set -u
source "$(dirname "$0")/../support/cli_harness.sh" "$@"
# Under AddressSanitizer: Graphviz and fontconfig keep memory to the end, which is not ours to free.
export LSAN_OPTIONS="suppressions=$src/tests/support/graphviz.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# run NAME STATUS -- command...: the exit status, output in $tmp/out and $tmp/err
run() {
    local name="$1" want="$2"
    shift 3
    timeout 120 "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    local got=$?
    [ "$got" -eq "$want" ] || { fail "$name: exit status $got, expected $want"; cat "$tmp/err" >&2; }
}

# Functions: the symbols fixture's three, its entry ending at the call to ExitProcess.
run "functions" 0 -- "$vudu" functions "$fixtures/symbols32.exe"
same "functions text" "address   blocks  instrs  calls  callers  found    name
00401000       1       1      0        0  entry    start
00401010       1       2      0        0  export   helper
00401015       1       1      0        0  export   #3
--> 3 functions, 8 instructions decoded: complete" "$(cat "$tmp/out")"
run "functions json" 0 -- "$vudu" functions "$fixtures/cfg64.exe" --json --no-pdata
python3 - "$tmp/out" "$fixtures/cfg64.cfg" <<'PY' || fail "functions json"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
known = [int(l.split()[1], 16) for l in open(sys.argv[2]) if l.startswith("function")]
functions, status = lines[:-1], lines[-1]
assert status == {"status": "complete", "functions": 4}, status
assert [int(f["address"], 16) for f in functions] == sorted(known)
for f in functions:
    assert set(f) == {"address", "name", "blocks", "instructions", "calls", "callers"}, f
    assert f["name"] is None
main = [f for f in functions if int(f["address"], 16) == known[0]][0]
assert len(main["calls"]) == 3 and main["callers"] == [] and main["blocks"] == 11, main
PY

# The graph's JSON is the known graph, in the issue's shape, rows as vudu walk --json prints them.
for fixture in cfg32 cfg64 cfg32_opaque cfg64_opaque; do
    fold=""
    [[ $fixture == *opaque ]] && fold="--fold"
    while read -r _ start; do
        run "cfg $fixture $start" 0 -- "$vudu" cfg "$fixtures/$fixture.exe" --at "$start" $fold --format json
        "$vudu" walk "$fixtures/$fixture.exe" --at "$start" --count 1 --json | head -1 >"$tmp/walk_row"
        python3 - "$tmp/out" "$fixtures/$fixture.cfg" "$start" "$tmp/walk_row" <<'PY' || fail "cfg json $fixture $start"
import json, sys
graph = json.loads(open(sys.argv[1]).read())
assert list(graph) == ["start", "blocks", "folded", "status"], list(graph)
assert graph["status"] == "complete" and int(graph["start"], 16) == int(sys.argv[3], 16)
row_keys = list(json.loads(open(sys.argv[4]).read()))  # a row of `vudu walk --json`
known, current = {}, None
for line in open(sys.argv[2]):
    words = line.split()
    if words[0] == "function":
        current = int(words[1], 16)
    elif current == int(sys.argv[3], 16):
        rows = [] if words[3] == "-" else [int(a, 16) for a in words[3].split(",")]
        successors = set() if words[9] == "-" else {(int(s.split(":")[0], 16), s.split(":")[1]) for s in words[9].split(",")}
        known[int(words[1], 16)] = (rows, successors)
found = {}
for block in graph["blocks"]:
    assert list(block) == ["address", "rows", "successors"], list(block)
    for row in block["rows"]:
        assert list(row) == row_keys, list(row)
    for s in block["successors"]:
        assert list(s) == ["address", "kind"] and s["kind"] in ("taken", "not_taken", "jump", "fallthrough", "folded")
    found[int(block["address"], 16)] = ([int(r["address"], 16) for r in block["rows"]],
                                        {(int(s["address"], 16), s["kind"]) for s in block["successors"]})
assert found == known, (found, known)
for f in graph["folded"]:
    assert list(f) == ["address", "reason"] and f["reason"]
PY
    done < <(grep '^function' "$fixtures/$fixture.cfg")
done

# Text: blocks, their rows and successors, the folded branches with their reasons, the status.
entry=$(head -1 "$fixtures/cfg32_opaque.cfg" | cut -d' ' -f2)
run "cfg text" 0 -- "$vudu" cfg "$fixtures/cfg32_opaque.exe" --fold
grep -q "^function $entry: 11 blocks" "$tmp/out" || fail "cfg text: no heading"
grep -q "^  -> [0-9A-F]\{8\} taken$" "$tmp/out" || fail "cfg text: no taken successor"
grep -q "^  [0-9A-F]\{8\}  j.*: always taken after " "$tmp/out" || fail "cfg text: no folded branch"
[ "$(tail -1 "$tmp/out")" == "--> complete" ] || fail "cfg text: status"

# Pictures: DOT text, and SVG and PNG that Graphviz's library lays out and draws.
run "dot" 0 -- "$vudu" cfg "$fixtures/cfg64.exe" --format dot
grep -q '^digraph cfg {' "$tmp/out" || fail "dot: no graph"
grep -q 'color="#008000"' "$tmp/out" || fail "dot: no green taken edge"
grep -q 'BGCOLOR="#FFFF00"' "$tmp/out" || fail "dot: rows not in the viewer's colours"
run "svg" 0 -- "$vudu" cfg "$fixtures/cfg64.exe" --format svg -o "$tmp/graph.svg"
grep -q '<svg' "$tmp/graph.svg" || fail "svg: not drawn"
run "png" 0 -- "$vudu" cfg "$fixtures/cfg32.exe" --format=png -o "$tmp/graph.png"
[ "$(head -c 8 "$tmp/graph.png" | od -An -tx1 | tr -d ' ')" == "89504e470d0a1a0a" ] || fail "png: not a PNG"

# Cross-references: an import slot's use, a call, and the strings rows take the address of.
run "xrefs slot" 0 -- "$vudu" xrefs "$fixtures/symbols32.exe" --name KERNEL32.dll!ExitProcess --color never
same "xrefs slot" "00401000  FF 15 80 21 40 00              call dword ptr [402180h] ; KERNEL32.dll!ExitProcess   [call, in 00401000]
--> 1 references to 00402180 (KERNEL32.dll!ExitProcess) in 3 functions: complete" "$(cat "$tmp/out")"
straight=$(sed -n 3p <(grep '^function' "$fixtures/cfg32.cfg")  | cut -d' ' -f2)
run "xrefs call" 0 -- "$vudu" xrefs "$fixtures/cfg32.exe" "$straight" --json
python3 - "$tmp/out" "$entry" <<'PY' || fail "xrefs call json"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
refs, status = lines[:-1], lines[-1]
assert len(refs) == 1 and refs[0]["kind"] == "call" and list(refs[0]) == ["address", "kind", "function", "row"], refs
assert status["status"].startswith("1 references to "), status
PY
# A small image whose code takes the address of an ASCII and a UTF-16 string.
python3 - "$src/tools" "$tmp/strings.exe" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import pe_fixture_generator as g
code = bytes.fromhex("6800204000" "8D0510204000" "C3")  # push 402000h; lea eax, [402010h]; ret
data = b"Hello, world\0\0\0\0" + "Wide".encode("utf-16-le") + b"\0\0"
image, _ = g.Image(False, 0x400000).build(code, 0x1000, data)
open(sys.argv[2], "wb").write(image)
PY
run "xrefs string" 0 -- "$vudu" xrefs "$tmp/strings.exe" 402000 --color never
grep -qF 'push 402000h ; "Hello, world"   [address, in 00401000]' "$tmp/out" || fail "xrefs: no ASCII string"
run "cfg strings" 0 -- "$vudu" cfg "$tmp/strings.exe" --format json
grep -qF '"string": "Hello, world"' "$tmp/out" || fail "cfg json: no string"
grep -qF '"string": "Wide"' "$tmp/out" || fail "cfg json: no UTF-16 string"

# walk --name starts at an export.
run "walk --name" 0 -- "$vudu" walk "$fixtures/symbols32.exe" --name helper --count 1 --color never
same "walk --name" "helper:
00401010  A1 84 21 40 00                 mov eax, dword ptr [402184h] ; KERNEL32.dll!#7
--> 1 lines disassembled !" "$(cat "$tmp/out")"

# Errors: one line naming the command, exit status 2; under JSON as {"error": ...}.
while IFS='|' read -r name message args; do
    # shellcheck disable=SC2086
    run "$name" 2 -- "$vudu" $args
    same "$name" "$message" "$(cat "$tmp/err")"
done <<CASES
cfg: no such export|vudu cfg: no export named 'nope'|cfg $fixtures/symbols32.exe --name nope
cfg: two starts|vudu cfg: give one of --at, --rva and --name|cfg $fixtures/symbols32.exe --at 401000 --name helper
cfg: bad format|vudu cfg: --format takes text, json, dot, svg or png, not 'gif'|cfg $fixtures/symbols32.exe --format gif
cfg: no file|vudu cfg: no FILE given (try --help)|cfg
functions: unknown option|vudu functions: unknown option '--fast' (try --help)|functions $fixtures/symbols32.exe --fast
xrefs: no address|vudu xrefs: give an address or --name, one of them|xrefs $fixtures/symbols32.exe
xrefs: no such name|vudu xrefs: no export or import named 'nope'|xrefs $fixtures/symbols32.exe --name nope
walk: no such export|vudu walk: no export named 'nope'|walk $fixtures/symbols32.exe --name nope
CASES
run "cfg json error" 2 -- "$vudu" cfg "$fixtures/symbols32.exe" --name nope --format json
same "cfg json error" '{"error": "vudu cfg: no export named '"'"'nope'"'"'"}' "$(cat "$tmp/out")"
# An unmapped start: a status, exit 1.
run "cfg out of range" 1 -- "$vudu" cfg "$fixtures/symbols32.exe" --at 901000 --json
same "cfg out of range" '{"start": "00901000", "blocks": [], "folded": [], "status": "out of range: the start address is not mapped"}' "$(cat "$tmp/out")"

finish "analysis commands"
