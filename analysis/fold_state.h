// What the instructions of one block fix before a branch: a few flags, a few register values and the
// value on top of the stack, enough to see through the opaque predicates obfuscators use (a carry set
// by stc, the zero flag of xor r, r, push imm32 + ret, call $+5 + add [esp], n + ret). A small table
// of its own: every instruction it does not know forgets everything, so what it keeps is certain.
// Platform-free.
#ifndef VUDU_ANALYSIS_FOLD_STATE_H
#define VUDU_ANALYSIS_FOLD_STATE_H

#include <cstdint>
#include <string>

#include "analysis/image_facts.h"

namespace vudu::analysis {

enum class Outcome { Unknown, Taken, NotTaken };

class FoldState {
  public:
    // The state after instruction (its text in text). nextAddress is where it ends.
    void Apply(const Instruction& instruction, const char* text, bool wide);

    // Whether a conditional jump on the flags with this VuduCondition (negative: its negation) is
    // fixed, and why (the instruction that fixed the flags).
    Outcome Decide(int32_t condition) const;
    const std::string& FlagsReason() const { return flagsReason_; }

    // The value on top of the stack, when fixed, for a ret; and what put it there.
    bool KnowsTop() const { return knownTop_; }
    uint64_t Top() const { return top_; }
    const std::string& TopReason() const { return topReason_; }
    void Pop() { knownTop_ = false; }

    // Set by Apply when a pop took the address a call $+5 pushed: the call's address, else 0.
    uint64_t AddressTakenBy() const { return addressTakenBy_; }

    void Forget();

  private:
    enum Flag : uint8_t { Carry = 1, Parity = 2, Zero = 4, Sign = 8, Overflow = 16 };
    void SetResultFlags(uint64_t result, uint8_t width, const char* text);
    void SetRegister(uint8_t reg, uint64_t value);

    uint8_t knownFlags_ = 0;
    uint8_t flags_ = 0;
    std::string flagsReason_;
    uint16_t knownRegisters_ = 0;
    uint64_t registers_[16] = {};
    bool knownTop_ = false;
    uint64_t top_ = 0;
    std::string topReason_;
    uint64_t topFromCall_ = 0;  // the call $+5 that pushed the top, else 0
    uint64_t addressTakenBy_ = 0;
};

}  // namespace vudu::analysis

#endif
