// Prefix bytes and the escapes into the multi-byte opcode maps.
#pragma once

namespace vudu {

void PrefixRun();      // any legacy prefix byte of the one-byte map
void IncDecOrRex();    // 40 to 4F: inc/dec in 32-bit code, REX in 64-bit code
void EscapeTwoByte();  // 0F
void Escape0F38();     // 0F 38
void Escape0F3A();     // 0F 3A

}  // namespace vudu
