/*
 * Tracks what a block's instructions fix for certain: which of five flags are known and their
 * values, which of sixteen registers hold known values, and a known top of the stack, each with
 * the text of the instruction that fixed it. Apply reads the opcode bytes itself and handles only
 * a short list of forms. Any other instruction, or one that cannot be read, clears everything
 * through Forget. Decide turns a branch condition into taken, not taken or unknown from the known
 * flags. The top and AddressTakenBy serve a ret, and a pop after a call to its own end.
 */
#include "analysis/fold_state.h"

#include <bit>
#include <optional>

#include "analysis/instruction_bytes.h"

namespace vudu::analysis {
namespace {

// The engine's classic texts end some mnemonics with a blank.
std::string Trimmed(const char* text) {
    std::string out(text);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Width is in bytes. Eight or more gives all ones, because shifting by 64 is undefined. Otherwise
// the low width*8 bits are kept: width 4 gives 0xFFFFFFFF, width 1 gives 0xFF.
uint64_t Mask(uint8_t width) { return width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (width * 8)) - 1; }

// A 32-bit register write clears the upper half in 64-bit code; a 64-bit one keeps all.
uint64_t Widen(uint64_t value, uint8_t width) { return value & Mask(width); }

}  // namespace

// Only the known bits are cleared. Values and reasons stay but count for nothing, and
// addressTakenBy_ is left for Apply to reset.
void FoldState::Forget() {
    knownFlags_ = 0;
    knownRegisters_ = 0;
    knownTop_ = false;
    topFromCall_ = 0;
}

void FoldState::SetRegister(uint8_t reg, uint64_t value) {
    knownRegisters_ = static_cast<uint16_t>(knownRegisters_ | (1u << reg));
    registers_[reg] = value;
}

// Makes all five flags known, with carry and overflow clear. Zero and sign come from the result
// cut to width, and parity from an even count of ones in its low byte. Example: width 4 and result
// all ones give sign and parity set, zero clear.
void FoldState::SetResultFlags(uint64_t result, uint8_t width, const char* text) {
    result &= Mask(width);
    knownFlags_ = Carry | Parity | Zero | Sign | Overflow;
    flags_ = 0;
    if (result == 0) flags_ |= Zero;
    if ((result >> (width * 8 - 1)) & 1) flags_ |= Sign;
    if (std::popcount(static_cast<unsigned>(result & 0xFF)) % 2 == 0) flags_ |= Parity;
    flagsReason_ = Trimmed(text);
}

void FoldState::Apply(const Instruction& in, const char* text, bool wide) {
    // Reset on every call, so it reports only a pop made by this very instruction.
    addressTakenBy_ = 0;
    const std::span<const uint8_t> bytes = in.Bytes;
    const std::optional<OpcodeBytes> op = in.Result > 0 ? ReadOpcode(bytes, wide) : std::nullopt;
    if (!op) return Forget();
    const uint8_t width = OperandWidth(*op);
    const std::optional<ModRm> modrm = ReadModRm(bytes, *op, wide);
    // A register-form instruction with one register on both sides, the case whose result does not
    // depend on the register's value.
    const bool sameRegisters = modrm && modrm->Mod == 3 && modrm->Reg == modrm->Rm;
    const uint8_t code = op->Opcode;
    if (op->TwoByte) {
        if (code == 0x1F) return;  // nop r/m
        return Forget();
    }
    switch (code) {
        case 0x90:  // nop (xchg eax, eax without REX.B)
            // With REX.B it exchanges with another register, so it falls through to Forget.
            if (op->Rex & 1) break;
            return;
        // The carry becomes known and set; other flags keep their state, and the reason is
        // replaced.
        case 0xF9:
            knownFlags_ |= Carry;
            flags_ |= Carry;
            flagsReason_ = Trimmed(text);
            return;
        case 0xF8:
            knownFlags_ |= Carry;
            flags_ &= static_cast<uint8_t>(~Carry);
            flagsReason_ = Trimmed(text);
            return;
        // Flips the carry only when it is known, adding its text to the reason; an unknown carry
        // stays unknown.
        case 0xF5:
            if (knownFlags_ & Carry) {
                flags_ ^= Carry;
                flagsReason_ += ", " + Trimmed(text);
            }
            return;
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B:  // cmp r, r
            if (!sameRegisters) break;
            // A register compared with itself gives 0: zero and parity set, sign, carry and
            // overflow clear.
            SetResultFlags(0, width, text);
            return;
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B:  // sub r, r
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x33:  // xor r, r
            if (!sameRegisters) break;
            SetResultFlags(0, width, text);
            // Odd opcodes of 32- or 64-bit width write the whole register, so it is known to be 0.
            // Byte and 16-bit forms change only part of it, so the register becomes unknown.
            if ((code & 1) && width >= 4) {
                SetRegister(modrm->Reg, 0);
            } else {
                knownRegisters_ = static_cast<uint16_t>(knownRegisters_ & ~(1u << (modrm->Reg & 15)));
            }
            return;
        case 0x85:  // test r, r
            if (!sameRegisters) break;
            if (knownRegisters_ & (1u << modrm->Reg)) {
                SetResultFlags(registers_[modrm->Reg], width, text);
            } else {
                // test always clears the carry and the overflow flags, whatever the register holds.
                knownFlags_ = Carry | Overflow;
                flags_ = 0;
                flagsReason_ = Trimmed(text);
            }
            return;
        case 0x83:
        case 0x81:
            if (!modrm) break;
            // or r, -1
            if (modrm->Mod == 3 && (modrm->Reg & 7) == 1 &&
                ReadSigned(bytes, modrm->End, code == 0x83 ? 1 : 4) == -1) {
                SetResultFlags(~uint64_t{0}, width, text);
                if (width >= 4) SetRegister(modrm->Rm, Widen(~uint64_t{0}, width));
                return;
            }
            // add [esp], n: moves a return address that call $+5 pushed
            if (modrm->Mod == 0 && (modrm->Reg & 7) == 0 && modrm->HasBase && modrm->Base == 4 &&
                !modrm->HasIndex && width == (wide ? 8 : 4)) {
                // The top is saved before Forget so that only it survives, moved by n. Example: a
                // call to its own end at 0x401000, length 5, pushes 0x401005; add [esp], 0x10
                // makes the top 0x401015, and the reason chains both texts.
                const bool topKnown = knownTop_;
                const uint64_t top = top_;
                const uint64_t call = topFromCall_;
                const std::string reason = topReason_;
                Forget();
                if (topKnown) {
                    knownTop_ = true;
                    top_ = Widen(
                        top + static_cast<uint64_t>(ReadSigned(bytes, modrm->End, code == 0x83 ? 1 : 4)),
                        wide ? 8 : 4);
                    topFromCall_ = call;
                    topReason_ = reason + " + " + Trimmed(text);
                }
                return;
            }
            break;
        case 0x0D:  // or eax, -1
            // Without a ModRM byte the immediate starts at ModRmAt: two bytes for 16-bit operands,
            // four otherwise.
            if (ReadSigned(bytes, op->ModRmAt, width == 2 ? 2 : 4) != -1) break;
            SetResultFlags(~uint64_t{0}, width, text);
            if (width >= 4) SetRegister(0, Widen(~uint64_t{0}, width));
            return;
        case 0xC7:  // mov r, imm32
            // Only the register form of /0 at 32 or 64 bits. The 32-bit immediate is
            // sign-extended, then cut to width, so -1 gives all ones at width 8 and 0xFFFFFFFF at
            // width 4.
            if (!modrm || modrm->Mod != 3 || (modrm->Reg & 7) != 0 || width < 4) break;
            SetRegister(modrm->Rm, Widen(static_cast<uint64_t>(ReadSigned(bytes, modrm->End, 4)), width));
            return;
        case 0x68:  // push imm32
        case 0x6A:  // push imm8
            knownTop_ = true;
            // Sign-extended and cut to the pointer width: a one-byte -1 gives 0xFFFFFFFF in 32-bit
            // code.
            top_ = Widen(static_cast<uint64_t>(
                             ReadSigned(bytes, op->ModRmAt, code == 0x68 ? (width == 2 ? 2 : 4) : 1)),
                         wide ? 8 : 4);
            topFromCall_ = 0;
            topReason_ = Trimmed(text);
            return;
        case 0xE8:  // call $+5: pushes its own end, and goes on there
            // Only a displacement of 0 with the instruction ending right after it qualifies; any
            // other call goes to Forget.
            if (ReadSigned(bytes, op->ModRmAt, 4) != 0 || in.Length != op->ModRmAt + 4u) break;
            knownTop_ = true;
            top_ = in.Address + in.Length;
            topFromCall_ = in.Address;
            topReason_ = Trimmed(text);
            return;
        default:
            break;
    }
    if (code >= 0xB8 && code <= 0xBF && width >= 4) {  // mov r, imm
        // The low three opcode bits name the register, and REX.B adds 8. A 64-bit form reads an
        // 8-byte immediate; 16-bit forms go to Forget.
        const uint8_t reg = static_cast<uint8_t>((code & 7) | ((op->Rex & 1) << 3));
        SetRegister(reg, Widen(ReadUnsigned(bytes, op->ModRmAt, width == 8 ? 8 : 4), width));
        return;
    }
    if (code >= 0x50 && code <= 0x57) {  // push r
        const uint8_t reg = static_cast<uint8_t>((code & 7) | ((op->Rex & 1) << 3));
        // The top is known only if the register is, and the register's own state does not change.
        knownTop_ = (knownRegisters_ >> reg) & 1;
        top_ = registers_[reg];
        topFromCall_ = 0;
        topReason_ = Trimmed(text);
        return;
    }
    if (code >= 0x58 && code <= 0x5F) {  // pop r
        const uint8_t reg = static_cast<uint8_t>((code & 7) | ((op->Rex & 1) << 3));
        // A pop into the stack pointer is one case this table does not follow, so everything is
        // forgotten.
        if (reg == 4) return Forget();
        if (knownTop_) {
            // The register takes the top, and a top pushed by a call to its own end passes that
            // call's address on. Afterwards the top is unknown, since only one stack slot is
            // followed.
            SetRegister(reg, top_);
            addressTakenBy_ = topFromCall_;
        } else {
            knownRegisters_ = static_cast<uint16_t>(knownRegisters_ & ~(1u << reg));
        }
        knownTop_ = false;
        topFromCall_ = 0;
        return;
    }
    Forget();
}

Outcome FoldState::Decide(int32_t condition) const {
    // A negative condition asks for the negation: the value found is inverted at the end.
    const bool negated = condition < 0;
    auto known = [&](uint8_t mask) { return (knownFlags_ & mask) == mask; };
    auto set = [&](Flag f) { return (flags_ & f) != 0; };
    std::optional<bool> value;
    switch (negated ? -condition : condition) {
        case VUDU_CONDITION_OVERFLOW:
            if (known(Overflow)) value = set(Overflow);
            break;
        case VUDU_CONDITION_CARRY:
            if (known(Carry)) value = set(Carry);
            break;
        case VUDU_CONDITION_EQUAL:
            if (known(Zero)) value = set(Zero);
            break;
        case VUDU_CONDITION_ABOVE:
            // Above needs carry and zero both clear. Either one known set decides false alone;
            // both known clear give true.
            if (known(Carry) && !set(Carry) && known(Zero)) value = !set(Zero);
            if (known(Carry) && set(Carry)) value = false;
            if (known(Zero) && set(Zero)) value = false;
            break;
        case VUDU_CONDITION_SIGN:
            if (known(Sign)) value = set(Sign);
            break;
        case VUDU_CONDITION_PARITY:
            if (known(Parity)) value = set(Parity);
            break;
        case VUDU_CONDITION_LESS:
            if (known(Sign | Overflow)) value = set(Sign) != set(Overflow);
            break;
        case VUDU_CONDITION_GREATER:
            // A known zero set decides false alone. Otherwise zero, sign and overflow must all be
            // known, and the jump is taken when sign equals overflow.
            if (known(Zero) && set(Zero))
                value = false;
            else if (known(Zero | Sign | Overflow))
                value = set(Sign) == set(Overflow);
            break;
        default:
            break;
    }
    if (!value) return Outcome::Unknown;
    // Example: the negated equal condition with zero known set gives value true and negated true,
    // so NotTaken.
    return (*value != negated) ? Outcome::Taken : Outcome::NotTaken;
}

}  // namespace vudu::analysis
