// vudu cfg: the control-flow graph of one function, as text, JSON, DOT, or a picture Graphviz draws.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/cfg.h"
#include "analysis/cfg_output.h"
#include "analysis/cfg_picture.h"
#include "cli/analysis_common.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "walk/address_text.h"

namespace {

using cli::CommandError;

// Printed by --help. It also documents the exit statuses that RunCfg returns through ExitOk,
// ExitEarly and ExitUsage.
const char kCfgUsage[] =
    "usage: vudu cfg FILE [--at HEX | --rva HEX | --name EXPORT] [--fold]\n"
    "                [--isa modern|classic] [--format text|json|dot|svg|png] [-o FILE]\n"
    "\n"
    "The control-flow graph of the function at an address of a PE32 or PE32+ file,\n"
    "found by recursive traversal: both arms of every real conditional jump, jump\n"
    "tables whose bound is visible, direct jumps. Junk is folded as the walk folds\n"
    "it: a direct jump and the second of a pair of opposite conditional jumps join\n"
    "blocks and are listed in the next row's followed. FILE - reads standard input.\n"
    "\n"
    "  --at HEX       the function's virtual address (default: the entry point)\n"
    "  --rva HEX      the address relative to the image base instead\n"
    "  --name EXPORT  the address of the export of that name instead\n"
    "  --fold         fold opaque predicates: a conditional jump whose outcome the\n"
    "                 block fixes (stc, clc, cmc, cmp/sub/xor/test r, r, or r, -1),\n"
    "                 push imm32 + ret, call $+5 + add [esp], n + ret; each folded\n"
    "                 branch is listed with its reason\n"
    "  --isa modern|classic\n"
    "                 the instruction set (default modern, today's texts)\n"
    "  --format F     text (default), json (one object: start, blocks with rows as\n"
    "                 vudu walk --json prints them and successors, folded, status),\n"
    "                 dot, svg or png (laid out by Graphviz)\n"
    "  -o FILE        write the output to FILE instead of standard output\n"
    "\n"
    "Successor kinds: taken, not_taken, jump, fallthrough, folded. A function costs\n"
    "at most 200000 decoded instructions; the status says when that cut it off.\n"
    "Exit status: 0 complete, 1 cut off or the address is not mapped, 2 bad\n"
    "arguments or a file that cannot be read.\n";

// at, rva and name stay as text until the image is loaded; Parse allows at most one of them to be
// non-empty. format holds one of the five names checked in Parse.
struct Options {
    std::string file;
    std::string at, rva, name;
    bool fold = false;
    vudu::InstructionSet isa = vudu::InstructionSet::Modern;
    std::string format = "text";
    std::string output;
};

// Returns false when --help or --version was handled, and the caller then exits with 0. Any bad
// argument throws a CommandError.
bool Parse(int argc, char** argv, Options& o) {
    cli::OptionReader args(argc, argv);
    bool haveFile = false;
    std::string value;
    while (args.Next()) {
        if (args.HelpOrVersion(kCfgUsage)) return false;
        if (args.Flag("--fold")) {
            o.fold = true;
        } else if (args.Flag("--json")) {
            // A shorthand for --format json. Whichever of the two comes last decides the format.
            o.format = "json";
        } else if (args.Value("--at", o.at) || args.Value("--rva", o.rva) || args.Value("--name", o.name)) {
        } else if (args.Value("--isa", value)) {
            // Throws a CommandError for anything but modern or classic.
            o.isa = cli::ParseIsa(value);
        } else if (args.Value("--format", o.format)) {
            // Checked as soon as it is read, so a bad format fails before any file is loaded.
            if (o.format != "text" && o.format != "json" && o.format != "dot" && o.format != "svg" &&
                o.format != "png")
                throw CommandError{"--format takes text, json, dot, svg or png, not '" + o.format + "'"};
        } else if (args.Value("-o", o.output) || args.Value("--output", o.output)) {
        } else if (!args.IsOperand()) {
            // Any unmatched argument beginning with '-' ends parsing. "-" alone is an operand and
            // means standard input.
            throw CommandError{"unknown option '" + std::string(args.Current()) + "' (try --help)"};
        } else {
            // A second operand is an error, not a replacement for the first.
            if (haveFile) throw CommandError{"only one FILE may be given"};
            o.file = std::string(args.Current());
            haveFile = true;
        }
    }
    if (!haveFile) throw CommandError{"no FILE given (try --help)"};
    // The bools add up as integers. For example, --at and --name together give 1 + 0 + 1 = 2,
    // which is more than 1 and so an error.
    if (!o.at.empty() + !o.rva.empty() + !o.name.empty() > 1)
        throw CommandError{"give one of --at, --rva and --name"};
    return true;
}

// Runs before Parse, so errors met during parsing are already printed as JSON. Unlike
// cli::WantsJson, it also recognises --format json and --format=json. Scanning stops at "--".
bool WantsJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--json" || arg == "--format=json") return true;
        if (arg == "--format" && i + 1 < argc && std::string(argv[i + 1]) == "json") return true;
    }
    return false;
}

