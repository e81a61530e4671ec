// What the analysis commands (functions, cfg, xrefs) share with each other and with walk: names as
// start addresses, rows as text, and progress on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/cfg_output.h"
#include "analysis/functions.h"
#include "pe/image_loader.h"

namespace cli {

// The address of the export named name, or a CommandError.
uint64_t ExportAddressByName(const vudu::ImageBuffer& image, const std::string& name);

// The address of an export, or the slot of an import ("DLL!Name", or Name alone), by name; nothing
// when neither has that name.
std::optional<uint64_t> SymbolAddressByName(const vudu::ImageBuffer& image, const std::string& name);

// One row as `vudu walk` prints it, with '; "string"' after the ref when the row takes a string's
// address; no newline.
void PrintShownRow(const vudu::analysis::ShownRow& row, uint32_t mode, bool colour);

// A line on standard error that says how far a long analysis is, shown only on a terminal and only
// after the first second; Done() clears it.
class ProgressLine {
  public:
    explicit ProgressLine(std::string command);
    void Show(const vudu::analysis::Progress& progress);
    void Done();

  private:
    std::string command_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace cli
