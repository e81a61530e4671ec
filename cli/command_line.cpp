/*
 * Implements the parsing and error-reporting helpers that every vudu command uses. A command first
 * makes a Reporter, whose JSON setting comes from a pre-scan of argv such as WantsJson. It then
 * steps through the arguments with an OptionReader, trying HelpOrVersion, ReadSharedOption, Flag
 * and Value on each current argument. Bad input anywhere becomes a thrown CommandError, which
 * Reporter::Fail prints and turns into an exit status. Numbers, addresses and --isa values are
 * converted by the Parse functions, Painted and UseColour handle terminal colour, and
 * LoadForCommand turns a path or "-" into a loaded image.
 */
#include "cli/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "walk/arguments.h"
#include "walk/json_text.h"

namespace cli {

// Standard output is flushed first, so output written so far comes before the error. The message
// is escaped by JsonString, and the return value is meant to be the exit status.
int Reporter::Fail(const CommandError& error) const {
    const std::string message = "vudu " + command_ + ": " + error.Message;
    if (json_) {
        std::fflush(stdout);
        std::printf("{\"error\": %s}\n", vudu::JsonString(message).c_str());
    } else {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    return error.Status;
}

// Recognises only "--json", and looks no further after "--".
bool WantsJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return false;
        if (arg == "--json") return true;
    }
    return false;
}

// index_ starts at 0, so the first call moves to argv[1] and skips the program name. Only the
// first "--" is consumed, by moving straight on; any later "--" is an operand.
bool OptionReader::Next() {
    if (++index_ >= argc_) return false;
    current_ = argv_[index_];
    if (!operandsOnly_ && current_ == "--") {
        operandsOnly_ = true;
        return Next();
    }
    return true;
}

bool OptionReader::IsOperand() const {
    // "-" and the empty string count as operands, never as options.
    return operandsOnly_ || current_ == "-" || current_.empty() || current_[0] != '-';
}

bool OptionReader::HelpOrVersion(const char* usage) const {
    // -h works like --help. Both print the usage to standard output.
    if (Flag("--help") || Flag("-h")) {
        std::fputs(usage, stdout);
    } else if (Flag("--version")) {
        std::printf("vudu %s\n", Version());
    } else {
        return false;
    }
    return true;
}

// "--at 401000" takes the next argument as the value, even if it begins with '-'. "--at=401000"
// takes the text after '=', and "--at=" gives an empty value. The '=' check keeps "--atx" from
// matching "--at".
bool OptionReader::Value(std::string_view name, std::string& value) {
    if (IsOperand() || current_.substr(0, name.size()) != name) return false;
    if (current_.size() == name.size()) {
        if (index_ + 1 >= argc_) throw CommandError{"option " + std::string(name) + " needs a value"};
        value = argv_[++index_];
        return true;
    }
    if (current_[name.size()] != '=') return false;
    value = std::string(current_.substr(name.size() + 1));
    return true;
}

namespace {

// Gives a digit's value in base 16, or -1 for any other character.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" alone is not a prefix. It is then read as decimal and fails on the 'x'.
bool HasHexPrefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

// The check rejects a digit before the multiplication could overflow. For example,
// 18446744073709551615 is accepted, and 18446744073709551616 fails at its last digit because
// 1844674407370955161 > 1844674407370955160. A sign, a space or an empty string is also rejected.
uint64_t ParseNumber(std::string_view text, std::string_view option) {
    const CommandError bad{"bad number for " + std::string(option) + ": '" + std::string(text) +
                           "' (decimal, or hexadecimal after 0x)"};
    const bool hex = HasHexPrefix(text);
    const std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty()) throw bad;
    const unsigned base = hex ? 16 : 10;
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = DigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) throw bad;
        if (value > (UINT64_MAX - static_cast<unsigned>(digit)) / base) throw bad;
        value = value * base + static_cast<unsigned>(digit);
    }
    return value;
}

uint64_t ParseHexAddress(std::string_view text, std::string_view option) {
    // The hexadecimal rules come from vudu::ParseHexAddress; only the error message names the
    // option.
    if (const std::optional<uint64_t> address = vudu::ParseHexAddress(text)) return *address;
    throw CommandError{vudu::BadAddressMessage(option, "'" + std::string(text) + "'")};
}

std::string FormatHex(uint64_t value) {
    // 16 hexadecimal digits plus the NUL fit in 17 characters. Zero prints as "0".
    char text[17];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

vudu::InstructionSet ParseIsa(std::string_view value) {
    if (const std::optional<vudu::InstructionSet> isa = vudu::ParseInstructionSet(value)) return *isa;
    throw CommandError{vudu::BadInstructionSetMessage("--isa", "'" + std::string(value) + "'")};
}

bool ReadSharedOption(OptionReader& args, SharedOptions& shared) {
    if (args.Flag("--json")) {
        shared.Json = true;
        return true;
    }
    // Any --color value outside auto, always and never is an error, in both the separate and the
    // '=' form.
    if (!args.Value("--color", shared.ColourWhen)) return false;
    if (shared.ColourWhen != "auto" && shared.ColourWhen != "always" && shared.ColourWhen != "never") {
        throw CommandError{"--color takes auto, always or never, not '" + shared.ColourWhen + "'"};
    }
    return true;
}

std::string Painted(std::string_view text, vudu::RowColours colours, bool colour) {
    const bool plain = colours.TextColour == vudu::Black && colours.BackColour == vudu::White;
    if (!colour || plain) return std::string(text);
    char codes[64];
    const vudu::Colour& fore = colours.TextColour;
    int used = std::snprintf(codes, sizeof codes, "\x1b[38;2;%u;%u;%um", fore.Red, fore.Green, fore.Blue);
    // The view draws no highlight for a white or black back colour.
    const vudu::Colour& back = colours.BackColour;
    // The background escape is written right after the foreground one, at codes + used.
    if (back != vudu::White && back != vudu::Black) {
        std::snprintf(codes + used, sizeof codes - static_cast<size_t>(used), "\x1b[48;2;%u;%u;%um", back.Red,
                      back.Green, back.Blue);
    }
    // The reset follows the text, so the colours end with it.
    return codes + std::string(text) + "\x1b[0m";
}

bool UseColour(std::string_view when) {
    if (when == "always") return true;
    if (when == "never") return false;
    // NO_COLOR counts only when it is set and non-empty. After it and TERM=dumb, only a terminal
    // on standard output gets colour.
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    if (noColour && *noColour) return false;
    if (term && std::string_view(term) == "dumb") return false;
    return isatty(STDOUT_FILENO) != 0;
}

std::shared_ptr<const vudu::ImageBuffer> LoadForCommand(const std::string& path) {
    // "-" reads standard input, and errors then name "standard input" instead of the path.
    const vudu::LoadResult loaded = path == "-" ? vudu::LoadImageFromStream(stdin) : vudu::LoadImage(path);
    if (loaded.Image) return loaded.Image;
    throw CommandError{vudu::LoadFailureMessage(loaded, path == "-" ? "standard input" : path)};
}

const char* Version() { return VUDU_VERSION; }

}  // namespace cli
