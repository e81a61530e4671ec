// The longest modern text fits the record's Text. Every row of every map is written with the
// longest fields its encodings can have: the widest register names (r15d, zmm31), a segment,
// a base, a scaled index and a negative 32-bit displacement, all-ones immediates and 64-bit
// targets, the prefix words the row can show, and for EVEX a mask, zeroing and a broadcast or a
// rounding. The text writer's output depends on nothing else, so the maximum over these is the
// maximum over all encodings.
#include <gtest/gtest.h>

#include <string>

#include "engine/modern/modern_instruction.h"

namespace vudu::modern {
namespace {

struct MapEntry {
    const MapView* View;
    bool Legacy;
    bool Evex;
};

const MapEntry kMapsToCheck[] = {
    {&kLegacyMap, true, false},     {&kLegacy0FMap, true, false}, {&kLegacy0F38Map, true, false},
    {&kLegacy0F3AMap, true, false}, {&k3DNowMap, true, false},    {&kVex0FMap, false, false},
    {&kVex0F38Map, false, false},   {&kVex0F3AMap, false, false}, {&kEvex0FMap, false, true},
    {&kEvex0F38Map, false, true},   {&kEvex0F3AMap, false, true}, {&kEvex5Map, false, true},
    {&kEvex6Map, false, true},      {&kXop8Map, false, false},    {&kXop9Map, false, false},
    {&kXopAMap, false, false},
};

// The longest text of one row over the choices that change a text's length.
std::string LongestText(const Row& row, const MapEntry& map) {
    std::string longest;
    for (bool is64 : {false, true}) {
        if ((row.Mode == kOnly64 && !is64) || (row.Mode == kNot64 && is64)) continue;
        for (uint32_t operandSize : {16u, 32u, 64u}) {
            if (operandSize == 64 && !is64) continue;
            for (bool memory : {false, true}) {
                for (uint8_t l = 0; l <= (map.Evex ? 2 : 1); ++l) {
                    if (row.L != kAny && row.L != l) continue;
                    for (bool w : {false, true}) {
                        if (row.W != kAny && row.W != (w ? 1 : 0)) continue;
                        for (uint32_t addressSize : {32u, 64u}) {
                            if (addressSize == 64 && !is64) continue;
                            for (uint8_t repeat : {uint8_t{0xF2}, uint8_t{0xF3}}) {
                                Instruction insn;
                                insn.Form = &row;
                                insn.Is64 = is64;
                                insn.Address = is64 ? 0xFFFFFFFFFFFFFFF0ull : 0xFFFFFFF0ull;
                                insn.Length = 15;
                                insn.OperandSize = operandSize;
                                insn.AddressSize = addressSize;
                                insn.Vex = !map.Legacy;
                                insn.Evex = map.Evex;
                                insn.W = w;
                                insn.L = l;
                                insn.Rex = is64 ? 0x4F : 0;
                                insn.R = insn.X = insn.B = is64 ? 8 : 0;
                                insn.RegHigh = insn.VvvvHigh = map.Evex && is64 ? 16 : 0;
                                insn.Vvvv = is64 ? 15 : 7;
                                insn.RegField = insn.RmField = 7;
                                insn.Memory = memory;
                                insn.Base = insn.Index = is64 ? 15 : 7;
                                insn.Scale = 8;
                                insn.Displacement = -0x80000000ll;
                                insn.Segment = (row.Flags & kNoTrack) && !memory ? 0x3E : 0x65;
                                insn.Repeat = map.Legacy ? repeat : 0;
                                insn.Lock = memory && (row.Flags & kLockable);
                                if (map.Evex) {
                                    insn.MaskRegister = (row.Evex & kMask) ? 7 : 0;
                                    insn.Zeroing = (row.Evex & kZeroing) != 0;
                                    insn.BroadcastBit = memory ? (row.Evex & kBroadcast) != 0
                                                               : (row.Evex & (kRounding | kSae)) != 0;
                                    insn.RoundingMode = 3;
                                }
                                for (const Operand& op : row.Ops) {
                                    const uint32_t size = FieldSize(op, insn);
                                    if (size == 0 || insn.ImmediateCount == 2) continue;
                                    insn.Immediate[insn.ImmediateCount] = ~0ull;
                                    insn.ImmediateSize[insn.ImmediateCount++] = static_cast<uint8_t>(size);
                                }
                                char text[256];
                                WriteText(insn, text, sizeof text);
                                if (std::string(text).size() > longest.size()) longest = text;
                            }
                        }
                    }
                }
            }
        }
    }
    return longest;
}

TEST(ModernTextCapacity, LongestTextOfEveryRowFits) {
    std::string longest;
    for (const MapEntry& map : kMapsToCheck) {
        for (unsigned i = 0; i < map.View->First[256]; ++i) {
            const std::string text = LongestText(map.View->Rows[i], map);
            if (text.size() > longest.size()) longest = text;
        }
    }
    RecordProperty("longest", longest);
    EXPECT_LT(longest.size(), static_cast<size_t>(VUDU_TEXT_CAPACITY)) << longest;
    std::printf("longest modern text, %zu characters: %s\n", longest.size(), longest.c_str());
}

}  // namespace
}  // namespace vudu::modern
