// vudu info: what a PE file's headers and symbol tables say.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "walk/address_text.h"
#include "pe/image_info.h"
#include "pe/image_loader.h"
#include "pe/pe_symbols.h"
#include "walk/image_json.h"

namespace {

using cli::CommandError;

// Printed by HelpOrVersion for --help; the exit-status lines describe what RunInfo returns through
// cli::ExitOk and report.Fail.
const char kInfoUsage[] =
    "usage: vudu info FILE [--json] [--color WHEN]\n"
    "\n"
    "Shows what a PE32 or PE32+ file's headers say: format, machine, image base,\n"
    "entry point and sections (name, virtual address and size, raw offset and size,\n"
    "flags), then its exports (ordinal, address, name, forwarder), imports (slot\n"
    "address, DLL!name or DLL!#ordinal) and COFF symbols where the file kept them.\n"
    "FILE - reads standard input.\n"
    "\n"
    "  --json         one JSON object instead of text; errors as {\"error\": ...}\n"
    "  --color WHEN   auto, always or never, as the other commands take it; info\n"
    "                 prints nothing in colour\n"
    "\n"
    "Exit status: 0 shown, 2 bad arguments or a file that cannot be loaded.\n";

// Shorthand that keeps the printf calls below short; digits is the number of hexadecimal digits
// the value is shown with.
std::string Hex(uint64_t value, int digits) { return vudu::HexDigits(value, digits); }

// Writes the headers, then sections, exports, imports and COFF symbols, in that order, to standard
// output. Addresses go through AddressText with the image's Mode, so a PE32 and a PE32+ file show
// them at their own widths.
void PrintText(const vudu::ImageBuffer& image) {
    const uint32_t mode = image.Mode;
    std::printf("format         %s\n", vudu::FormatName(image));
    std::printf("machine        %s (%s)\n", Hex(image.Machine, 4).c_str(), vudu::MachineName(image.Machine));
    std::printf("image base     %s\n", vudu::AddressText(image.ImageBase, mode).c_str());
    // An entry RVA of 0 means the file has no entry point, so EntryAddress is not shown and "none"
    // is printed instead.
    if (image.AddressOfEntryPoint) {
        std::printf("entry point    %s (rva %s)\n", vudu::AddressText(image.EntryAddress, mode).c_str(),
                    Hex(image.AddressOfEntryPoint, 8).c_str());
    } else {
        std::printf("entry point    none\n");
    }
    std::printf("size of image  %s\n", Hex(image.SizeOfImage, 8).c_str());

    const std::vector<vudu::SectionInfo> sections = vudu::ReadSections(image);
    // Long names (from the COFF string table) widen the name column.
    int width = 8;
    // The name column is at least 8 wide and grows to the longest name: with ".text" and
    // ".debug_abbrev" every row pads its name to 13 characters, so the later columns line up.
    for (const vudu::SectionInfo& s : sections) width = std::max(width, static_cast<int>(s.Name.size()));
    std::printf("\nsections (%zu)\n  %-*s  %-8s  %-8s  %-8s  %-8s  %s\n", sections.size(), width, "name",
                "rva", "vsize", "raw off", "raw size", "flags");
    for (const vudu::SectionInfo& s : sections) {
        std::string names;
        // Joins the flag names with single spaces and no leading space: a list of "code" and
        // "exec" becomes "code exec".
        for (const char* name : vudu::SectionFlagNames(s.Characteristics))
            names += std::string(names.empty() ? "" : " ") + name;
        std::printf("  %-*s  %s  %s  %s  %s  %s %s\n", width, s.Name.c_str(),
                    Hex(s.VirtualAddress, 8).c_str(), Hex(s.VirtualSize, 8).c_str(),
                    Hex(s.PointerToRawData, 8).c_str(), Hex(s.SizeOfRawData, 8).c_str(),
                    Hex(s.Characteristics, 8).c_str(), names.c_str());
    }

    const vudu::SymbolTables& symbols = image.Symbols;
    // The " of DLL" suffix is added only when the export table names its DLL; the heading is
    // printed even when there are no exports, as is the imports heading.
    std::printf("\nexports (%zu)%s%s\n", symbols.Exports.size(), symbols.DllName.empty() ? "" : " of ",
                symbols.DllName.c_str());
    for (const vudu::ExportSymbol& e : symbols.Exports) {
        // Ordinals are right-aligned in five columns; each export's virtual address comes from
        // ExportAddress rather than from a field of the entry.
        std::printf("  %5u  %s  %s", e.Ordinal,
                    vudu::AddressText(vudu::ExportAddress(image, e), mode).c_str(),
                    vudu::ExportName(e).c_str());
        // A forwarded export names its target after " -> ".
        if (!e.Forwarder.empty()) std::printf(" -> %s", e.Forwarder.c_str());
        std::fputc('\n', stdout);
    }
    std::printf("\nimports (%zu)\n", symbols.Imports.size());
    for (const vudu::ImportSymbol& m : symbols.Imports) {
        std::printf("  %s  %s\n", vudu::AddressText(vudu::SlotAddress(image, m), mode).c_str(),
                    vudu::ImportName(m).c_str());
    }
    // COFF symbols are listed only when the file kept some, and each address is the image base
    // plus the symbol's RVA.
    if (!symbols.Coff.empty()) {
        std::printf("\nsymbols (%zu)\n", symbols.Coff.size());
        for (const vudu::CoffSymbol& c : symbols.Coff)
            std::printf("  %s  %s\n", vudu::AddressText(image.ImageBase + c.Rva, mode).c_str(),
                        c.Name.c_str());
    }
    // A fault in reading the symbol tables does not stop the listing: it is printed last as a
    // warning, after whatever tables were read.
    if (!symbols.Fault.empty()) std::printf("\nwarning: %s\n", symbols.Fault.c_str());
}

}  // namespace

// Parses the arguments, loads the file, then prints JSON or text. Every argument or load error is
// a CommandError caught in one place and reported through report.Fail.
int RunInfo(int argc, char** argv) {
    // The reporter is built before parsing, from a scan of argv for JSON output, so that even an
    // argument error is reported in the form the user asked for.
    const cli::Reporter report("info", cli::WantsJson(argc, argv));
    std::string file;
    bool haveFile = false;
    cli::SharedOptions shared;
    std::shared_ptr<const vudu::ImageBuffer> image;
    try {
        cli::OptionReader args(argc, argv);
        while (args.Next()) {
            if (args.HelpOrVersion(kInfoUsage)) {
                return cli::ExitOk;
            } else if (cli::ReadSharedOption(args, shared)) {
            } else if (!args.IsOperand()) {
                throw CommandError{"unknown option '" + std::string(args.Current()) + "' (try --help)"};
            } else {
                // A second operand is an error, not a replacement for the first.
                if (haveFile) throw CommandError{"only one FILE may be given"};
                file = std::string(args.Current());
                haveFile = true;
            }
        }
        if (!haveFile) throw CommandError{"no FILE given (try --help)"};
        // The load sits inside the try, so a file that cannot be loaded is reported like an
        // argument error; "-" reads standard input, as the usage says.
        image = cli::LoadForCommand(file);
    } catch (const CommandError& error) {
        return report.Fail(error);
    }
    if (shared.Json) {
        std::printf("%s\n", vudu::ImageJson(*image, file).c_str());
    } else {
        PrintText(*image);
    }
    return cli::ExitOk;
}
