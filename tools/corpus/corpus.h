// Code sections for the benchmark and the differential check: the executable sections of PE32/PE32+
// files, the .text section of i386 and x86-64 ELF files, or random bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vudu::bench {

struct CodeSection {
    std::string Origin;          // "file:section"
    uint64_t Address = 0;        // virtual address of the first byte
    uint32_t Mode = 0;           // 64 for x86-64 code, 0 for 32-bit code
    std::vector<uint8_t> Bytes;  // the section's bytes in the file
};

struct Corpus {
    std::vector<CodeSection> Sections;
    uint64_t TotalBytes(uint32_t mode) const;
};

// Adds the code of one file (PE32, PE32+, ELF32 or ELF64); returns false, with a reason, when the file
// cannot be read or has no code the corpus takes.
bool AddFile(Corpus& corpus, const std::string& path, std::string& reason);

// The default files: wine64's PE32+ DLLs (a fixed selection, or every DLL of the directory when
// allDlls) and Debian's 32-bit C and C++ runtime libraries. Files that are missing are skipped.
std::vector<std::string> DefaultFiles(bool allDlls);

// The 64-bit ELF corpus of code that uses instructions past SSSE3: Debian's C and maths
// libraries, libcrypto and libx265. Files that are missing are skipped.
std::vector<std::string> Elf64Files();

// Builds a corpus from the paths (default files when empty) and prints what it took to stderr.
// Exits the program when no code at all was found.
Corpus LoadCorpus(const std::vector<std::string>& paths, bool allDlls);

// Random bytes from a fixed seed, megabytes of them in each mode: sections of 1 MB at the usual image
// bases, in which a decoder meets encodings that compilers seldom emit.
Corpus RandomCorpus(unsigned megabytes);

}  // namespace vudu::bench
