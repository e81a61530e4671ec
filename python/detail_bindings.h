// The instruction detail's part of the Python module: the enumerations (Register, Flag, ...), the
// Operand and Memory classes, and the detail's attributes on Instruction and Row, named as Capstone's
// and iced's users know them (mnemonic, op_str, operands, regs_read, flags_modified, ...).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "Disasm.h"
#include "walk/decode_at.h"

namespace vudu_python {

// The detail of one instruction, decoded from its bytes the first time a script asks for it: a
// script that reads only texts pays nothing for it.
class LazyDetail {
  public:
    const VuduDetail& Get(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode,
                          vudu::InstructionSet isa, int32_t branchKind) const;

  private:
    mutable std::shared_ptr<const VuduDetail> detail_;
};

// What an Instruction or a Row object gives the detail's attributes: its detail and its text.
using DetailOf = const VuduDetail& (*)(pybind11::handle self);
using TextOf = std::string_view (*)(pybind11::handle self);

// Adds the enumerations and the Operand and Memory classes to the module m.
void RegisterDetailTypes(pybind11::module_& m);

// Adds the detail's attributes to the class cls, an Instruction or a Row.
void AddDetailAttributes(pybind11::handle cls, DetailOf detailOf, TextOf textOf);

}  // namespace vudu_python
