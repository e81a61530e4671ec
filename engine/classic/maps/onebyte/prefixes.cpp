// Prefix runs and the inc/dec-or-REX bytes: the prefixes of the general path,
// which dispatch the byte after them through the one-byte map again.
#include <array>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/maps/onebyte/one_byte_map.h"

namespace vudu {

namespace {

constexpr std::array<bool, 256> ByteSet(std::initializer_list<uint8_t> bytes) {
    std::array<bool, 256> set{};
    for (uint8_t b : bytes) set[b] = true;
    return set;
}

constexpr auto kLegacyPrefixes = ByteSet({0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3});
constexpr auto kRepneAccepts = ByteSet({0xA4, 0xA5, 0xA7, 0xAE, 0xAF, 0x0F});
constexpr auto kRepAccepts =
    ByteSet({0x90, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x6C, 0x6D, 0x6E, 0x6F, 0x0F});

inline bool IsRex(uint8_t b) { return (b & 0xF0) == 0x40 && State.Mode == 64; }
inline bool IsPrefix(uint8_t b) { return kLegacyPrefixes[b] || IsRex(b); }

// The byte a repeat prefix is judged by: the next byte, or, when that is a
// prefix itself, the first byte after the run. The run's end is the same for
// every repeat prefix in it, so it is looked for once. Null on a guard failure.
const uint8_t* RepeatCheckByte(const uint8_t* next) {
    if (!IsPrefix(*next)) return next;
    if (State.PrefixRunEnd == nullptr) {
        const uint8_t* p = next + 1;
        for (;;) {
            if (!ReadGuard(p)) return nullptr;
            if (!IsPrefix(*p)) break;
            ++p;
        }
        State.PrefixRunEnd = p;
    }
    return State.PrefixRunEnd;
}

// A REX byte's bits; every REX byte replaces all four of an earlier one.
void ApplyRex(uint8_t rex) {
    DecoderState& s = State;
    s.RexW = rex & 8;
    s.RexR = rex & 4;
    s.RexX = rex & 2;
    s.RexB = rex & 1;
    s.RexPresent = true;
    if (s.RexW) s.OperandSize = 64;
}

// Undoes what the prefixes of a run changed. Done one by one, innermost
// first, the undoing always ends the same way: the operand size back to 32
// when a 66 or REX byte set it, the address size doubled back when a 67
// halved it, the repeat flags clear. So it is done at once, whatever the
// length of the run.
void UndoPrefixes(bool operandSizeChanged) {
    DecoderState& s = State;
    if (operandSizeChanged) s.OperandSize = 32;
    if (s.AddressPrefix) s.AddressSize *= 2;
    s.RepnePrefix = false;
    s.RepPrefix = false;
}

}  // namespace

// A run of prefixes is consumed in a loop rather than by nesting one handler
// in the next, so that no run, however long, can exhaust the stack. Each
// prefix takes effect in the order they stand, as in the nested form, and
// the state after the undoing is the nested form's too.
void PrefixRun() {
    DecoderState& s = State;
    bool operandSizeChanged = false;
    for (;;) {
        const uint8_t prefix = *s.ReadPtr;
        if (!IsPrefix(prefix)) break;
        switch (prefix) {
            case 0xF0:
                if (!s.LockTextWritten) AppendText("Lock ");
                s.LockTextWritten = true;
                break;
            case 0xF2:
                if (!s.RepneTextWritten) AppendText("repne ");
                s.RepneTextWritten = true;
                break;
            case 0xF3:
                if (!s.RepTextWritten) AppendText("rep ");
                s.RepTextWritten = true;
                break;
            default:
                break;
        }
        ++s.ReadPtr;
        switch (prefix) {
            case 0x66:
                s.OperandSize = 16;
                operandSizeChanged = true;
                break;
            case 0x67:
                // A repeated 67 changes nothing more, as on the processor;
                // halving twice would leave no address size to decode with.
                if (!s.AddressPrefix) {
                    s.AddressSize /= 2;
                    s.AddressPrefix = true;
                }
                break;
            case 0x64:
                s.SegmentPending = true;
                break;
            default:
                if (IsRex(prefix)) {
                    ApplyRex(prefix);
                    operandSizeChanged = true;
                }
                break;
        }
        if (!ReadGuard(s.ReadPtr)) {
            UndoPrefixes(operandSizeChanged);
            return;
        }
        if (prefix == 0xF2 || prefix == 0xF3) {
            const uint8_t* check = RepeatCheckByte(s.ReadPtr);
            if (!check) {
                UndoPrefixes(operandSizeChanged);
                return;
            }
            const bool accepted = prefix == 0xF2 ? kRepneAccepts[*check] : kRepAccepts[*check];
            if (!accepted) {
                s.Record->BranchKind = VUDU_BRANCH_LONE_REPEAT;
                UndoPrefixes(operandSizeChanged);
                return;
            }
            if (prefix == 0xF2) {
                s.RepnePrefix = true;
            } else {
                s.RepPrefix = true;
            }
        }
    }
    OneByteMap[*s.ReadPtr]();
    UndoPrefixes(operandSizeChanged);
}

void IncDecOrRex() {
    DecoderState& s = State;
    if (s.Mode == 64) {
        // A lone REX before the opcode is the common case in 64-bit code; it
        // takes the short way, with the same effects as a run of one.
        const uint8_t* next = s.ReadPtr + 1;
        if (!ReadGuard(next)) return;
        if (IsPrefix(*next)) {
            PrefixRun();
            return;
        }
        ApplyRex(*s.ReadPtr);
        s.ReadPtr = next;
        OneByteMap[*next]();
        UndoPrefixes(true);
        return;
    }
    const uint8_t opcode = *s.ReadPtr;
    AppendText(opcode < 0x48 ? "inc " : "dec ");
    s.Arg2Text = GeneralRegisterName(opcode & 7, s.OperandSize);
    s.ReadPtr += 1;
}

}  // namespace vudu
