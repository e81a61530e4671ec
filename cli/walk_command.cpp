// vudu walk: one walk of a PE file as the viewer runs it, printed as its rows and status text.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/analysis_common.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "walk/walk.h"
#include "pe/image_loader.h"
#include "walk/address_text.h"
#include "walk/arguments.h"
#include "walk/instruction_detail.h"
#include "walk/walk_rows.h"

namespace {

using cli::CommandError;

// Printed by HelpOrVersion; the defaults it names come from WalkOptions and the limit on --count
// from kMaxCount.
const char kWalkUsage[] =
    "usage: vudu walk [FILE] [--at HEX | --rva HEX | --name EXPORT] [--count N]\n"
    "                 [--isa modern|classic]\n"
    "                 [--json] [--detail] [--color WHEN]\n"
    "\n"
    "Lists the instructions of a PE32 or PE32+ file from a virtual address, following\n"
    "direct jumps inside the image and the second of two conditional jumps in a row,\n"
    "as the viewer's walk does. FILE - reads standard input; without FILE the bundled\n"
    "sample is walked (and standard error says so).\n"
    "\n"
    "  --at HEX       the virtual address to start at: 1 to 16 hexadecimal digits,\n"
    "                 0x allowed (default: the entry point)\n"
    "  --rva HEX      the start as a relative virtual address instead (image base\n"
    "                 added)\n"
    "  --name EXPORT  the start at the export of that name instead\n"
    "  --count N      the number of rows (default 200, as the viewer); decimal, or\n"
    "                 hexadecimal after 0x. Past 200 rows a walk that comes back to\n"
    "                 where it was (same address, same pending condition) ends: it\n"
    "                 would list the same rows forever\n"
    "  --isa modern|classic\n"
    "                 the instruction set: modern, today's extensions (VEX, EVEX,\n"
    "                 SSE4, AES, SHA, BMI, ...) with today's texts (default), or\n"
    "                 classic, the viewer's own texts; jumps are followed alike in both\n"
    "  --json         one JSON object per row (address, bytes, length, text,\n"
    "                 text_colour, back_colour, branch_kind, branch_condition,\n"
    "                 branch_target, followed, label, ref), then one with status, end,\n"
    "                 start and isa; errors as {\"error\": ...}\n"
    "  --detail       under each row, its operands, the registers it reads and\n"
    "                 writes and the flags it uses, as vudu decode --detail; with\n"
    "                 --json a \"detail\" object in each row's object\n"
    "  --color WHEN   colour the rows as the viewer does: auto (on a terminal, unless\n"
    "                 NO_COLOR is set or TERM is dumb), always or never (default auto)\n"
    "\n"
    "A row shows address, bytes and text, then '; ' and what the instruction refers\n"
    "to (an import as DLL!Name, or an export or symbol); a named address gets a\n"
    "'name:' line of its own before its row. Options take their value as --opt value\n"
    "or --opt=value.\n"
    "\n"
    "Exit status: 0 the walk listed all its rows, 1 it ended early (address out of\n"
    "range, unreadable memory, jump cycle, endless loop; the status says which; end\n"
    "in JSON), 2 bad arguments or a file that cannot be walked.\n";

// A relative path, so it is looked for under the working directory first.
const char kSampleName[] = "samples/obfuscated_sample.exe";

// A generous bound: a walk's rows are printed as they come, but each still costs a decode.
constexpr uint64_t kMaxCount = 100000000;

// The bundled sample: under the working directory, else where the build put its path (the source tree).
std::string FindSample() {
    // VUDU_SAMPLE_PATH comes from the build; opening a file is the test of whether it exists and
    // can be read, and the file is closed again at once. The first path that opens wins; an empty
    // result means neither did.
    for (const char* path : {kSampleName, VUDU_SAMPLE_PATH}) {
        if (std::FILE* f = std::fopen(path, "rb")) {
            std::fclose(f);
            return path;
        }
    }
    return {};
}

// Prints each row as the walk hands it over, so a long walk needs no memory for its rows.
class PrintingSink final : public vudu::RowSink {
  public:
    // The sink keeps a reference to image, so the image must outlive it; RunWalk keeps it alive
    // through its shared_ptr for the whole walk.
    PrintingSink(const vudu::ImageBuffer& image, bool json, bool colour, bool detail,
                 vudu::InstructionSet isa)
        : image_(image), json_(json), colour_(colour), detail_(detail), isa_(isa) {}

