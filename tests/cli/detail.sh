#!/usr/bin/env bash
# --detail on vudu walk and vudu decode: the detail object on each JSON row, the breakdown under each
# text row, and the details no byte after an instruction, nor a host address, may leak into.
set -u -o pipefail
source "$(dirname "$0")/../support/cli_harness.sh" "$@"

# A RIP-relative call through the import table: the absolute address comes from the row's address.
same "walk --detail --json row (PE32+)" '{"address": "0000000140001000", "bytes": "FF157A110000", "length": 6, "text": "call qword ptr [140002180h]", "text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 3, "branch_condition": 0, "branch_target": null, "followed": [], "label": "start", "ref": "KERNEL32.dll!ExitProcess", "detail": {"kind": "instruction", "mnemonic": "call", "mnemonic_id": 71, "encoding": "legacy", "category": "call", "isa_set": "base", "prefixes": [], "operand_size": 64, "address_size": 64, "operands": [{"type": "mem", "size": 64, "access": "r", "mem": {"segment": "ds", "base": "rip", "index": null, "scale": 1, "disp": 4474, "disp_size": 4, "address_size": 64, "rip_relative": true, "absolute": "0x140002180"}}], "implicit": [{"type": "reg", "size": 64, "access": "rw", "reg": "rsp"}, {"type": "mem", "size": 64, "access": "w", "mem": {"segment": "ss", "base": "rsp", "index": null, "scale": 1, "disp": 0, "disp_size": 0, "address_size": 64, "rip_relative": false}}, {"type": "reg", "size": 64, "access": "rw", "reg": "rip"}], "regs_read": ["rsp", "rip"], "regs_written": ["rsp", "rip"], "flags_tested": [], "flags_modified": [], "flags_set": [], "flags_cleared": [], "flags_undefined": []}}
{"status": "--> 1 lines disassembled !", "end": "completed", "start": "0000000140001000", "isa": "modern"}' \
    "$("$vudu" walk "$fixtures/symbols64.exe" --count 1 --detail --json)"

# The detail only adds: without it, every row (junk, undefined bytes, followed jumps) is the row
# --json prints, in both instruction sets.
for isa in modern classic; do
    for exe in obfuscated32.exe obfuscated64.exe; do
        "$vudu" walk "$fixtures/$exe" --count 300 --isa $isa --json >"$tmp/plain"
        "$vudu" walk "$fixtures/$exe" --count 300 --isa $isa --json --detail >"$tmp/detail"
        [ "$(grep -c '"detail": {"kind": "' "$tmp/detail")" -eq 300 ] || fail "$exe $isa: not a detail on each row"
        same "$exe $isa: rows without their detail" "$(cat "$tmp/plain")" \
            "$(sed 's/, "detail": {.*}}$/}/' "$tmp/detail")"
    done
done

# The breakdown goes under its row, after the label line and the ref.
same "walk --detail text (PE32)" "start:
00401000  FF 15 80 21 40 00              call dword ptr [402180h] ; KERNEL32.dll!ExitProcess
          operands: r [ds:0x402180] (32)
          implicit: rw esp (32), w [ss:esp] (32), rw eip (32)
          read: esp eip
          written: esp eip
          call, base, legacy, operand size 32, address size 32
00401006  E8 05 00 00 00                 call 401010h ; helper
          operands: r -> 0x401010 (32)
          implicit: rw esp (32), w [ss:esp] (32), rw eip (32)
          read: esp eip
          written: esp eip
          call, base, legacy, operand size 32, address size 32
--> 2 lines disassembled !" "$("$vudu" walk "$fixtures/symbols32.exe" --count 2 --detail --color never)"

# An undefined byte is undefined, whatever the zero bytes after a copy of it would decode as (0F 00
# is sldt); in 64-bit classic code 06 is an opcode 64-bit code does not have.
same "undefined bytes have no operands" '{"kind": "undefined", "mnemonic": "", "mnemonic_id": 0}
{"kind": "undefined", "mnemonic": "", "mnemonic_id": 0}
{"kind": "invalid_in_64", "mnemonic": "", "mnemonic_id": 0}' \
    "$({ "$vudu" decode --json --detail --isa classic 0F 04 | head -1
        "$vudu" decode --json --detail 0F 04 | head -1
        "$vudu" decode --json --detail --mode 64 --isa classic 06 90 | head -1; } | sed 's/.*"detail": //; s/}$//')"

# At address 0 a target and a RIP-relative address are numbers from 0, not where the bytes lie.
same "address 0 (64-bit)" '"absolute": "0x17"
"target": "0xc"' "$("$vudu" decode --json --detail --mode 64 --va 0 48 8B 05 10 00 00 00 E8 00 00 00 00 |
    grep -o '"absolute": "[^"]*"\|"target": "[^"]*"')"
same "address 0 (32-bit)" '"target": "0x5"' \
    "$("$vudu" decode --json --detail --va 0 E8 00 00 00 00 | grep -o '"target": "[^"]*"')"

finish "detail"
