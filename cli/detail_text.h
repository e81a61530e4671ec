// The detail of an instruction for `vudu decode --detail`: decoded again from the instruction's
// bytes, and put as a readable breakdown or as a JSON object.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Disasm.h"
#include "walk/decode_at.h"

namespace cli {

// The detail of the complete instruction in bytes at address.
VuduDetail DecodeDetail(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode,
                        vudu::InstructionSet isa);

// Lines to print under the instruction's line, each starting with indent and ending in a newline.
std::string DetailText(const VuduDetail& detail, const char* indent);

// The "detail" object of the JSON output.
std::string DetailJson(const VuduDetail& detail);

}  // namespace cli
