// vudu decode: bytes in, one line per instruction out, stepping the way the viewer steps (an
// undefined opcode advances one byte).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "Disasm.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "walk/address_text.h"
#include "walk/arguments.h"
#include "walk/decode_at.h"
#include "walk/decode_stream.h"
#include "walk/instruction_detail.h"
#include "pe/image_loader.h"
#include "walk/json_text.h"
#include "walk/walk_rows.h"

namespace {

using cli::CommandError;

// Text for --help, handed to OptionReader::HelpOrVersion. The byte forms it lists are exactly the
// ones ParseBytes accepts, so a change to either should be made in both.
const char kDecodeUsage[] =
    "usage: vudu decode [--mode 32|64] [--isa modern|classic] [--va HEX] [--json]\n"
    "                   [--detail] [--color WHEN] [BYTES... | -]\n"
    "       vudu decode --file PATH [--offset N] [--length N] [--mode 32|64]\n"
    "                   [--isa modern|classic] [--va HEX] [--json] [--detail] [--color WHEN]\n"
    "\n"
    "Decodes bytes one instruction after another. Bytes are given as arguments or,\n"
    "when there are none or '-' is given, on standard input: hexadecimal digit pairs\n"
    "with or without blanks (558BEC, 55 8B EC), or as C and Python write them\n"
    "(\\x55\\x8B, 0x55, 0x8B, b\"\\x55\", {0x55, 0x8B}); quotes, commas, braces and\n"
    "brackets are skipped, and the forms mix.\n"
    "With --file the bytes are the file's own (PATH - is standard input).\n"
    "\n"
    "  --mode 32|64  decoding mode (default 32)\n"
    "  --isa modern|classic\n"
    "                the instruction set: modern, today's extensions (VEX, EVEX,\n"
    "                SSE4, AES, SHA, BMI, ...) with today's texts (default), or\n"
    "                classic, the texts the viewer has always shown\n"
    "  --va HEX      virtual address of the first byte (default 401000 in 32-bit\n"
    "                mode, 140001000 in 64-bit mode); 0x allowed; at most FFFFFFFF\n"
    "                in 32-bit mode, where addresses wrap at 32 bits\n"
    "  --file PATH   decode the raw bytes of a file\n"
    "  --offset N    start that many bytes into the file (default 0)\n"
    "  --length N    decode at most that many bytes (default: to the file's end)\n"
    "  --json        one JSON object per instruction instead of text (address,\n"
    "                bytes, length, text, branch_kind, branch_condition,\n"
    "                branch_target, isa); errors as {\"error\": ...}\n"
    "  --detail      under each instruction, its operands, the registers it reads\n"
    "                and writes and the flags it uses; with --json a \"detail\"\n"
    "                object in each instruction's object\n"
    "  --color WHEN  colour the texts as the walk does: auto (on a terminal, unless\n"
    "                NO_COLOR is set or TERM is dumb), always or never (default auto)\n"
    "\n"
    "N is decimal, or hexadecimal after 0x. Options take their value as --opt value\n"
    "or --opt=value.\n"
    "\n"
    "Exit status: 0 all bytes decoded, 1 the last instruction runs past the bytes,\n"
    "2 bad arguments, bad bytes or a file that cannot be read.\n";

// Value of one hexadecimal digit in either case, or -1 for any other character; callers test for a
// result >= 0, so -1 is the only failure signal.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What surrounds bytes pasted from C or Python, and blanks: none of it is a byte.
bool IsSeparator(char c) {
    // Blanks plus the punctuation of pasted C arrays and Python literals; ParseBytes steps over
    // these one character at a time, so "{0x55, 0x8B}" leaves only the two 0x forms to read.
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case '"':
        case '\'':
        case '{':
        case '}':
        case '[':
        case ']':
            return true;
        default:
            return false;
    }
}

