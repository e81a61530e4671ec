// The modern decoder: prefixes as the processor takes them, the VEX prefix, the row that matches,
// and the fields after it. Every read is checked against the block and the 15-byte limit.
#include <bit>
#include <cstring>

#include "Disasm.h"
#include "engine/modern/maps/modern_row.h"
#include "engine/modern/modern_fast.h"
#include "engine/modern/modern_instruction.h"

namespace vudu::modern {

namespace {

const MapView* const kMaps[kMapCount] = {
    &kLegacyMap,  &kLegacy0FMap, &kLegacy0F38Map, &kLegacy0F3AMap, &kVex0FMap,
    &kVex0F38Map, &kVex0F3AMap,  &kEvex0FMap,     &kEvex0F38Map,   &kEvex0F3AMap,
    &kEvex5Map,   &kEvex6Map,    &kXop8Map,       &kXop9Map,       &kXopAMap,
};

enum class Outcome { Decoded, NotDecoded, OutOfBlock };

// The bytes an instruction may take: the block, and never more than 15.
class Reader {
  public:
    Reader(const uint8_t* start, uint32_t blockSize)
        : start_(start), limit_(blockSize != 0 && blockSize < kMaxLength ? blockSize : kMaxLength) {}

    // Whether the byte at offset may be read; the first failure says why. One comparison with the
    // nearer of the two ends; which end it was is worked out only on failure.
    bool Has(uint32_t offset) {
        if (offset < limit_) return true;
        failure_ = offset >= kMaxLength ? Outcome::NotDecoded : Outcome::OutOfBlock;
        return false;
    }
    uint8_t At(uint32_t offset) const { return start_[offset]; }
    // A little-endian field of size bytes at offset, once Has(offset + size - 1) held.
    // The common sizes are spelled out so that each becomes one load on a little-endian host.
    uint64_t Field(uint32_t offset, uint32_t size) const {
        const uint8_t* p = start_ + offset;
        const auto u32 = [p](unsigned at) {
            return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 |
                   uint32_t{p[at + 3]} << 24;
        };
        switch (size) {
            case 1:
                return p[0];
            case 2:
                return uint32_t{p[0]} | uint32_t{p[1]} << 8;
            case 4:
                return u32(0);
            case 8:
                return uint64_t{u32(0)} | uint64_t{u32(4)} << 32;
            default: {
                uint64_t value = 0;
                for (uint32_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
                return value;
            }
        }
    }
    Outcome Failure() const { return failure_; }

  private:
    const uint8_t* start_;
    uint32_t limit_;
    Outcome failure_ = Outcome::NotDecoded;
};

bool UsesVvvv(const Row& row) { return row.Traits & kTraitVvvv; }

// The instruction's side of the rows' conditions (key::), to test each candidate row with one mask.
uint32_t KeyOf(const Instruction& insn) {
    Prefix mandatory = kPfxNone;
    if (insn.Vex) {
        mandatory = static_cast<Prefix>(kPfxNone + insn.Pp);
    } else if (insn.Repeat) {
        mandatory = insn.Repeat == 0xF3 ? kPfxF3 : kPfxF2;
    } else if (insn.OperandPrefix) {
        mandatory = kPfx66;
    }
    uint32_t k = uint32_t{mandatory} << key::kPrefixShift | uint32_t{insn.L} << key::kLShift;
    if (insn.Is64) k |= key::kIs64;
    if (insn.W) k |= key::kW;
    if (insn.B) k |= key::kB;
    if (insn.Vex && insn.Vvvv) k |= key::kVvvv;
    if (insn.Vex && insn.VvvvHigh) k |= key::kVvvvHigh;
    k |= uint32_t{insn.RegField} << key::kRegShift | uint32_t{insn.RmField} << key::kRmShift;
    if (insn.Mod == 3) k |= key::kRegister;
    if (insn.Is64 && insn.Mod == 0 && insn.RmField == 5) k |= key::kRipForm;
    return k;
}

// The first row of the opcode whose conditions all hold. F2 and F3 before an instruction whose rows
// ask for no prefix are part of it (a row without a prefix condition); before one whose forms all
// have a mandatory prefix they make it undefined, as on the processor.
const Row* FindRow(const MapView& map, const Instruction& insn) {
    const uint32_t first = map.First[insn.Opcode], last = map.First[insn.Opcode + 1];
    const uint32_t k = KeyOf(insn);
    // Without ModRM the rows' ModRM conditions are not tested.
    const uint32_t tested = insn.HasModRm ? ~0u : ~key::kModRmBits;
    for (uint32_t row = first; row != last; ++row) {
        const RowKey& conditions = map.Keys[row];
        if (((k ^ conditions.Value) & conditions.Mask & tested) == 0) return map.Rows + row;
    }
    return nullptr;
}

uint32_t OperandSizeOf(const Row& row, const Instruction& insn) {
    if (insn.Is64 && (row.Flags & kForce64)) return 64;
    if (insn.Is64 && insn.W && !insn.Vex) return 64;
    if (insn.OperandPrefix && row.Pfx != kPfx66) return 16;
    if (insn.Is64 && (row.Flags & kDefault64)) return 64;
    return 32;
}

// ModRM's memory operand from at, the byte after ModRM, which it leaves after the operand.
bool ReadMemory(Reader& in, Instruction& insn, uint32_t& at) {
    insn.Memory = true;
    const uint8_t mod = insn.Mod, rm = insn.RmField & 7;
    uint32_t dispSize = mod == 1 ? 1 : 0;
    if (insn.AddressSize == 16) {
        static constexpr uint8_t kBase[8] = {3, 3, 5, 5, 6, 7, 5, 3};  // bx bx bp bp si di bp bx
        static constexpr uint8_t kIndex[8] = {6, 7, 6, 7, 0xFF, 0xFF, 0xFF, 0xFF};
        insn.Base = kBase[rm];
        insn.Index = kIndex[rm];
        if (mod == 2) dispSize = 2;
        if (mod == 0 && rm == 6) {
            insn.Base = 0xFF;
            dispSize = 2;
        }
    } else {
        if (mod == 2) dispSize = 4;
        if (rm == 4) {
            if (!in.Has(at)) return false;
            const uint8_t sib = in.At(at++);
            const bool vsib = insn.Form->Flags & (kVsib | kVsibHalf);
            const uint8_t index = ((sib >> 3) & 7) | insn.X | (vsib ? insn.VvvvHigh : 0);
            insn.Scale = static_cast<uint8_t>(1u << (sib >> 6));
            insn.Index = index == 4 && !vsib ? 0xFF : index;
            insn.Base = (sib & 7) | insn.B;
            if ((sib & 7) == 5 && mod == 0) {
                insn.Base = 0xFF;
                dispSize = 4;
            }
        } else if (rm == 5 && mod == 0) {
            insn.Base = 0xFF;
            insn.RipRelative = insn.Is64;
            dispSize = 4;
        } else {
            insn.Base = rm | insn.B;
        }
    }
    if (dispSize) {
        if (!in.Has(at + dispSize - 1)) return false;
        const uint64_t raw = in.Field(at, dispSize);
        insn.Displacement = dispSize == 1   ? static_cast<int8_t>(raw)
                            : dispSize == 2 ? static_cast<int16_t>(raw)
                                            : static_cast<int32_t>(raw);
        insn.DisplacementSize = static_cast<uint8_t>(dispSize);
        at += dispSize;
    }
    return true;
}

// What the EVEX prefix asks of the row it decodes with: a mask, zeroing, b and the length.
bool EvexAccepts(const Row& row, const Instruction& insn, bool registerB) {
    if (insn.MaskRegister && !(row.Evex & kMask)) return false;
    if (!insn.MaskRegister && (row.Evex & kMaskRequired)) return false;
    if (insn.Zeroing && (!(row.Evex & kZeroing) || !insn.MaskRegister)) return false;
    if (registerB) return row.Evex & (kRounding | kSae | kIgnoresB);
    if (insn.BroadcastBit && !(row.Evex & kBroadcast)) return false;
    return insn.L != 3;
}

// The register vvvv names: outside 64-bit code only eight exist and its top bit is ignored, as the
// text shows it.
uint8_t VvvvNumber(const Instruction& insn) { return insn.Is64 ? insn.Vvvv : insn.Vvvv & 7; }

// Register fields that name no register: a control, debug, bound or segment register that does
// not exist, a mask register past k7 in ModRM.reg or vvvv, a vector
// index without a SIB byte, and registers that must differ but do not: gathers' destination, index
// and mask, a destination that may not be a source, the three tiles of a dot product. Registers
// compare as the instruction reads them, after the bits it ignores are dropped.
bool RegistersExist(const Row& row, const Instruction& insn) {
    if (!(row.Traits & kTraitChecked) && !insn.Evex &&
        !(row.Flags &
          (kVsib | kVsibHalf | kSibMemory | kDistinctDestination | kDistinctRegisters | kNoRipRelative)))
        return true;
    for (const Operand& op : row.Ops) {
        if (op.Kind == From::Reg) {
            // EVEX's R' reaches vector registers only.
            if (op.Cls == Class::Gpr && insn.RegHigh) return false;
            const uint8_t number = insn.RegField | insn.R;
            if (op.Cls == Class::Mask && (insn.R || insn.RegHigh)) return false;
            if (op.Cls == Class::Cr && number != 0 && number != 2 && number != 3 && number != 4 &&
                number != 8)
                return false;
            if (op.Cls == Class::Dr && number > 7) return false;
            if (op.Cls == Class::Bnd && number > 3) return false;
            if (op.Cls == Class::Seg && insn.RegField > 5) return false;  // REX.R does not reach them
            if (op.Cls == Class::Tmm && insn.R) return false;
        }
        if (op.Kind == From::Vvvv && (op.Cls == Class::Mask || op.Cls == Class::Tmm) &&
            (VvvvNumber(insn) >= 8 || insn.VvvvHigh))
            return false;
        if (op.Kind == From::RmReg && op.Cls == Class::Tmm && insn.B) return false;
        if (op.Kind == From::Rm && op.Cls == Class::Bnd && !insn.Memory && (insn.RmField | insn.B) > 3)
            return false;
    }
    if ((row.Flags & kSibMemory) && insn.RmField != 4) return false;
    if ((row.Flags & kNoRipRelative) && insn.RipRelative) return false;
    if (row.Flags & kDistinctDestination) {
        const uint8_t destination = insn.RegField | insn.R | insn.RegHigh;
        if (destination == (VvvvNumber(insn) | insn.VvvvHigh)) return false;
        if (!insn.Memory && destination == (insn.RmField | insn.B | (insn.X ? 16 : 0))) return false;
    }
    if (row.Flags & kDistinctRegisters) {
        const uint8_t reg = insn.RegField | insn.R, rm = insn.RmField | insn.B, vvvv = VvvvNumber(insn);
        if (reg == rm || reg == vvvv || rm == vvvv) return false;
    }
    if (!(row.Flags & (kVsib | kVsibHalf))) return true;
    if (insn.RmField != 4) return false;
    // Only a gather writes ModRM.reg; a scatter reads it, and a prefetch takes it as an opcode.
    if (row.Ops[0].Kind != From::Reg) return true;
    const uint8_t destination = insn.RegField | insn.R | insn.RegHigh;
    if (destination == insn.Index) return false;
    const uint8_t mask = VvvvNumber(insn);
    if (!insn.Evex && UsesVvvv(row) && (mask == destination || mask == insn.Index)) return false;
    return true;
}

// An EVEX 8-bit displacement counts in units of the memory operand's size, or of the broadcast
// element's.
int64_t CompressedScale(const Row& row, const Instruction& insn) {
    if (insn.BroadcastBit || (row.Flags & kElementDisp8)) return BroadcastElementBytes(row, insn);
    for (const Operand& op : row.Ops) {
        if (op.Kind == From::Rm || op.Kind == From::Mem) {
            const uint32_t bytes = OperandBytes(op.Sz, insn);
            return bytes ? bytes : 1;
        }
    }
    return 1;
}

// 3DNow!: ModRM and its memory fields, then the opcode byte. at is the ModRM byte's offset.
Outcome Decode3DNow(Reader& in, Instruction& insn, uint32_t at) {
    static constexpr Row kOperands = R(0, "", ops::Pq, ops::Qq);
    insn.Map = kMap3DNow;
    insn.Form = &kOperands;
    insn.HasModRm = true;
    if (!in.Has(at)) return in.Failure();
    const uint8_t modrm = in.At(at++);
    insn.Mod = modrm >> 6;
    insn.RegField = modrm >> 3 & 7;
    insn.RmField = modrm & 7;
    if (insn.Mod != 3 && !ReadMemory(in, insn, at)) return in.Failure();
    if (!in.Has(at)) return in.Failure();
    insn.Opcode = in.At(at++);
    const Row* row = k3DNowMap.Rows + k3DNowMap.First[insn.Opcode];
    if (row == k3DNowMap.Rows + k3DNowMap.First[insn.Opcode + 1] || insn.Lock) return Outcome::NotDecoded;
    insn.Form = row;
    insn.Length = at;
    return Outcome::Decoded;
}

// The legacy prefixes that VEX, EVEX and XOP do not allow before them.
bool ForbidsVex(const Instruction& insn) {
    return insn.Rex || insn.OperandPrefix || insn.Repeat || insn.Lock;
}

// VEX (C4 or C5 at at): the register bits, W, vvvv, L and pp. Leaves at on the opcode.
Outcome ReadVex(Reader& in, Instruction& insn, uint32_t& at, MapId& map) {
    if (ForbidsVex(insn)) return Outcome::NotDecoded;
    const bool threeBytes = in.At(at) == 0xC4;
    if (!in.Has(at + (threeBytes ? 2 : 1))) return in.Failure();
    const uint8_t p1 = in.At(at + 1);
    const uint8_t last = threeBytes ? in.At(at + 2) : p1;  // the byte with vvvv, L and pp
    const uint32_t selector = threeBytes ? p1 & 0x1Fu : 1u;
    if (selector < 1 || selector > 3) return Outcome::NotDecoded;
    insn.Vex = true;
    map = static_cast<MapId>(kMapVex0F + selector - 1);
    insn.R = p1 & 0x80 ? 0 : 8;
    insn.X = threeBytes && !(p1 & 0x40) ? 8 : 0;
    insn.B = threeBytes && !(p1 & 0x20) ? 8 : 0;
    insn.W = threeBytes && (last & 0x80);
    insn.Vvvv = static_cast<uint8_t>(~last >> 3 & 0xF);
    insn.L = last >> 2 & 1;
    insn.Pp = last & 3;
    if (!insn.Is64) insn.R = insn.X = insn.B = 0;
    at += threeBytes ? 3 : 2;
    return Outcome::Decoded;
}

// EVEX (62 at at): VEX's fields and the fifth register bits, z, L'L, b and the mask.
Outcome ReadEvex(Reader& in, Instruction& insn, uint32_t& at, MapId& map) {
    if (!in.Has(at + 3)) return in.Failure();
    if (ForbidsVex(insn)) return Outcome::NotDecoded;
    const uint8_t p0 = in.At(at + 1), p1 = in.At(at + 2), p2 = in.At(at + 3);
    const uint8_t selector = p0 & 7;
    // Maps 1 to 3 as VEX's; 5 and 6 hold the half-precision instructions.
    static constexpr MapId kEvexMaps[8] = {kMapCount, kMapEvex0F, kMapEvex0F38, kMapEvex0F3A,
                                           kMapCount, kMapEvex5,  kMapEvex6,    kMapCount};
    if ((p0 & 0x08) || !(p1 & 0x04) || kEvexMaps[selector] == kMapCount) return Outcome::NotDecoded;
    insn.Vex = insn.Evex = true;
    map = kEvexMaps[selector];
    insn.R = p0 & 0x80 ? 0 : 8;
    insn.X = p0 & 0x40 ? 0 : 8;
    insn.B = p0 & 0x20 ? 0 : 8;
    insn.RegHigh = p0 & 0x10 ? 0 : 16;
    insn.W = p1 & 0x80;
    insn.Vvvv = static_cast<uint8_t>(~p1 >> 3 & 0xF);
    insn.Pp = p1 & 3;
    insn.Zeroing = p2 & 0x80;
    insn.L = p2 >> 5 & 3;
    insn.BroadcastBit = p2 & 0x10;
    insn.VvvvHigh = p2 & 0x08 ? 0 : 16;
    insn.MaskRegister = p2 & 7;
    if (!insn.Is64) {
        // Outside 64-bit code V' must be 1: there are only eight registers to name.
        if (insn.VvvvHigh) return Outcome::NotDecoded;
        insn.R = insn.X = insn.B = insn.RegHigh = 0;
    }
    at += 4;
    return Outcome::Decoded;
}

// XOP (8F at at): laid out as a three-byte VEX, with maps 8 to 10 and pp always 0.
Outcome ReadXop(Reader& in, Instruction& insn, uint32_t& at, MapId& map) {
    if (!in.Has(at + 2)) return in.Failure();
    if (ForbidsVex(insn)) return Outcome::NotDecoded;
    const uint8_t p1 = in.At(at + 1), p2 = in.At(at + 2);
    const uint8_t selector = p1 & 0x1F;
    if (selector > 10 || (p2 & 3) != 0) return Outcome::NotDecoded;
    insn.Vex = true;
    map = static_cast<MapId>(kMapXop8 + selector - 8);
    insn.R = p1 & 0x80 ? 0 : 8;
    insn.X = p1 & 0x40 ? 0 : 8;
    insn.B = p1 & 0x20 ? 0 : 8;
    insn.W = p2 & 0x80;
    insn.Vvvv = static_cast<uint8_t>(~p2 >> 3 & 0xF);
    insn.L = p2 >> 2 & 1;
    if (!insn.Is64) insn.R = insn.X = insn.B = 0;
    at += 3;
    return Outcome::Decoded;
}

// Always inline: the text entry keeps it in one piece, as before the detail entry called it too.
[[gnu::always_inline]] inline Outcome Decode(const InstructionRecord& record, Instruction& insn) {
    Reader in(record.CodePtr, record.BlockSize);
    insn.Is64 = record.Mode == 64;
    uint32_t at = 0;
    bool addressPrefix = false;
    // Legacy prefixes, and REX, which counts only right before the opcode.
    for (;; ++at) {
        if (!in.Has(at)) return in.Failure();
        const uint8_t b = in.At(at);
        if (insn.Is64 && (b & 0xF0) == 0x40) {
            insn.Rex = b;
            continue;
        }
        switch (b) {
            case 0xF0:
                insn.Lock = true;
                break;
            case 0xF2:
            case 0xF3:
                insn.Repeat = b;
                break;
            case 0x26:
            case 0x2E:
            case 0x36:
            case 0x3E:
                // In 64-bit code these four do nothing, so an fs or gs before them stays.
                if (!insn.Is64 || (insn.Segment != 0x64 && insn.Segment != 0x65)) insn.Segment = b;
                break;
            case 0x64:
            case 0x65:
                insn.Segment = b;
                break;
            case 0x66:
                insn.OperandPrefix = true;
                break;
            case 0x67:
                addressPrefix = true;
                break;
            default:
                goto opcode;
        }
        insn.Rex = 0;
    }
opcode:
    insn.AddressSize = insn.Is64 ? (addressPrefix ? 32 : 64) : (addressPrefix ? 16 : 32);
    insn.R = insn.Rex & 4 ? 8 : 0;
    insn.X = insn.Rex & 2 ? 8 : 0;
    insn.B = insn.Rex & 1 ? 8 : 0;
    insn.W = insn.Rex & 8;
    uint8_t b = in.At(at);
    MapId map = kMapLegacy;
    Outcome prefix = Outcome::Decoded;
    if (b == 0x0F) {
        if (!in.Has(++at)) return in.Failure();
        b = in.At(at);
        map = kMap0F;
        if (b == 0x0F) return Decode3DNow(in, insn, at + 1);
        if (b == 0x38 || b == 0x3A) {
            map = b == 0x38 ? kMap0F38 : kMap0F3A;
            if (!in.Has(++at)) return in.Failure();
            b = in.At(at);
        }
    } else if (b == 0xC4 || b == 0xC5) {
        // In 32-bit code these are les and lds unless the next byte would be a register ModRM.
        // Without that byte the block cuts the instruction short whichever it is: les, lds, bound
        // and pop take a ModRM as VEX, EVEX and XOP take more bytes. 62 and 8F with nothing after
        // them reach the same end through their legacy rows.
        if (!in.Has(at + 1)) return in.Failure();
        if (insn.Is64 || (in.At(at + 1) >> 6) == 3) prefix = ReadVex(in, insn, at, map);
    } else if (b == 0x62 && (insn.Is64 || (in.Has(at + 1) && (in.At(at + 1) >> 6) == 3))) {
        // EVEX; in 32-bit code only before a byte that bound could not have as its ModRM.
        prefix = ReadEvex(in, insn, at, map);
    } else if (b == 0x8F && in.Has(at + 1) && (in.At(at + 1) & 0x1F) >= 8) {
        // XOP where pop Ev would have a ModRM.reg other than 0.
        prefix = ReadXop(in, insn, at, map);
    }
    if (prefix != Outcome::Decoded) return prefix;
    if (insn.Vex) {
        if (!in.Has(at)) return in.Failure();
        b = in.At(at);
    }
    insn.Map = map;
    insn.Opcode = b;
    ++at;

    const MapView& view = *kMaps[map];
    const uint16_t firstRow = view.First[b];
    if (firstRow == view.First[b + 1]) return Outcome::NotDecoded;
    insn.HasModRm = view.Keys[firstRow].ModRm;
    if (insn.HasModRm) {
        if (!in.Has(at)) return in.Failure();
        const uint8_t modrm = in.At(at++);
        insn.Mod = modrm >> 6;
        insn.RegField = modrm >> 3 & 7;
        insn.RmField = modrm & 7;
    }
    // With b, a register form names its rounding in L'L and works on the full 512 bits.
    const bool evexRegisterB = insn.Evex && insn.BroadcastBit && insn.HasModRm && insn.Mod == 3;
    if (evexRegisterB) {
        insn.RoundingMode = insn.L;
        insn.L = 2;
    }
    const Row* row = FindRow(view, insn);
    if (!row) return Outcome::NotDecoded;
    insn.Form = row;
    if (insn.Evex && !EvexAccepts(*row, insn, evexRegisterB)) return Outcome::NotDecoded;
    if (insn.Lock && (!(row->Flags & kLockable) || !insn.HasModRm || insn.Mod == 3))
        return Outcome::NotDecoded;
    insn.OperandSize = OperandSizeOf(*row, insn);
    if (insn.HasModRm && insn.Mod != 3 && !(row->Flags & kRegisterForm) && !ReadMemory(in, insn, at))
        return in.Failure();
    if (!RegistersExist(*row, insn)) return Outcome::NotDecoded;
    if (insn.Evex && insn.DisplacementSize == 1) insn.Displacement *= CompressedScale(*row, insn);
    for (const Operand& op : row->Ops) {
        if (!(row->Traits & kTraitFields)) break;
        const uint32_t size = FieldSize(op, insn);
        if (size == 0) continue;
        if (!in.Has(at + size - 1)) return in.Failure();
        if (insn.ImmediateCount < 2) {
            insn.Immediate[insn.ImmediateCount] = in.Field(at, size);
            insn.ImmediateSize[insn.ImmediateCount++] = static_cast<uint8_t>(size);
        }
        at += size;
    }
    insn.Length = at;
    return Outcome::Decoded;
}

void Clear(InstructionRecord* record) {
    record->BranchKind = VUDU_BRANCH_NONE;
    record->BranchCondition = VUDU_CONDITION_NONE;
    record->BranchTarget = 0;
    record->Text[0] = 0;
}

// The target of the row's relative branch, wrapped as the processor wraps the instruction
// pointer.
uint64_t BranchTarget(const Instruction& insn) {
    const uint8_t n = insn.Form->RelativeField;
    const uint8_t size = insn.ImmediateSize[n];
    const uint64_t raw = insn.Immediate[n];
    const int64_t displacement = size == 1   ? static_cast<int8_t>(raw)
                                 : size == 2 ? static_cast<int16_t>(raw)
                                             : static_cast<int32_t>(raw);
    const uint64_t target = insn.Address + insn.Length + static_cast<uint64_t>(displacement);
    if (insn.Is64) return target;
    return insn.OperandSize == 16 ? target & 0xFFFF : target & 0xFFFFFFFF;
}

bool HasRelative(const Row& row) { return row.Traits & kTraitRelative; }

}  // namespace

}  // namespace vudu::modern

namespace vudu::modern {

// Always inline: the general path of DisasmModern stays one function, as it was before the
// detail's entry shared it.
[[gnu::always_inline]] inline int32_t DecodeRecordInline(InstructionRecord* record, Instruction& insn) {
    Clear(record);
    insn.Address =
        record->VirtualAddress ? record->VirtualAddress : reinterpret_cast<uintptr_t>(record->CodePtr);
    switch (Decode(*record, insn)) {
        case Outcome::OutOfBlock:
            return VUDU_RESULT_OUT_OF_BLOCK;
        case Outcome::NotDecoded:
            record->BranchKind = VUDU_BRANCH_UNDEFINED;
            std::memcpy(record->Text, "???", 4);
            return VUDU_RESULT_NOT_DECODED;
        case Outcome::Decoded:
            break;
    }
    const Row& row = *insn.Form;
    record->BranchKind = row.Branch;
    record->BranchCondition = row.Condition;
    if (HasRelative(row)) record->BranchTarget = BranchTarget(insn);
    return static_cast<int32_t>(insn.Length);
}

int32_t DecodeRecord(InstructionRecord* record, Instruction& insn) {
    const int32_t length =
        record->Mode == 64 ? fast::Run<true, false>(record, &insn) : fast::Run<false, false>(record, &insn);
    if (length != 0) return length;
    return DecodeRecordInline(record, insn);
}

namespace {

// The general path in a function of its own, so that the fast path before it keeps its values in
// registers.
[[gnu::noinline]] int32_t DisasmGeneral(InstructionRecord* record) {
    Instruction insn;
    const int32_t length = DecodeRecordInline(record, insn);
    if (length > 0) WriteText(insn, record->Text, VUDU_TEXT_CAPACITY);
    return length;
}

// The fast path compiled once for each mode, so that the mode's checks fold away.
template <bool kIs64>
[[gnu::noinline]] int32_t DisasmFast(InstructionRecord* record) {
    if (const int32_t length = fast::Run<kIs64, true>(record, nullptr)) return length;
    return DisasmGeneral(record);
}

}  // namespace

}  // namespace vudu::modern

extern "C" int32_t DisasmModern(InstructionRecord* record) {
    using namespace vudu::modern;
    return record->Mode == 64 ? DisasmFast<true>(record) : DisasmFast<false>(record);
}
