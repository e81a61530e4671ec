#!/usr/bin/env bash
# --isa of vudu decode and vudu walk: classic by default and unchanged, modern reaching the modern
# decoder, its texts, and modern walks taking the same path as classic ones.
set -u -o pipefail
source "$(dirname "$0")/../support/cli_harness.sh" "$@"
exe32="$fixtures/obfuscated32.exe"

for command in decode walk; do
    "$vudu" "$command" --help | grep -q -- "--isa classic|modern" || fail "$command --help says nothing of --isa"
done

# Classic is the default, and saying so changes nothing, in text or JSON.
same "decode: classic by default" "$("$vudu" decode --json C3 90)" "$("$vudu" decode --json --isa classic C3 90)"
same "walk: classic by default" "$("$vudu" walk "$exe32" --json)" "$("$vudu" walk "$exe32" --json --isa=classic)"

# Modern decodes with the modern decoder, and its JSON says so.
same "decode: modern texts" "00401000  C3                             ret
00401001  90                             nop" "$("$vudu" decode --isa modern C3 90)"
same "decode: modern texts (64-bit)" "0000000140001000  F3 48 AB                       rep stosq" \
    "$("$vudu" decode --isa modern --mode 64 F3 48 AB)"
same "decode: modern JSON" '{"address": "00401000", "bytes": "C3", "result": 1, "text": "ret", "branch_kind": 4, "branch_condition": 0, "branch_target": "00000000", "isa": "modern"}' \
    "$("$vudu" decode --isa modern --json C3)"
same "walk: modern JSON" '{"address": "0040100D", "bytes": "C3", "length": 1, "text": "ret", "text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 4, "branch_target": null, "followed": ["0040100B"], "label": null, "ref": null}
{"status": "--> 3 lines disassembled !", "isa": "modern"}' \
    "$("$vudu" walk "$fixtures/symbols32.exe" --count 3 --isa modern --json | tail -2)"

# Jumps are followed by branch kind, so over the obfuscated fixtures a modern walk lists the same
# addresses, with the same bytes, as a classic one.
addresses_and_bytes() { "$vudu" walk "$@" --color never | sed -E 's/^([0-9A-F]+  [0-9A-F ]*[0-9A-F]) .*/\1/'; }
for exe in "$fixtures"/obfuscated32.exe "$fixtures"/obfuscated64.exe "$src/samples/obfuscated_sample.exe"; do
    same "walk: modern follows as classic ($(basename "$exe"))" "$(addresses_and_bytes "$exe")" \
        "$(addresses_and_bytes "$exe" --isa modern)"
done

finish "isa"