// Writes to standard output: a header line, then each block with its rows and successors, the
// folded branches, and the status last.
void PrintText(const vudu::analysis::ImageFacts& facts, const vudu::analysis::Cfg& cfg, bool colour) {
    const uint32_t mode = facts.Image().Mode;
    std::printf("function %s: %zu blocks, %u instructions\n", vudu::AddressText(cfg.Start, mode).c_str(),
                cfg.Blocks.size(), cfg.Instructions);
    for (const vudu::analysis::CfgBlock& block : cfg.Blocks) {
        std::printf("\nblock %s\n", vudu::AddressText(block.Address, mode).c_str());
        for (const vudu::analysis::ShownRow& row : vudu::analysis::BlockRows(facts, block)) {
            // A row's label gets a line of its own, above the row.
            if (!row.Row.Label.empty()) std::printf("%s:\n", row.Row.Label.c_str());
            cli::PrintShownRow(row, mode, colour);
            std::fputc('\n', stdout);
        }
        for (const vudu::analysis::CfgSuccessor& s : block.Successors)
            std::printf("  -> %s %s\n", vudu::AddressText(s.Address, mode).c_str(),
                        vudu::analysis::EdgeKindName(s.Kind));
    }
    // The folded section appears only when some branch was folded.
    if (!cfg.Folded.empty()) {
        std::printf("\nfolded:\n");
        for (const vudu::analysis::FoldedBranch& f : cfg.Folded)
            std::printf("  %s  %s\n", vudu::AddressText(f.Address, mode).c_str(), f.Reason.c_str());
    }
    std::printf("--> %s\n", cfg.Status.c_str());
}

}  // namespace

// All argument and input errors before the analysis go through report, as text or as JSON. After
// the analysis, the exit status follows from how the graph ended.
int RunCfg(int argc, char** argv) {
    const cli::Reporter report("cfg", WantsJson(argc, argv));
    Options o;
    std::shared_ptr<const vudu::ImageBuffer> image;
    uint64_t start = 0;
    try {
        // --help or --version was handled, so the command stops with 0.
        if (!Parse(argc, argv, o)) return cli::ExitOk;
        image = cli::LoadForCommand(o.file);
        if (!o.at.empty()) {
            start = cli::ParseHexAddress(o.at, "--at");
        } else if (!o.rva.empty()) {
            // An RVA is limited to 32 bits and added to ImageBase. For example, ImageBase 0x400000
            // plus --rva 1000 starts at 0x401000.
            const uint64_t rva = cli::ParseHexAddress(o.rva, "--rva");
            if (rva > 0xFFFFFFFFu) throw CommandError{"--rva " + o.rva + " does not fit 32 bits"};
            start = image->ImageBase + rva;
        } else if (!o.name.empty()) {
            // Throws when the name is missing or forwarded.
            start = cli::ExportAddressByName(*image, o.name);
        } else if (image->AddressOfEntryPoint == 0) {
            // With no address option and no entry point, there is nothing to start from.
            throw CommandError{(o.file == "-" ? std::string("standard input") : o.file) +
                               ": no entry point (AddressOfEntryPoint is 0); give --at, --rva or --name"};
        } else {
            start = image->EntryAddress;
        }
        // Checked before the graph is built, so a build without Graphviz fails before doing the
        // analysis.
        if ((o.format == "svg" || o.format == "png") && !vudu::analysis::CanRender())
            throw CommandError{"this build has no Graphviz library: use --format dot and Graphviz's dot"};
    } catch (const CommandError& error) {
        return report.Fail(error);
    }

    const vudu::analysis::ImageFacts facts(*image, o.isa);
    vudu::analysis::CfgOptions options;
    options.Fold = o.fold;
    // BuildCfg asks facts whether an address is a named start. The lambda holds facts by
    // reference, and facts lives until RunCfg returns.
    options.IsOtherStart = [&facts](uint64_t address) { return facts.IsNamedStart(address); };
    const vudu::analysis::Cfg cfg = vudu::analysis::BuildCfg(facts, start, options);
    // Any end other than Complete gives ExitEarly, which the usage text describes as cut off.
    const int status = cfg.End == vudu::analysis::CfgEnd::Complete ? cli::ExitOk : cli::ExitEarly;

    std::FILE* out = stdout;
    if (!o.output.empty()) {
        // Binary mode, so PNG bytes are written unchanged.
        out = std::fopen(o.output.c_str(), "wb");
        if (!out) return report.Fail(CommandError{"cannot write " + o.output + ": " + std::strerror(errno)});
    }
    std::string data;
    if (o.format == "text") {
        if (out == stdout) {
            // Colour is decided as for --color auto, so it depends on standard output being a
            // terminal.
            PrintText(facts, cfg, cli::UseColour("auto"));
            return status;
        }
        // PrintText writes only to standard output. So the file is closed and standard output is
        // reopened on the same path, in text mode and without colour.
        std::fclose(out);
        if (!std::freopen(o.output.c_str(), "w", stdout))
            return report.Fail(CommandError{"cannot write " + o.output + ": " + std::strerror(errno)});
        PrintText(facts, cfg, false);
        return status;
    } else if (o.format == "json") {
        data = vudu::analysis::CfgJson(facts, cfg) + "\n";
    } else if (o.format == "dot") {
        data = vudu::analysis::CfgDot(facts, cfg);
    } else {
        // A PNG is refused on a terminal; SVG is text and may go there.
        if (o.format == "png" && out == stdout && isatty(STDOUT_FILENO)) {
            return report.Fail(CommandError{"a PNG picture is not written to a terminal: give -o FILE"});
        }
        // Pictures are rendered from the same DOT text that --format dot prints.
        const vudu::analysis::Picture picture =
            vudu::analysis::RenderDot(vudu::analysis::CfgDot(facts, cfg), o.format);
        if (!picture.Error.empty()) {
            // The file opened above is closed before the error is reported.
            if (out != stdout) std::fclose(out);
            return report.Fail(CommandError{picture.Error});
        }
        data = picture.Data;
    }
    // A short write, or a failing close of the file or flush of standard output, counts as a
    // failed write. Standard output is only flushed, never closed.
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    if (out != stdout ? std::fclose(out) != 0 || !written : std::fflush(out) != 0 || !written)
        return report.Fail(
            CommandError{"cannot write " + (o.output.empty() ? std::string("the output") : o.output)});
    return status;
}