    // Called once per walk step. The detail is decoded only when --detail was asked for; otherwise
    // an empty VuduDetail stands in and is never printed.
    void Row(const vudu::WalkStep& step) override {
        const vudu::WalkRow row = vudu::MakeRow(image_, step);
        const VuduDetail detail =
            detail_ ? vudu::DecodeDetail(row.Bytes, row.Address, image_.Mode, isa_, row.BranchKind)
                    : VuduDetail{};
        // In JSON each row is one line holding one object, with its detail merged in, and nothing
        // of the text form is written.
        if (json_) {
            std::string object = vudu::RowJson(row, image_.Mode);
            if (detail_) object = vudu::WithDetailJson(std::move(object), detail);
            std::printf("%s\n", object.c_str());
            return;
        }
        // A named address gets its own "name:" line above its row.
        if (!row.Label.empty()) std::printf("%s:\n", row.Label.c_str());
        // The bytes column is padded to 30 characters, so texts line up for instructions of up to
        // about ten bytes; only the text itself is coloured, and only when colour_ is set.
        std::printf("%s  %-30s %s", vudu::AddressText(row.Address, image_.Mode).c_str(),
                    vudu::BytesText(row.Bytes, " ").c_str(),
                    cli::Painted(row.Text, {row.TextColour, row.BackColour}, colour_).c_str());
        if (!row.Ref.empty()) std::printf(" ; %s", row.Ref.c_str());
        std::fputc('\n', stdout);
        // The detail lines are indented by ten spaces under their row.
        if (detail_) std::fputs(vudu::DetailText(detail, "          ").c_str(), stdout);
    }

  private:
    // Not owned: see the constructor.
    const vudu::ImageBuffer& image_;
    bool json_;
    bool colour_;
    bool detail_;
    vudu::InstructionSet isa_;
};

// The parsed walk arguments; the have flags tell which of the start options was given, since 0 is
// a valid value for both at and rva.
struct WalkOptions {
    std::string file;
    bool sample = false;  // no FILE was given: the bundled sample
    bool haveAt = false;
    uint64_t at = 0;
    bool haveRva = false;
    uint64_t rva = 0;
    std::string name;
    // The default row count is the viewer's LineCount.
    uint64_t count = vudu::LineCount;
    vudu::InstructionSet isa = cli::DefaultIsa;
    bool detail = false;
    cli::SharedOptions shared;
};

// Parses the arguments; returns false after --help.
bool ParseArguments(int argc, char** argv, WalkOptions& o) {
    // Options are read in order, but the rules between them are checked only after the loop, so
    // "--rva 10 --at 401000" fails whichever comes first.
    cli::OptionReader args(argc, argv);
    bool haveFile = false;
    std::string value;
    while (args.Next()) {
        if (args.HelpOrVersion(kWalkUsage)) {
            return false;
        } else if (cli::ReadSharedOption(args, o.shared)) {
        } else if (args.Flag("--detail")) {
            o.detail = true;
        } else if (args.Value("--at", value)) {
            // ParseHexAddress throws CommandError on a bad value, naming the option.
            o.at = cli::ParseHexAddress(value, "--at");
            o.haveAt = true;
        } else if (args.Value("--rva", value)) {
            o.rva = cli::ParseHexAddress(value, "--rva");
            // An RVA is a 32-bit offset, so a value such as 0x100000000 is refused before it is
            // added to the image base.
            if (o.rva > 0xFFFFFFFFu) throw CommandError{"--rva " + value + " does not fit 32 bits"};
            o.haveRva = true;
        } else if (args.Value("--name", o.name)) {
        } else if (args.Value("--count", value)) {
            o.count = cli::ParseNumber(value, "--count");
            // Zero rows and more than kMaxCount are refused; the upper bound also keeps the count
            // within int for the cast in RunWalk.
            if (o.count == 0 || o.count > kMaxCount) {
                throw CommandError{vudu::CountRangeMessage("--count", kMaxCount, "'" + value + "'")};
            }
        } else if (args.Value("--isa", value)) {
            o.isa = cli::ParseIsa(value);
        } else if (!args.IsOperand()) {
            throw CommandError{"unknown option '" + std::string(args.Current()) + "' (try --help)"};
        } else {
            if (haveFile) throw CommandError{"only one FILE may be given"};
            o.file = std::string(args.Current());
            haveFile = true;
        }
    }
    if (o.haveAt && o.haveRva) throw CommandError{"give --at or --rva, not both"};
    // --name goes with neither --at nor --rva; together with the check above, at most one start
    // option is left.
    if (!o.name.empty() && (o.haveAt || o.haveRva)) throw CommandError{"give one of --at, --rva and --name"};
    // Without FILE the bundled sample is used, and sample is set so that RunWalk says so on
    // standard error.
    if (!haveFile) {
        o.file = FindSample();
        o.sample = true;
        if (o.file.empty()) {
            throw CommandError{std::string("no FILE given and the bundled sample ") + kSampleName +
                               " was not found"};
        }
    }
    return true;
}

}  // namespace