// Appends the bytes of text to out: hexadecimal digit pairs, or one byte after \x or 0x (one or two
// digits). pending holds a digit whose pair goes on in the next text, as blanks may split a pair.
void ParseBytes(const std::string& text, std::vector<uint8_t>& out, int& pending) {
    const size_t size = text.size();
    // Every branch either advances i or throws, so the scan always ends.
    for (size_t i = 0; i < size;) {
        const char c = text[i];
        const char next = i + 1 < size ? text[i + 1] : '\0';
        if (IsSeparator(c)) {
            ++i;
        } else if ((c == '\\' && next == 'x') || (c == '0' && (next == 'x' || next == 'X'))) {
            // A \x or 0x form cannot complete a half pair: in "5 0x8B" the 5 would be left
            // orphaned, so it is rejected here rather than at the end of input.
            if (pending >= 0) throw CommandError{"odd number of hexadecimal digits"};
            size_t end = i + 2;
            int value = 0;
            while (end < size && HexValue(text[end]) >= 0) value = value * 16 + HexValue(text[end++]);
            const size_t digits = end - (i + 2);
            if (digits == 0 || digits > 2) {
                throw CommandError{"bad byte '" + text.substr(i, end - i) + "' (" + text.substr(i, 2) +
                                   " takes one or two hexadecimal digits)"};
            }
            out.push_back(static_cast<uint8_t>(value));
            i = end;
        } else if (c == 'b' && pending < 0 && (next == '"' || next == '\'')) {
            // Only the b is skipped; the quote after it is dropped as a separator on the next
            // pass. Because of the pending test, "5b'" reads b as the second digit of 0x5B.
            ++i;  // a Python bytes literal
        } else if (const int v = HexValue(c); v >= 0) {
            // A lone digit waits in pending, which outlives this call, so "5" and "5" given as two
            // arguments still make the byte 0x55.
            if (pending < 0) {
                pending = v;
            } else {
                out.push_back(static_cast<uint8_t>(pending * 16 + v));
                pending = -1;
            }
            ++i;
        } else {
            // Anything else, such as a letter past f or a lone backslash, stops parsing and names
            // the offending character.
            throw CommandError{std::string("not a hexadecimal digit: '") + c + "'"};
        }
    }
}

// Reads at most length bytes from offset on of a regular file, or of standard input for "-".
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, uint64_t length) {
    // Starts as standard input and is replaced by an opened file only for a real path; the close
    // at the end relies on this to leave standard input open.
    std::FILE* file = stdin;
    if (path != "-") {
        std::error_code error;
        // The error_code overload does not throw. The checks that follow reject missing paths as
        // well as directories and devices, whose size cannot be taken.
        const auto status = std::filesystem::status(path, error);
        if (error) throw CommandError{"cannot read " + path + ": " + error.message()};
        if (!std::filesystem::is_regular_file(status))
            throw CommandError{"cannot read " + path + ": not a regular file"};
        const uint64_t size = std::filesystem::file_size(path, error);
        if (error) throw CommandError{"cannot read " + path + ": " + error.message()};
        // An offset equal to the size is allowed and yields no bytes, which ParseArguments then
        // reports as "no bytes to decode".
        if (offset > size) {
            throw CommandError{"--offset " + std::to_string(offset) + " lies past the end of " + path + " (" +
                               std::to_string(size) + " bytes)"};
        }
        // Cannot underflow after the check above. For example, a 100-byte file with --offset 0x40
        // and the default length UINT64_MAX gives 36 bytes.
        length = std::min(length, size - offset);
        file = std::fopen(path.c_str(), "rb");
        if (!file) throw CommandError{"cannot read " + path + ": " + std::strerror(errno)};
        // Seeks only for a nonzero offset. On failure the file is closed here, because the throw
        // skips the close further down.
        if (offset && fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
            std::fclose(file);
            throw CommandError{"cannot read " + path + ": cannot seek to --offset"};
        }
    } else {
        // Standard input cannot seek: its first bytes are skipped.
        for (uint64_t skipped = 0; skipped < offset && std::fgetc(file) != EOF; ++skipped) {
        }
    }
    std::vector<uint8_t> bytes;
    // For a file, length has been clamped to what lies past the offset; for standard input it
    // stays as given.
    vudu::ReadUpTo(file, bytes, length);
    // The error state is read before fclose, after which the stream may no longer be used.
    // Standard input is never closed.
    const bool failed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (failed) throw CommandError{"cannot read " + (path == "-" ? std::string("standard input") : path)};
    return bytes;
}

