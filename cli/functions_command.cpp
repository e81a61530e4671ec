// vudu functions: every function recursive traversal finds in a PE file, with its blocks,
// instructions, calls and callers.
#include <cstdio>
#include <string>

#include "analysis/cfg_output.h"
#include "analysis/functions.h"
#include "cli/analysis_common.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "walk/address_text.h"
#include "walk/json_text.h"
#include "walk/walk_rows.h"

namespace {

using cli::CommandError;

// Text for --help. The exit statuses it lists correspond to the ExitOk and ExitEarly returns of
// RunFunctions and to the reporter's failure code.
const char kFunctionsUsage[] =
    "usage: vudu functions FILE [--no-pdata] [--fold] [--isa modern|classic] [--json]\n"
    "\n"
    "Finds the functions of a PE32 or PE32+ file by recursive traversal: from the\n"
    "entry point, the exports, the TLS callbacks and the PE32+ function table\n"
    "(.pdata), every direct call target, and code pointers found through the base\n"
    "relocations (and RIP-relative lea). Junk jumps are folded as the walk folds\n"
    "them. FILE - reads standard input.\n"
    "\n"
    "  --no-pdata   leave the function table out of the starts, so that discovery\n"
    "               can be measured against it\n"
    "  --fold       fold opaque predicates too (as vudu cfg --fold)\n"
    "  --isa modern|classic\n"
    "               the instruction set (default modern, today's texts)\n"
    "  --json       one object per function (address, name, blocks, instructions,\n"
    "               calls, callers), then {\"status\": ..., \"functions\": N}\n"
    "\n"
    "Each function costs at most 200000 decoded instructions, the image at most\n"
    "33554432 and 262144 functions; the status says when a limit cut the work.\n"
    "Exit status: 0 complete, 1 a limit was reached, 2 bad arguments or a file that\n"
    "cannot be read.\n";

// Defaults: the function table is used, opaque predicates are not folded, output is text, and the
// instruction set is modern.
struct Options {
    std::string file;
    bool usePdata = true;
    bool fold = false;
    bool json = false;
    vudu::InstructionSet isa = vudu::InstructionSet::Modern;
};

// Returns false after help or version output, which RunFunctions turns into ExitOk.
bool Parse(int argc, char** argv, Options& o) {
    cli::OptionReader args(argc, argv);
    bool haveFile = false;
    std::string value;
    while (args.Next()) {
        if (args.HelpOrVersion(kFunctionsUsage)) return false;
        if (args.Flag("--json")) {
            o.json = true;
        } else if (args.Flag("--no-pdata")) {
            o.usePdata = false;
        } else if (args.Flag("--fold")) {
            o.fold = true;
        } else if (args.Value("--isa", value)) {
            o.isa = cli::ParseIsa(value);
        } else if (!args.IsOperand()) {
            throw CommandError{"unknown option '" + std::string(args.Current()) + "' (try --help)"};
        } else {
            // A second operand is rejected rather than silently replacing the first.
            if (haveFile) throw CommandError{"only one FILE may be given"};
            o.file = std::string(args.Current());
            haveFile = true;
        }
    }
    // FILE is the only required argument. It is checked after the loop, so it may appear anywhere
    // among the options.
    if (!haveFile) throw CommandError{"no FILE given (try --help)"};
    return true;
}

}  // namespace

int RunFunctions(int argc, char** argv) {
    const cli::Reporter report("functions", cli::WantsJson(argc, argv));
    Options o;
    std::shared_ptr<const vudu::ImageBuffer> image;
    try {
        if (!Parse(argc, argv, o)) return cli::ExitOk;
        // Loading sits inside the try, so an unreadable file is reported through the same reporter
        // as a bad argument.
        image = cli::LoadForCommand(o.file);
    } catch (const CommandError& error) {
        return report.Fail(error);
    }
    // The usePdata choice is passed here and again in options below, so the facts and the analysis
    // both see it.
    const vudu::analysis::ImageFacts facts(*image, o.isa, o.usePdata);
    cli::ProgressLine progress("functions");
    vudu::analysis::AnalysisOptions options;
    options.UsePdata = o.usePdata;
    options.Fold = o.fold;
    // Captures progress by reference. It outlives AnalyseImage, and Done ends the progress line
    // before any result is printed.
    options.OnProgress = [&](const vudu::analysis::Progress& p) { progress.Show(p); };
    const vudu::analysis::ImageAnalysis analysis = vudu::analysis::AnalyseImage(facts, options);
    progress.Done();
    const uint32_t mode = image->Mode;
    if (o.json) {
        for (const vudu::analysis::FunctionInfo& f : analysis.Functions)
            std::printf("%s\n", vudu::analysis::FunctionJson(f, mode).c_str());
        std::printf("{\"status\": %s, \"functions\": %zu}\n", vudu::JsonString(analysis.Status).c_str(),
                    analysis.Functions.size());
    } else {
        // The address column is 16 wide in 64-bit mode and 8 otherwise, matching the width of the
        // header.
        std::printf("%-*s  %6s  %6s  %5s  %7s  %-7s  %s\n", mode == 64 ? 16 : 8, "address", "blocks",
                    "instrs", "calls", "callers", "found", "name");
        for (const vudu::analysis::FunctionInfo& f : analysis.Functions) {
            char line[160];
            // Text longer than the 160-character buffer is cut off by snprintf. The name is
            // appended outside the buffer, so a long name is never cut.
            std::snprintf(line, sizeof line, "%s  %6u  %6u  %5zu  %7zu  %-7s  ",
                          vudu::AddressText(f.Address, mode).c_str(), f.Blocks, f.Instructions,
                          f.Calls.size(), f.Callers.size(), vudu::analysis::StartSourceName(f.Source));
            std::string text = line + f.Name;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            std::printf("%s\n", text.c_str());
        }
        std::printf("--> %zu functions, %llu instructions decoded: %s\n", analysis.Functions.size(),
                    static_cast<unsigned long long>(analysis.Decoded), analysis.Status.c_str());
    }
    // Any end other than Complete returns ExitEarly, even though every function found so far has
    // already been printed.
    return analysis.End == vudu::analysis::AnalysisEnd::Complete ? cli::ExitOk : cli::ExitEarly;
}
