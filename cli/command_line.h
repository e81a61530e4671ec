// What the vudu commands share: reading options, numbers and addresses, reporting errors in text
// or JSON, colour, and loading the image a command works on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pe/image_loader.h"
#include "walk/decode_at.h"
#include "walk/row_colours.h"

namespace cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitEarly = 1;
inline constexpr int ExitUsage = 2;

// A bad argument, or an input the command cannot work on; the command ends with Status.
struct CommandError {
    std::string Message;
    int Status = ExitUsage;
};

// Errors of a command: "vudu walk: message" on standard error, or under --json
// {"error": "vudu walk: message"} on standard output, where the rest of the output goes.
class Reporter {
  public:
    Reporter(std::string command, bool json) : command_(std::move(command)), json_(json) {}
    int Fail(const CommandError& error) const;
    bool Json() const { return json_; }

  private:
    std::string command_;
    bool json_;
};

// True when the arguments ask for JSON output, so that errors met while parsing them are JSON too.
bool WantsJson(int argc, char** argv);

// Steps through a command's arguments. Options take their value as "--name value" or "--name=value".
class OptionReader {
  public:
    OptionReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // Moves to the next argument; false at the end.
    bool Next();
    std::string_view Current() const { return current_; }
    // After "--", every argument is an operand.
    bool IsOperand() const;
    bool Flag(std::string_view name) const { return !IsOperand() && current_ == name; }
    // --help (or -h) prints usage, --version the version: true when the current argument was one.
    bool HelpOrVersion(const char* usage) const;
    // True when the current argument is the option name; its value goes to value. A missing value
    // is a CommandError.
    bool Value(std::string_view name, std::string& value);

  private:
    int argc_;
    char** argv_;
    int index_ = 0;
    bool operandsOnly_ = false;
    std::string_view current_;
};

// The options every command takes: --json, and --color WHEN (auto, always or never).
struct SharedOptions {
    bool Json = false;
    std::string ColourWhen = "auto";
};

// True when the current argument was a shared option, read into shared.
bool ReadSharedOption(OptionReader& args, SharedOptions& shared);

// A count, offset or length: decimal, or hexadecimal after "0x".
uint64_t ParseNumber(std::string_view text, std::string_view option);

// An address: 1 to 16 hexadecimal digits, "0x" allowed before them.
uint64_t ParseHexAddress(std::string_view text, std::string_view option);

// Upper-case hexadecimal without prefix or leading zeros.
std::string FormatHex(uint64_t value);

// The value of --isa: "classic" or "modern", else a CommandError.
vudu::InstructionSet ParseIsa(std::string_view value);

// The instruction set the commands decode unless --isa says otherwise: today's.
inline constexpr vudu::InstructionSet DefaultIsa = vudu::InstructionSet::Modern;

// Colour for "auto", "always" or "never": auto colours a terminal unless NO_COLOR is set or TERM is
// "dumb".
bool UseColour(std::string_view when);

// An instruction text in a row's colours as a terminal shows them, or as it is without colour. Black on
// white is the view's plain row, left in the terminal's own colours.
std::string Painted(std::string_view text, vudu::RowColours colours, bool colour);

// The image in path ("-": standard input), or a CommandError naming the cause.
std::shared_ptr<const vudu::ImageBuffer> LoadForCommand(const std::string& path);

const char* Version();

}  // namespace cli