// Filled by ParseArguments and then consumed by RunDecode.
struct DecodeOptions {
    // 0 stands for 32-bit and 64 for 64-bit, as --mode sets it. The same value goes to the decoder
    // and to the address helpers.
    uint32_t mode = 0;
    vudu::InstructionSet isa = cli::DefaultIsa;
    cli::SharedOptions shared;
    bool detail = false;
    // The Given flags tell an explicit value apart from a default, so the cross-option checks and
    // the default address act on what was actually passed.
    bool vaGiven = false;
    uint64_t va = 0;
    std::string file;
    bool fileGiven = false;
    uint64_t offset = 0;
    bool offsetGiven = false;
    // UINT64_MAX stands for no limit; ReadFileBytes clamps it to what the file holds.
    uint64_t length = UINT64_MAX;
    bool lengthGiven = false;
    // The bytes to decode, whether they came from operands, standard input or the file.
    std::vector<uint8_t> bytes;
};

// Parses the arguments; returns false after --help.
bool ParseArguments(int argc, char** argv, DecodeOptions& o) {
    cli::OptionReader args(argc, argv);
    // Carries an unpaired digit across operands and into the standard-input text. It is checked
    // only once all input has been read.
    int pending = -1;
    bool bytesGiven = false;
    bool stdinGiven = false;  // "-": the hexadecimal text comes from standard input, as without bytes
    std::string value;
    while (args.Next()) {
        // Each argument is tried against the options in turn, and the first match consumes it.
        if (args.HelpOrVersion(kDecodeUsage)) {
            return false;
        } else if (cli::ReadSharedOption(args, o.shared)) {
        } else if (args.Flag("--detail")) {
            o.detail = true;
        } else if (args.Value("--mode", value)) {
            if (value != "32" && value != "64")
                throw CommandError{vudu::BadModeMessage("--mode", "'" + value + "'")};
            // "32" is stored as 0, the value DecodeOptions starts with, so omitting --mode and
            // passing 32 behave the same.
            o.mode = value == "64" ? 64 : 0;
        } else if (args.Value("--isa", value)) {
            o.isa = cli::ParseIsa(value);
        } else if (args.Value("--va", value)) {
            o.va = cli::ParseHexAddress(value, "--va");
            o.vaGiven = true;
        } else if (args.Value("--file", value)) {
            o.file = value;
            o.fileGiven = true;
        } else if (args.Value("--offset", value)) {
            o.offset = cli::ParseNumber(value, "--offset");
            o.offsetGiven = true;
        } else if (args.Value("--length", value)) {
            o.length = cli::ParseNumber(value, "--length");
            o.lengthGiven = true;
        } else if (!args.IsOperand()) {
            // An unknown option fails here, before it could be taken as a byte operand.
            throw CommandError{"unknown option '" + std::string(args.Current()) + "' (try --help)"};
        } else if (args.Current() == "-") {
            // "-" carries no bytes itself; it only marks that the bytes come from standard input,
            // which is read below.
            stdinGiven = true;
        } else {
            bytesGiven = true;
            ParseBytes(std::string(args.Current()), o.bytes, pending);
        }
    }
    // The conflict checks run after the loop, so they hold whatever order the arguments came in.
    if (stdinGiven && bytesGiven) throw CommandError{"give bytes or -, not both"};
    if (o.fileGiven && (bytesGiven || stdinGiven)) throw CommandError{"give bytes or --file, not both"};
    if (!o.fileGiven && (o.offsetGiven || o.lengthGiven))
        throw CommandError{"--offset and --length need --file"};
    // This also runs after the loop. "--va 100000000 --mode 64" therefore passes in either order,
    // while the same address in 32-bit mode fails.
    if (o.mode != 64 && o.va > 0xFFFFFFFFu) throw CommandError{vudu::AddressPast32BitsMessage("--va", o.va)};
    if (o.fileGiven) {
        // The file is read only now, once offset and length are both known.
        o.bytes = ReadFileBytes(o.file, o.offset, o.length);
    } else if (!bytesGiven) {
        // Reached with neither byte operands nor --file, whether or not "-" was given; all of
        // standard input is taken as text.
        const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        ParseBytes(input, o.bytes, pending);
    }
    // For example, "55 8" ends with 8 still pending and fails here.
    if (pending >= 0) throw CommandError{"odd number of hexadecimal digits"};
    if (o.bytes.empty()) throw CommandError{"no bytes to decode"};
    return true;
}

}  // namespace

