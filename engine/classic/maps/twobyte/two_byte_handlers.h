// Handlers of the two-byte map but its SIMD opcodes (simd_handlers.h):
// integer and system instructions, and the few that share their code with
// a one-byte family and are defined with it (onebyte/).
#pragma once

#include <cstdint>

namespace vudu {

// Integer instructions.
void Lar();           // 0F 02
void Lsl();           // 0F 03
void CmovHandler();   // 0F 40 to 0F 4F
void SetccHandler();  // 0F 90 to 0F 9F
void Bt();            // 0F A3
void ShldIb();        // 0F A4
void ShldCl();        // 0F A5
void Bts();           // 0F AB
void ShrdIb();        // 0F AC
void ShrdCl();        // 0F AD
void CmpxchgEbGb();   // 0F B0
void CmpxchgEvGv();   // 0F B1
void Lss();           // 0F B2
void Btr();           // 0F B3
void Lfs();           // 0F B4
void Lgs();           // 0F B5
void MovzxGvEb();     // 0F B6
void MovzxGvEw();     // 0F B7
void Group8();        // 0F BA
void Btc();           // 0F BB
void Bsf();           // 0F BC
void Bsr();           // 0F BD
void MovsxGvEb();     // 0F BE
void MovsxGvEw();     // 0F BF
void XaddEbGb();      // 0F C0
void XaddEvGv();      // 0F C1
template <uint8_t Opcode>
void Bswap();

// System instructions.
void Group6();    // 0F 00
void Group7();    // 0F 01
void Syscall();   // 0F 05
void Clts();      // 0F 06
void Sysret();    // 0F 07
void Invd();      // 0F 08
void Wbinvd();    // 0F 09
void Ud2();       // 0F 0B
void NopEv();     // 0F 0D
void Femms();     // 0F 0E
void HintNop();   // 0F 19
void MovRegCr();  // 0F 20
void MovRegDr();  // 0F 21
void MovCrReg();  // 0F 22
void MovDrReg();  // 0F 23
void Wrmsr();     // 0F 30
void Rdtsc();     // 0F 31
void Rdmsr();     // 0F 32
void Rdpmc();     // 0F 33
void Sysenter();  // 0F 34
void Sysexit();   // 0F 35
void Vmread();    // 0F 78
void Vmwrite();   // 0F 79
void Cpuid();     // 0F A2
void Rsm();       // 0F AA
void Group9();    // 0F C7

// Defined with their one-byte families.
void JccNear();   // 0F 80 to 0F 8F (control_transfer.cpp)
void PushFs();    // 0F A0 (data_movement.cpp)
void PopFs();     // 0F A1
void PushGs();    // 0F A8
void PopGs();     // 0F A9
void ImulGvEv();  // 0F AF (arithmetic.cpp)

}  // namespace vudu
