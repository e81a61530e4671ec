// Handlers of the one-byte map, by family, as far as this folder defines
// them (the 0F escape is the two-byte map's, D8 to DF the x87 escapes').
// Opcodes that differ only by a constant (a register number, a condition)
// are one template instantiated once per opcode in the family's source file.
#pragma once

#include <cstdint>

namespace vudu {

// Prefix bytes (prefixes.cpp).
void PrefixRun();    // any legacy prefix byte of the one-byte map
void IncDecOrRex();  // 40 to 4F: inc/dec in 32-bit code, REX in 64-bit code

// Fixed-text instructions.
void Daa();
void Das();
void Aaa();
void Aas();
void ConvertAccumulator();  // 98
void ConvertToDouble();     // 99
void Aam();
void Aad();
void Xlat();

// The general path's handlers of the frequent shapes that have a decoder of
// their own for 16-bit addressing, one handler each for all their opcodes
// (shape_handlers.cpp); the shapes that need none run through ShapeHandler
// (shapes/shapes.h).
void ModRmPairHandler();  // 00 to 3B forms Eb,Gb / Ev,Gv / Gb,Eb / Gv,Ev; 84 to 8B; 8D
void ImmediateHandler();  // 80, 81, 83, C6, C7
void Group5Handler();     // FF

// Arithmetic and logic: operation 0 to 7 is add, or, adc, sbb, and, sub,
// xor, cmp (shapes::kArithmeticTexts), as in the opcode's bits 3 to 5 and
// group 1's reg field.
void Group1EbIb();    // 80 under 16-bit addressing
void Group1EvIz();    // 81 under 16-bit addressing
void Group1EbIb82();  // 82
void Group1EvIb();    // 83 under 16-bit addressing
void ImulGvEvIz();    // 69
void ImulGvEvIb();    // 6B

// Data movement and stack.
void PushEs();
void PopEs();
void PushCs();
void PushSs();
void PopSs();
void PushDs();
void PopDs();
void Pushad();
void Popad();
void Bound();
void ArplOrMovsxd();  // 63
void MovEwSw();       // 8C
void MovSwEw();       // 8E
void PopEv();         // 8F
void NopOrPause();    // 90
template <uint8_t Opcode>
void XchgRegister();  // 91 to 97
void Pushf();
void Popf();
void MovAlOb();
void MovRaxOv();
void MovObAl();
void MovOvRax();
template <uint8_t Opcode>
void MovRegisterIb();  // B0 to B7
void MovEbIb();        // C6 under 16-bit addressing
void MovEvIz();        // C7 under 16-bit addressing
void Les();            // C4 outside 64-bit code
void Lds();            // C5 outside 64-bit code
void Enter();          // C8

// Control transfer.
void JccShort();  // 70 to 7F
void CallFar();   // 9A
void RetnIw();    // C2
void RetfIw();    // CA
void IntIb();     // CD
void Into();      // CE
void Loopne();    // E0
void Loope();     // E1
void Loop();      // E2
void Jecxz();     // E3
void CallNear();  // E8
void JmpNear();   // E9
void JmpFar();    // EA
void JmpShort();  // EB
void Group5();    // FF under 16-bit addressing

// Shift, rotate and unary groups.
void ShiftHandler();   // C0, C1, D0 to D3
void Group3Handler();  // F6, F7
void Group4();         // FE

// String and port instructions.
void Ins();   // 6C, 6D
void Outs();  // 6E, 6F
void Movsb();
void Movs();  // A5
void Cmpsb();
void Cmps();  // A7
void Stosb();
void Stos();  // AB
void Lodsb();
void Lods();  // AD
void Scasb();
void Scas();      // AF
void InAlIb();    // E4
void InRaxIb();   // E5
void OutIbAl();   // E6
void OutIbRax();  // E7
void InAlDx();    // EC
void InRaxDx();   // ED
void OutDxAl();   // EE
void OutDxRax();  // EF

}  // namespace vudu