// Parses the arguments and prints one line per instruction. Returns ExitOk after --help or a full
// decode, the reporter's failure code for bad input, or ExitEarly when the last instruction does
// not fit.
int RunDecode(int argc, char** argv) {
    // JSON output is decided from the raw arguments before parsing, so even a parse error is
    // printed as {"error": ...} when --json was passed.
    const cli::Reporter report("decode", cli::WantsJson(argc, argv));
    DecodeOptions o;
    try {
        if (!ParseArguments(argc, argv, o)) return cli::ExitOk;
    } catch (const CommandError& error) {
        return report.Fail(error);
    }
    // The default address depends on the mode, so it is filled in only after parsing has settled
    // --mode.
    if (!o.vaGiven) o.va = vudu::DefaultDecodeAddress(o.mode);

    const bool json = o.shared.Json;
    // Colour applies only to text output; JSON lines never carry escape sequences.
    const bool colour = !json && cli::UseColour(o.shared.ColourWhen);
    vudu::DecodeStream stream(o.bytes, o.va, o.mode, o.isa);
    // Held as a reference and read after each Next call. It supplies the text and branch fields
    // printed for the instruction just returned.
    const InstructionRecord& record = stream.Record();
    vudu::DecodedInstruction instruction;
    while (stream.Next(instruction)) {
        // With --detail, each instruction is decoded a second time from its own bytes and address;
        // otherwise an empty detail is passed along unused.
        const VuduDetail detail = o.detail ? vudu::DecodeDetail(instruction.Bytes, instruction.Address,
                                                                o.mode, o.isa, record.BranchKind)
                                           : VuduDetail{};
        if (json) {
            std::string object = vudu::DecodedJson(instruction, record, o.mode, o.isa);
            if (o.detail) object = vudu::WithDetailJson(std::move(object), detail);
            std::printf("%s\n", object.c_str());
        } else {
            const vudu::RowColours colours = vudu::ColoursFor(record.BranchKind, record.BranchCondition);
            // Prints the address, then the bytes spaced and padded to 30 columns, then the text
            // coloured by branch kind and condition.
            std::printf("%s  %-30s %s\n", vudu::AddressText(instruction.Address, o.mode).c_str(),
                        vudu::BytesText(instruction.Bytes, " ").c_str(),
                        cli::Painted(record.Text, colours, colour).c_str());
            // The ten-space indent sets the breakdown under the instruction's line.
            if (o.detail) std::fputs(vudu::DetailText(detail, "          ").c_str(), stdout);
        }
    }
    // When the remaining bytes cannot hold a whole instruction, this reports the address where it
    // starts and how many bytes were left, and exits with ExitEarly instead of ExitOk.
    if (stream.Truncated()) {
        return report.Fail({"the instruction at " + vudu::AddressText(stream.Address(), o.mode) +
                                " runs past the end of the bytes (" + std::to_string(stream.Left()) +
                                " left)",
                            cli::ExitEarly});
    }
    return cli::ExitOk;
}
