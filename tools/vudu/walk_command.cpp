// vudu walk: one walk of a PE file as the viewer runs it, printed as its rows and status text.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "commands.h"
#include "json_text.h"

using vudu::JsonString;
#include "flow_walker.h"
#include "image_loader.h"

namespace {

// Printed by --help. The listed exit statuses follow from Fail, the load failure and the walk's
// End.
const char kWalkUsage[] =
    "usage: vudu walk [FILE] [--at HEXVA] [--json] [--color auto|always|never]\n"
    "\n"
    "Lists 200 instructions of a PE32 or PE32+ file from a virtual address, following\n"
    "direct jumps inside the image and the second of two conditional jumps in a row,\n"
    "as the viewer's walk does. Without FILE the bundled sample is walked.\n"
    "\n"
    "  --at HEXVA     the address, as typed into the viewer's address box: up to 16\n"
    "                 hexadecimal digits, no prefix (default: the entry point)\n"
    "  --json         one JSON object per row (address, text, text_colour,\n"
    "                 back_colour), then {\"status\": ...}\n"
    "  --color WHEN   colour the rows as the viewer does: auto (on a terminal),\n"
    "                 always or never (default auto)\n"
    "\n"
    "Exit status: 0 the walk listed its 200 lines, 1 it ended early (address out of\n"
    "range, unreadable memory, bad address, jump cycle), 2 bad arguments or a file\n"
    "that cannot be loaded (the status text goes to standard error).\n";

// First tried relative to the working directory, then under the source tree.
const char kSampleName[] = "samples/obfuscated_sample.exe";

int Fail(const std::string& message) {
    std::fprintf(stderr, "vudu walk: %s\n", message.c_str());
    return 2;
}

// The bundled sample: under the working directory, else under the source tree this file was
// compiled from.
std::string FindSample() {
    if (std::FILE* f = std::fopen(kSampleName, "rb")) {
        std::fclose(f);
        return kSampleName;
    }
    // Dropping three trailing path parts turns <source>/tools/vudu/walk_command.cpp into <source>.
    // A relative __FILE__ such as "tools/vudu/walk_command.cpp" has only two slashes, so the third
    // search fails and no sample is found.
    std::string source = __FILE__;  // <source>/tools/vudu/walk_command.cpp
    for (int i = 0; i < 3; ++i) {
        const size_t slash = source.find_last_of('/');
        if (slash == std::string::npos) return {};
        source.erase(slash);
    }
    std::string path = source + "/" + kSampleName;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    return {};
}

// "#RRGGBB" is 7 characters, so it and its terminator fit the buffer of 8.
std::string ColourText(vudu::Colour c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.Red, c.Green, c.Blue);
    return text;
}

void PrintRow(const vudu::ListingRow& row, uint32_t mode, bool json, bool colour) {
    const char* address = vudu::ShownAddress(row, mode);
    if (json) {
        std::printf("{\"address\": %s, \"text\": %s, \"text_colour\": \"%s\", \"back_colour\": \"%s\"}\n",
                    JsonString(address).c_str(), JsonString(row.InstructionText).c_str(),
                    ColourText(row.TextColour).c_str(), ColourText(row.BackColour).c_str());
        return;
    }
    // Black on white is the view's plain row: leave it in the terminal's own colours.
    const bool plain = row.TextColour == vudu::Black && row.BackColour == vudu::White;
    if (!colour || plain) {
        std::printf("%s  %s\n", address, row.InstructionText);
        return;
    }
    // A 24-bit foreground colour escape; the row ends with \x1b[0m so the colour does not leak
    // into the next line.
    std::printf("%s  \x1b[38;2;%u;%u;%um", address, row.TextColour.Red, row.TextColour.Green,
                row.TextColour.Blue);
    // The view draws no highlight for a white or black back colour.
    if (row.BackColour != vudu::White && row.BackColour != vudu::Black) {
        std::printf("\x1b[48;2;%u;%u;%um", row.BackColour.Red, row.BackColour.Green, row.BackColour.Blue);
    }
    std::printf("%s\x1b[0m\n", row.InstructionText);
}

}  // namespace

int RunWalk(int argc, char** argv) {
    std::string file;
    std::string at;
    bool haveAt = false;
    bool json = false;
    std::string colourWhen = "auto";

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Accepts both "--at X" and "--at=X". The separate form consumes the next argument by
        // advancing i. "--at=" gives an empty value rather than an error.
        auto value = [&](std::string_view name, std::string& out) -> int {
            // 1: matched with its value, 0: not this option, -1: value missing.
            if (arg == name) {
                if (i + 1 >= argc) return -1;
                out = argv[++i];
                return 1;
            }
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
                out = std::string(arg.substr(name.size() + 1));
                return 1;
            }
            return 0;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kWalkUsage, stdout);
            return 0;
        }
        if (arg == "--json") {
            json = true;
            continue;
        }
        int matched = value("--at", at);
        if (matched == 1) {
            haveAt = true;
            continue;
        }
        // --color is tried only when --at did not match at all. A bare trailing --at keeps -1 and
        // reaches the error below.
        if (matched == 0) matched = value("--color", colourWhen);
        if (matched == 1) continue;
        if (matched < 0) return Fail(std::string("option ") + std::string(arg) + " needs a value");
        // A lone "-" is not taken as an option; it becomes FILE.
        if (arg.size() > 1 && arg[0] == '-') return Fail("unknown option '" + std::string(arg) + "'");
        if (!file.empty()) return Fail("only one FILE may be given");
        file = std::string(arg);
    }
    // The value is checked after parsing, so only the last --color given is validated and used.
    if (colourWhen != "auto" && colourWhen != "always" && colourWhen != "never") {
        return Fail("--color takes auto, always or never, not '" + colourWhen + "'");
    }
    if (file.empty()) {
        file = FindSample();
        if (file.empty())
            return Fail(std::string("no FILE given and the bundled sample ") + kSampleName +
                        " was not found");
    }

    const vudu::LoadResult loaded = vudu::LoadImage(file);
    // The loader's status text goes to standard error unprefixed, with status 2 as the usage
    // states.
    if (!loaded.Image) {
        std::fprintf(stderr, "%s\n", loaded.Status.c_str());
        return 2;
    }
    // JSON output is never coloured, even with --color always.
    const bool colour = !json && (colourWhen == "always" || (colourWhen == "auto" && isatty(STDOUT_FILENO)));

    vudu::Listing listing;
    const vudu::WalkOutcome outcome = vudu::Walk(
        *loaded.Image, haveAt ? std::string_view(at) : std::string_view(loaded.EntryText), listing);
    const uint32_t mode = loaded.Image->Mode;
    listing.WithRows([&](std::span<const vudu::ListingRow> rows) {
        // Only the first LinesDone rows of the listing belong to this walk and are printed.
        for (int i = 0; i < outcome.LinesDone; ++i)
            PrintRow(rows[static_cast<size_t>(i)], mode, json, colour);
    });
    // A walk without a status text still prints a status line, with an empty text.
    const char* status = outcome.Status ? outcome.Status : "";
    if (json) {
        std::printf("{\"status\": %s}\n", JsonString(status).c_str());
    } else {
        std::printf("%s\n", status);
    }
    // Any end other than Completed, an early stop included, gives status 1.
    return outcome.End == vudu::WalkEnd::Completed ? 0 : 1;
}
