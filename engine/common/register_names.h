// The names of the general registers and the segment registers as both
// decoders spell them, by register number. Where the two spell a name
// differently, each keeps its own: the low bytes of r8 to r15 ("r8L" in the
// classic texts, "r8b" in the modern ones) and the segment numbers 6 and 7,
// which name no register.
#pragma once

namespace vudu {

// Registers 0 to 7 at 8 bits without a REX byte.
inline constexpr const char* kByteRegisterNames[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// Registers 4 to 7 at 8 bits when a REX byte stands.
inline constexpr const char* kRexByteRegisterNames[4] = {"spl", "bpl", "sil", "dil"};
inline constexpr const char* kWordRegisterNames[16] = {"ax",   "cx",   "dx",   "bx",  "sp",   "bp",
                                                       "si",   "di",   "r8w",  "r9w", "r10w", "r11w",
                                                       "r12w", "r13w", "r14w", "r15w"};
inline constexpr const char* kDwordRegisterNames[16] = {"eax",  "ecx",  "edx",  "ebx", "esp",  "ebp",
                                                        "esi",  "edi",  "r8d",  "r9d", "r10d", "r11d",
                                                        "r12d", "r13d", "r14d", "r15d"};
inline constexpr const char* kQwordRegisterNames[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp",
                                                        "rsi", "rdi", "r8",  "r9",  "r10", "r11",
                                                        "r12", "r13", "r14", "r15"};

inline constexpr const char* kSegmentRegisterNames[6] = {"es", "cs", "ss", "ds", "fs", "gs"};

}  // namespace vudu
