/*
 * Resolves names to start addresses, prints one analysis row the way walk prints it, and keeps a
 * progress line on standard error. ExportAddressByName throws a CommandError when it finds no
 * usable export, while SymbolAddressByName returns nothing instead. PrintShownRow ends without a
 * newline, so callers end the line. A ProgressLine is made once per command, Show is called as the
 * work advances, and Done erases the line if it was ever drawn.
 */
#include "cli/analysis_common.h"

#include <unistd.h>

#include <cstdio>

#include "cli/command_line.h"
#include "pe/image_info.h"
#include "walk/address_text.h"

namespace cli {

// The first export with that name decides the result. If it is forwarded, the call throws, and the
// message carries the forwarder text.
uint64_t ExportAddressByName(const vudu::ImageBuffer& image, const std::string& name) {
    for (const vudu::ExportSymbol& e : image.Symbols.Exports) {
        if (e.Name != name) continue;
        if (!e.Forwarder.empty()) throw CommandError{"export " + name + " is forwarded to " + e.Forwarder};
        return vudu::ExportAddress(image, e);
    }
    throw CommandError{"no export named '" + name + "'"};
}

// Searches exports first and silently skips forwarded ones. Then it searches imports, matching
// either the ImportName form or the bare Name. A matching import yields the address of its slot,
// not of code.
std::optional<uint64_t> SymbolAddressByName(const vudu::ImageBuffer& image, const std::string& name) {
    for (const vudu::ExportSymbol& e : image.Symbols.Exports)
        if (e.Name == name && e.Forwarder.empty()) return vudu::ExportAddress(image, e);
    for (const vudu::ImportSymbol& i : image.Symbols.Imports)
        if (vudu::ImportName(i) == name || (!i.Name.empty() && i.Name == name))
            return vudu::SlotAddress(image, i);
    return std::nullopt;
}

void PrintShownRow(const vudu::analysis::ShownRow& shown, uint32_t mode, bool colour) {
    const vudu::WalkRow& row = shown.Row;
    std::printf("%s  %-30s ", vudu::AddressText(row.Address, mode).c_str(),
                vudu::BytesText(row.Bytes, " ").c_str());
    // Black on white is the plain row and keeps the terminal's own colours. Other rows get a
    // 24-bit foreground escape, plus a background escape unless the back colour is white or black.
    const bool plain = row.TextColour == vudu::Black && row.BackColour == vudu::White;
    if (colour && !plain) {
        std::printf("\x1b[38;2;%u;%u;%um", row.TextColour.Red, row.TextColour.Green, row.TextColour.Blue);
        if (row.BackColour != vudu::White && row.BackColour != vudu::Black)
            std::printf("\x1b[48;2;%u;%u;%um", row.BackColour.Red, row.BackColour.Green, row.BackColour.Blue);
        std::printf("%s\x1b[0m", row.Text.c_str());
    } else {
        std::fputs(row.Text.c_str(), stdout);
    }
    // The ref and any string follow as "; " remarks on the same line.
    if (!row.Ref.empty()) std::printf(" ; %s", row.Ref.c_str());
    if (shown.String) std::printf(" ; \"%s\"", shown.String->c_str());
}

// Whether standard error is a terminal is decided once, here. start_ is the reference point for
// the one-second delay.
ProgressLine::ProgressLine(std::string command)
    : command_(std::move(command)),
      terminal_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()) {}

void ProgressLine::Show(const vudu::analysis::Progress& progress) {
    // Nothing is drawn in the first second, so short analyses leave no trace. "\r\x1b[K" returns
    // to the start of the line and erases it, so each update overwrites the last one.
    if (!terminal_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    std::fprintf(stderr, "\r\x1b[Kvudu %s: %u of %u functions, %llu instructions decoded", command_.c_str(),
                 progress.FunctionsDone, progress.FunctionsKnown,
                 static_cast<unsigned long long>(progress.Decoded));
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::Done() {
    // Erases only a line that was drawn. Resetting shown_ makes a second Done do nothing.
    if (shown_) std::fputs("\r\x1b[K", stderr);
    shown_ = false;
}

}  // namespace cli
