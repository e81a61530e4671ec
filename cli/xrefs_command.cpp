// vudu xrefs: every instruction of a PE file's functions that refers to an address.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/cfg_output.h"
#include "analysis/cross_references.h"
#include "analysis/functions.h"
#include "analysis/references.h"
#include "cli/analysis_common.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "pe/pe_symbols.h"
#include "walk/address_text.h"
#include "walk/json_text.h"

namespace {

using cli::CommandError;

// Printed by HelpOrVersion; the exit-status lines match the two results RunXrefs returns after a
// successful parse.
const char kXrefsUsage[] =
    "usage: vudu xrefs FILE (HEX | --name NAME) [--no-pdata] [--isa modern|classic]\n"
    "                  [--json] [--color WHEN]\n"
    "\n"
    "Lists every instruction of the functions recursive traversal finds (as vudu\n"
    "functions) that refers to an address: calls it, jumps or branches to it, reads\n"
    "or writes it, or takes its address (absolute and RIP-relative operands, and\n"
    "immediates the base relocations mark as addresses), including the uses of an\n"
    "import slot. FILE - reads standard input.\n"
    "\n"
    "  HEX          the virtual address: 1 to 16 hexadecimal digits, 0x allowed\n"
    "  --name NAME  an export's address, or an import's slot (DLL!Name or Name)\n"
    "  --no-pdata   leave the PE32+ function table out of the function starts\n"
    "  --isa modern|classic\n"
    "               the instruction set (default modern, today's texts)\n"
    "  --json       one object per reference (address, kind, function, row as\n"
    "               vudu walk --json prints it), then {\"status\": ..., \"target\": ...}\n"
    "  --color WHEN colour the rows: auto, always or never (default auto)\n"
    "\n"
    "Kinds: call, jump, branch (a conditional jump), read, write, address. A row\n"
    "that takes a string's address shows it after '; '.\n"
    "Exit status: 0 done (also when nothing refers to the address), 1 the\n"
    "analysis hit a limit, 2 bad arguments or a file that cannot be read.\n";

// Json and colourWhen are held here and parsed by Parse itself rather than through the shared
// options, so the --color values are checked by Parse.
struct Options {
    std::string file;
    std::string address;
    std::string name;
    bool usePdata = true;
    bool json = false;
    vudu::InstructionSet isa = vudu::InstructionSet::Modern;
    std::string colourWhen = "auto";
};

// Returns false after --help or --version; any argument error throws CommandError. Operands are
// collected first and split into FILE and address only after the loop.
bool Parse(int argc, char** argv, Options& o) {
    cli::OptionReader args(argc, argv);
    std::vector<std::string> operands;
    std::string value;
    while (args.Next()) {
        if (args.HelpOrVersion(kXrefsUsage)) return false;
        if (args.Flag("--json")) {
            o.json = true;
        } else if (args.Flag("--no-pdata")) {
            o.usePdata = false;
        } else if (args.Value("--name", o.name)) {
        } else if (args.Value("--isa", value)) {
            o.isa = cli::ParseIsa(value);
        } else if (args.Value("--color", o.colourWhen)) {
            // Only the three documented values are accepted, and the error names the rejected one.
            if (o.colourWhen != "auto" && o.colourWhen != "always" && o.colourWhen != "never")
                throw CommandError{"--color takes auto, always or never, not '" + o.colourWhen + "'"};
        } else if (!args.IsOperand()) {
            throw CommandError{"unknown option '" + std::string(args.Current()) + "' (try --help)"};
        } else {
            operands.emplace_back(args.Current());
        }
    }
    // The first operand is always FILE; a second, if any, is the address.
    if (operands.empty()) throw CommandError{"no FILE given (try --help)"};
    if (operands.size() > 2) throw CommandError{"give FILE and one address"};
    o.file = operands[0];
    if (operands.size() == 2) o.address = operands[1];
    // Exactly one of the two must be given: with both, or with neither, the two emptiness tests
    // are equal and the call is refused.
    if (o.address.empty() == o.name.empty()) throw CommandError{"give an address or --name, one of them"};
    return true;
}

}  // namespace

