// Handlers of the one-byte map, by family. Rows that differ only by a
// constant (a register number, a condition) are one template instantiated
// once per opcode in the family's source file.
#pragma once

#include <cstdint>

namespace vudu {

// Fixed-text instructions.
void Daa();
void Das();
void Aaa();
void Aas();
void ConvertAccumulator();  // 98
void ConvertToDouble();     // 99
void Wait();
void Sahf();
void Lahf();
void Aam();
void Aad();
void Salc();
void Xlat();
void Hlt();
void Cmc();
void Clc();
void Stc();
void Cli();
void Sti();
void Cld();
void Std();

// Arithmetic and logic: Operation 0 to 7 is add, or, adc, sbb, and, sub,
// xor, cmp; Form 0 to 5 is Eb,Gb / Ev,Gv / Gb,Eb / Gv,Ev / AL,Ib / eAX,Iz.
template <int Operation, int Form>
void Arithmetic();
void Group1EbIb();  // 80
void Group1EvIz();  // 81
void Group1EbIb82();  // 82
void Group1EvIb();  // 83
void TestEbGb();
void TestEvGv();
void TestAlIb();
void TestRaxIz();
void ImulGvEvIz();  // 69
void ImulGvEvIb();  // 6B
void ImulGvEv();    // 0F AF

// Data movement and stack.
void PushEs();
void PopEs();
void PushCs();
void PushSs();
void PopSs();
void PushDs();
void PopDs();
template <uint8_t Opcode>
void PushRegister();  // 50 to 57
template <uint8_t Opcode>
void PopRegister();  // 58 to 5F
void Pushad();
void Popad();
void Bound();
void ArplOrMovsxd();  // 63
void PushIz();        // 68
void PushIb();        // 6A
void XchgEbGb();
void XchgEvGv();
void MovEbGb();
void MovEvGv();
void MovGbEb();
void MovGvEv();
void MovEwSw();  // 8C
void Lea();
void MovSwEw();  // 8E
void PopEv();    // 8F
void NopOrPause();  // 90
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
template <uint8_t Opcode>
void MovRegisterIv();  // B8 to BF
void MovEbIb();  // C6
void MovEvIz();  // C7
void PushFs();   // 0F A0
void PopFs();    // 0F A1
void PushGs();   // 0F A8
void PopGs();    // 0F A9

// Control transfer.
template <uint8_t Opcode>
void JccShort();  // 70 to 7F
template <uint8_t Opcode>
void JccNear();  // 0F 80 to 0F 8F
void CallFar();   // 9A
void RetnIw();    // C2
void Ret();       // C3
void RetfIw();    // CA
void Retf();      // CB
void Int3();      // CC
void IntIb();     // CD
void Into();      // CE
void Iret();      // CF
void Loopne();    // E0
void Loope();     // E1
void Loop();      // E2
void Jecxz();     // E3
void CallNear();  // E8
void JmpNear();   // E9
void JmpFar();    // EA
void JmpShort();  // EB
void Int1();      // F1
void Group5();    // FF

// Shift, rotate and unary groups.
void Group2EbIb();  // C0
void Group2EvIb();  // C1
void Group2Eb1();   // D0
void Group2Ev1();   // D1
void Group2EbCl();  // D2
void Group2EvCl();  // D3
void Group3Eb();    // F6
void Group3Ev();    // F7
void Group4();      // FE

// String, port and other one-byte instructions.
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
void Scas();  // AF
void Les();
void Lds();
void Enter();
void Leave();
void InAlIb();    // E4
void InRaxIb();   // E5
void OutIbAl();   // E6
void OutIbRax();  // E7
void InAlDx();    // EC
void InRaxDx();   // ED
void OutDxAl();   // EE
void OutDxRax();  // EF

// x87 escapes D8 to DF.
template <uint8_t Opcode>
void FpuEscape();

}  // namespace vudu
