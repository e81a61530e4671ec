// vudu decode: bytes in, one line per instruction out, stepping the way the
// viewer steps (an undefined opcode advances one byte).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Disasm.h"
#include "commands.h"
#include "json_text.h"

using vudu::JsonString;

namespace {

// Printed by --help. The exit statuses it lists are the ones that Fail, the truncation check and
// the end of RunDecode return.
const char kDecodeUsage[] =
    "usage: vudu decode [--mode 32|64] [--va HEX] [--json] [HEXBYTES...]\n"
    "\n"
    "Decodes the bytes one instruction after another. Bytes are hexadecimal, with\n"
    "or without blanks, given as arguments or, when there are none, on standard input.\n"
    "\n"
    "  --mode 32|64  decoding mode (default 32)\n"
    "  --va HEX      virtual address of the first byte (default 401000 in 32-bit\n"
    "                mode, 140001000 in 64-bit mode); 0 makes targets relative to\n"
    "                where the bytes lie in memory, as the engine defines it\n"
    "  --json        one JSON object per instruction instead of text\n"
    "\n"
    "Exit status: 0 all bytes decoded, 1 the last instruction runs past the bytes,\n"
    "2 bad arguments or bad hexadecimal.\n";

// Every argument or input error ends the command with status 2.
int Fail(const std::string& message) {
    std::fprintf(stderr, "vudu decode: %s\n", message.c_str());
    return 2;
}

// Gives -1 for anything that is not a hexadecimal digit, blanks included, so the callers handle
// blanks themselves.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the bytes of text to out; on failure returns a message.
std::string ParseHex(const std::string& text, std::vector<uint8_t>& out, int& pending) {
    // pending carries a half byte from one call to the next. A pair may therefore be split by
    // blanks or across arguments: "0" and "F" give 0Fh. Bytes appended before an error stay in
    // out.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        const int v = HexValue(c);
        if (v < 0) return std::string("not a hexadecimal digit: '") + c + "'";
        // -1 means no half byte is waiting; otherwise pending holds the high digit.
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<uint8_t>(pending * 16 + v));
            pending = -1;
        }
    }
    return {};
}

// Takes an optional 0x prefix and then 1 to 16 digits, so the value cannot overflow 64 bits. "0x"
// alone is rejected as empty.
bool ParseAddress(const char* text, uint64_t& value) {
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (!*p || std::strlen(p) > 16) return false;
    value = 0;
    for (; *p; ++p) {
        const int v = HexValue(*p);
        if (v < 0) return false;
        value = value * 16 + static_cast<uint64_t>(v);
    }
    return true;
}

// A wide address gets 16 digits. Otherwise only the low 32 bits are printed, in 8 digits.
std::string FormatAddress(uint64_t value, bool wide) {
    char buffer[24];
    if (wide) {
        std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(value));
    } else {
        std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFFu));
    }
    return buffer;
}

}  // namespace

int RunDecode(int argc, char** argv) {
    // 0 stands for 32-bit code in record.Mode; only 64 selects 64-bit decoding.
    uint32_t mode = 0;
    bool json = false;
    bool vaGiven = false;
    uint64_t va = 0;
    std::vector<uint8_t> bytes;
    int pending = -1;
    bool bytesGiven = false;
    // Options and byte arguments may be mixed in any order; all byte arguments feed the same
    // pending half byte.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kDecodeUsage, stdout);
            return 0;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--mode") {
            if (++i >= argc) return Fail("--mode needs a value: 32 or 64");
            const std::string m = argv[i];
            if (m == "32") {
                mode = 0;
            } else if (m == "64") {
                mode = 64;
            } else {
                return Fail("--mode must be 32 or 64, not '" + m + "'");
            }
        } else if (arg == "--va") {
            if (++i >= argc) return Fail("--va needs a hexadecimal address");
            if (!ParseAddress(argv[i], va))
                return Fail(std::string("bad address for --va: '") + argv[i] + "'");
            vaGiven = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return Fail("unknown option '" + arg + "' (try --help)");
        } else {
            bytesGiven = true;
            const std::string error = ParseHex(arg, bytes, pending);
            if (!error.empty()) return Fail(error);
        }
    }
    // Standard input is read only when no byte argument appeared. An empty argument "" still
    // counts as one, and then leads to "no bytes to decode".
    if (!bytesGiven) {
        const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        const std::string error = ParseHex(input, bytes, pending);
        if (!error.empty()) return Fail(error);
    }
    if (pending >= 0) return Fail("odd number of hexadecimal digits");
    if (bytes.empty()) return Fail("no bytes to decode");
    const bool wide = mode == 64;
    // Defaults are applied after parsing, so --mode and --va may come in either order.
    if (!vaGiven) va = wide ? 0x140001000ull : 0x401000ull;
    // In 32-bit mode a given address keeps only its low 32 bits: --va 100401000 becomes 401000.
    if (!wide) va &= 0xFFFFFFFFu;

    InstructionRecord record{};
    record.Mode = mode;
    size_t offset = 0;
    while (offset < bytes.size()) {
        record.CodePtr = bytes.data() + offset;
        record.BlockSize = static_cast<uint32_t>(bytes.size() - offset);
        // 32-bit addresses wrap as well: va FFFFFFFFh at offset 1 gives address 0.
        const uint64_t address = wide ? va + offset : (va + offset) & 0xFFFFFFFFu;
        record.VirtualAddress = address;
        const int32_t result = Disasm(&record);
        // A result of 0 means the instruction needs more bytes than remain. Exit status 1 tells
        // this apart from bad input.
        if (result == 0) {
            // stdout is flushed so that lines already printed appear before the message on a
            // shared terminal.
            std::fflush(stdout);
            std::fprintf(stderr,
                         "vudu decode: the instruction at %s runs past the end of the bytes (%zu left)\n",
                         FormatAddress(address, wide).c_str(), bytes.size() - offset);
            return 1;
        }
        // A negative result steps one byte, the viewer's step over an undefined opcode; the
        // record's text is still printed for it.
        const size_t length = result < 0 ? 1 : static_cast<size_t>(result);
        std::string hex;
        for (size_t k = 0; k < length; ++k) {
            char b[4];
            // JSON gets the bytes without blanks ("0F05"); text output separates them ("0F 05").
            std::snprintf(b, sizeof b, json ? "%02X" : (k ? " %02X" : "%02X"), bytes[offset + k]);
            hex += b;
        }
        if (json) {
            std::printf(
                "{\"address\": \"%s\", \"bytes\": \"%s\", \"result\": %d, \"text\": %s, \"branch_kind\": %d, "
                "\"branch_condition\": %d, \"branch_target\": \"%s\"}\n",
                FormatAddress(address, wide).c_str(), hex.c_str(), result, JsonString(record.Text).c_str(),
                record.BranchKind, record.BranchCondition, FormatAddress(record.BranchTarget, wide).c_str());
        } else {
            // The bytes are padded to 30 columns so the texts line up.
            std::printf("%s  %-30s %s\n", FormatAddress(address, wide).c_str(), hex.c_str(), record.Text);
        }
        offset += length;
    }
    return 0;
}
