// vudu info: what a PE file's headers and symbol tables say.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "walk/address_text.h"
#include "pe/image_info.h"
#include "pe/image_loader.h"
#include "walk/json_text.h"
#include "pe/pe_symbols.h"
#include "walk/walk_rows.h"

namespace {

using cli::CommandError;
using vudu::JsonString;

const char kInfoUsage[] =
    "usage: vudu info FILE [--json]\n"
    "\n"
    "Shows what a PE32 or PE32+ file's headers say: format, machine, image base,\n"
    "entry point and sections (name, virtual address and size, raw offset and size,\n"
    "flags), then its exports (ordinal, address, name, forwarder) and imports (slot\n"
    "address, DLL!name or DLL!#ordinal). FILE - reads standard input.\n"
    "\n"
    "  --json   one JSON object instead of text; errors as {\"error\": ...}\n"
    "\n"
    "Exit status: 0 shown, 2 bad arguments or a file that cannot be loaded.\n";

std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string NullOr(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

void PrintJson(const vudu::ImageBuffer& image, const std::string& file) {
    const uint32_t mode = image.Mode;
    const vudu::SymbolTables& symbols = image.Symbols;
    std::string out = "{\"file\": " + JsonString(file) + ", \"format\": \"" + vudu::FormatName(image) +
                      "\", \"machine\": \"" + Hex(image.Machine, 4) + "\", \"machine_name\": \"" +
                      vudu::MachineName(image.Machine) +
                      "\", \"image_base\": " + JsonString(vudu::AddressText(image.ImageBase, mode)) +
                      ", \"entry_point\": " +
                      (image.AddressOfEntryPoint ? JsonString(vudu::AddressText(image.EntryAddress, mode))
                                                 : std::string("null")) +
                      ", \"size_of_image\": \"" + Hex(image.SizeOfImage, 8) + "\", \"sections\": [";
    const std::vector<vudu::SectionInfo> sections = vudu::ReadSections(image);
    for (size_t i = 0; i < sections.size(); ++i) {
        const vudu::SectionInfo& s = sections[i];
        std::string flags = "[";
        for (const char* name : vudu::SectionFlagNames(s.Characteristics))
            flags += (flags.size() > 1 ? ", \"" : "\"") + std::string(name) + "\"";
        out += (i ? ", " : "") + std::string("{\"name\": ") + JsonString(s.Name) +
               ", \"virtual_address\": \"" + Hex(s.VirtualAddress, 8) + "\", \"virtual_size\": \"" +
               Hex(s.VirtualSize, 8) + "\", \"raw_offset\": \"" + Hex(s.PointerToRawData, 8) +
               "\", \"raw_size\": \"" + Hex(s.SizeOfRawData, 8) + "\", \"flags\": \"" +
               Hex(s.Characteristics, 8) + "\", \"flag_names\": " + flags + "]}";
    }
    out += "], \"dll_name\": " + NullOr(symbols.DllName) + ", \"exports\": [";
    for (size_t i = 0; i < symbols.Exports.size(); ++i) {
        const vudu::ExportSymbol& e = symbols.Exports[i];
        out += (i ? ", " : "") + std::string("{\"name\": ") + NullOr(e.Name) +
               ", \"ordinal\": " + std::to_string(e.Ordinal) +
               ", \"address\": " + JsonString(vudu::AddressText(vudu::ExportAddress(image, e), mode)) +
               ", \"forwarder\": " + NullOr(e.Forwarder) + "}";
    }
    out += "], \"imports\": [";
    for (size_t i = 0; i < symbols.Imports.size(); ++i) {
        const vudu::ImportSymbol& m = symbols.Imports[i];
        out += (i ? ", " : "") + std::string("{\"dll\": ") + JsonString(m.Dll) +
               ", \"name\": " + NullOr(m.Name) +
               ", \"ordinal\": " + (m.Name.empty() ? std::to_string(m.Ordinal) : std::string("null")) +
               ", \"slot\": " + JsonString(vudu::AddressText(vudu::SlotAddress(image, m), mode)) + "}";
    }
    out += "], \"symbol_fault\": " + NullOr(symbols.Fault) + "}";
    std::printf("%s\n", out.c_str());
}

void PrintText(const vudu::ImageBuffer& image) {
    const uint32_t mode = image.Mode;
    std::printf("format         %s\n", vudu::FormatName(image));
    std::printf("machine        %s (%s)\n", Hex(image.Machine, 4).c_str(), vudu::MachineName(image.Machine));
    std::printf("image base     %s\n", vudu::AddressText(image.ImageBase, mode).c_str());
    if (image.AddressOfEntryPoint) {
        std::printf("entry point    %s (rva %s)\n", vudu::AddressText(image.EntryAddress, mode).c_str(),
                    Hex(image.AddressOfEntryPoint, 8).c_str());
    } else {
        std::printf("entry point    none\n");
    }
    std::printf("size of image  %s\n", Hex(image.SizeOfImage, 8).c_str());

    const std::vector<vudu::SectionInfo> sections = vudu::ReadSections(image);
    std::printf("\nsections (%zu)\n  %-8s  %-8s  %-8s  %-8s  %-8s  %s\n", sections.size(), "name", "rva",
                "vsize", "raw off", "raw size", "flags");
    for (const vudu::SectionInfo& s : sections) {
        std::string names;
        for (const char* name : vudu::SectionFlagNames(s.Characteristics))
            names += std::string(names.empty() ? "" : " ") + name;
        std::printf("  %-8s  %s  %s  %s  %s  %s %s\n", s.Name.c_str(), Hex(s.VirtualAddress, 8).c_str(),
                    Hex(s.VirtualSize, 8).c_str(), Hex(s.PointerToRawData, 8).c_str(),
                    Hex(s.SizeOfRawData, 8).c_str(), Hex(s.Characteristics, 8).c_str(), names.c_str());
    }

    const vudu::SymbolTables& symbols = image.Symbols;
    std::printf("\nexports (%zu)%s%s\n", symbols.Exports.size(), symbols.DllName.empty() ? "" : " of ",
                symbols.DllName.c_str());
    for (const vudu::ExportSymbol& e : symbols.Exports) {
        std::printf("  %5u  %s  %s", e.Ordinal,
                    vudu::AddressText(vudu::ExportAddress(image, e), mode).c_str(),
                    vudu::ExportName(e).c_str());
        if (!e.Forwarder.empty()) std::printf(" -> %s", e.Forwarder.c_str());
        std::fputc('\n', stdout);
    }
    std::printf("\nimports (%zu)\n", symbols.Imports.size());
    for (const vudu::ImportSymbol& m : symbols.Imports) {
        std::printf("  %s  %s\n", vudu::AddressText(vudu::SlotAddress(image, m), mode).c_str(),
                    vudu::ImportName(m).c_str());
    }
    if (!symbols.Fault.empty()) std::printf("\nwarning: %s\n", symbols.Fault.c_str());
}

}  // namespace

int RunInfo(int argc, char** argv) {
    const cli::Reporter report("info", cli::WantsJson(argc, argv));
    std::string file;
    bool haveFile = false;
    bool json = false;
    std::shared_ptr<const vudu::ImageBuffer> image;
    try {
        cli::OptionReader args(argc, argv);
        while (args.Next()) {
            if (args.HelpOrVersion(kInfoUsage)) {
                return cli::ExitOk;
            } else if (args.Flag("--json")) {
                json = true;
            } else if (!args.IsOperand()) {
                throw CommandError{"unknown option '" + std::string(args.Current()) + "' (try --help)"};
            } else {
                if (haveFile) throw CommandError{"only one FILE may be given"};
                file = std::string(args.Current());
                haveFile = true;
            }
        }
        if (!haveFile) throw CommandError{"no FILE given (try --help)"};
        image = cli::LoadForCommand(file);
    } catch (const CommandError& error) {
        return report.Fail(error);
    }
    if (json) {
        PrintJson(*image, file);
    } else {
        PrintText(*image);
    }
    return cli::ExitOk;
}