int RunXrefs(int argc, char** argv) {
    const cli::Reporter report("xrefs", cli::WantsJson(argc, argv));
    Options o;
    std::shared_ptr<const vudu::ImageBuffer> image;
    uint64_t target = 0;
    try {
        if (!Parse(argc, argv, o)) return cli::ExitOk;
        image = cli::LoadForCommand(o.file);
        if (!o.name.empty()) {
            // A name is looked up among exports and import slots; a name that matches neither is
            // an error, not an address of 0.
            const std::optional<uint64_t> address = cli::SymbolAddressByName(*image, o.name);
            if (!address) throw CommandError{"no export or import named '" + o.name + "'"};
            target = *address;
        } else {
            // A hexadecimal address is parsed only after the file has loaded, though it does not
            // depend on the image.
            target = cli::ParseHexAddress(o.address, "the address");
        }
    } catch (const CommandError& error) {
        return report.Fail(error);
    }
    // The no-pdata choice reaches the analysis twice, through the facts and through
    // options.UsePdata, so both see the same function starts.
    const vudu::analysis::ImageFacts facts(*image, o.isa, o.usePdata);
    cli::ProgressLine progress("xrefs");
    vudu::analysis::AnalysisOptions options;
    options.UsePdata = o.usePdata;
    // The callback captures progress by reference, which is safe only because progress lives until
    // after FindCrossReferences returns.
    options.OnProgress = [&](const vudu::analysis::Progress& p) { progress.Show(p); };
    const vudu::analysis::CrossReferences refs = vudu::analysis::FindCrossReferences(facts, target, options);
    // The progress line is ended before any reference is printed.
    progress.Done();
    const vudu::analysis::ImageAnalysis& analysis = refs.Analysis;
    const std::vector<vudu::analysis::CrossReference>& found = refs.Found;
    const uint32_t mode = image->Mode;
    const std::string label = vudu::LabelAt(*image, target);
    const vudu::ImportSymbol* import = vudu::ImportAt(*image, target);
    // An import slot is named as its import; any other address uses its label, which may be empty.
    const std::string named = import ? vudu::ImportName(*import) : label;
    // Colour is never used in JSON output.
    const bool colour = !o.json && cli::UseColour(o.colourWhen);
    for (const vudu::analysis::CrossReference& f : found) {
        const vudu::analysis::ShownRow row = vudu::analysis::MakeShownRow(facts, f.From, {});
        if (o.json) {
            // One object per reference: where it is, its kind, the start of the function it
            // belongs to, and its row in walk's JSON form.
            std::printf("{\"address\": %s, \"kind\": \"%s\", \"function\": %s, \"row\": %s}\n",
                        vudu::JsonString(vudu::AddressText(f.From, mode)).c_str(),
                        vudu::analysis::RefKindName(f.Kind),
                        vudu::JsonString(vudu::AddressText(f.Function, mode)).c_str(),
                        vudu::analysis::ShownRowJson(row, mode).c_str());
        } else {
            cli::PrintShownRow(row, mode, colour);
            // In text, each row is followed by its kind and the function it is in.
            std::printf("   [%s, in %s]\n", vudu::analysis::RefKindName(f.Kind),
                        vudu::AddressText(f.Function, mode).c_str());
        }
    }
    // For example, "2 references to 401000 (Name) in 40 functions: " followed by the analysis
    // status; the parenthesis is left out when the target has no name.
    const std::string status = std::to_string(found.size()) + " references to " +
                               vudu::AddressText(target, mode) + (named.empty() ? "" : " (" + named + ")") +
                               " in " + std::to_string(analysis.Functions.size()) +
                               " functions: " + analysis.Status;
    if (o.json) {
        std::printf("{\"status\": %s, \"target\": %s}\n", vudu::JsonString(status).c_str(),
                    vudu::JsonString(vudu::AddressText(target, mode)).c_str());
    } else {
        std::printf("--> %s\n", status.c_str());
    }
    // Finding no references still exits with ExitOk; only an analysis that stopped before
    // completing, such as one that hit a limit, gives ExitEarly.
    return analysis.End == vudu::analysis::AnalysisEnd::Complete ? cli::ExitOk : cli::ExitEarly;
}