// Parses, loads and picks the start address inside one try, so each of those errors is reported
// through report.Fail; the walk itself runs after the try and reports how it ended through its
// status line and exit code.
int RunWalk(int argc, char** argv) {
    const cli::Reporter report("walk", cli::WantsJson(argc, argv));
    WalkOptions o;
    std::shared_ptr<const vudu::ImageBuffer> image;
    uint64_t start = 0;
    try {
        // A false result means --help or --version was printed: exit at once with success.
        if (!ParseArguments(argc, argv, o)) return cli::ExitOk;
        // A listing of a file the user did not name must not pass for theirs.
        if (o.sample)
            std::fprintf(stderr, "vudu walk: no FILE given: walking the bundled sample %s\n", o.file.c_str());
        image = cli::LoadForCommand(o.file);
        // The start is chosen in order: --at as given, --rva plus the image base, an export's
        // address, else the entry point.
        if (o.haveAt) {
            start = o.at;
        } else if (o.haveRva) {
            start = image->ImageBase + o.rva;
        } else if (!o.name.empty()) {
            start = cli::ExportAddressByName(*image, o.name);
        } else if (image->AddressOfEntryPoint == 0) {
            throw CommandError{(o.file == "-" ? std::string("standard input") : o.file) +
                               ": no entry point (AddressOfEntryPoint is 0); give --at or --rva"};
        } else {
            start = image->EntryAddress;
        }
    } catch (const CommandError& error) {
        return report.Fail(error);
    }

    const bool json = o.shared.Json;
    // Colour is never used in JSON output, whatever --color says.
    PrintingSink sink(*image, json, !json && cli::UseColour(o.shared.ColourWhen), o.detail, o.isa);
    // kMaxCount keeps this value within int.
    const int count = static_cast<int>(o.count);
    const vudu::WalkOutcome outcome = vudu::WalkFrom(*image, start, count, sink, nullptr, o.isa);
    // The status text is built from the walk's outcome and the requested count, so it can tell a
    // walk that listed all its rows from one that ended early.
    const std::string status = vudu::StatusOf(outcome, o.count, image->Mode);
    const std::string last =
        json ? vudu::WalkEndJson(status, outcome.End, start, image->Mode, o.isa) : status;
    std::printf("%s\n", last.c_str());
    // Only a walk that completed exits with ExitOk; any early end, such as a jump cycle or an
    // unreadable address, gives ExitEarly.
    return outcome.End == vudu::WalkEnd::Completed ? cli::ExitOk : cli::ExitEarly;
}
