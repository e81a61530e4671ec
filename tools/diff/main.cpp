// vudu_diff's command line: which check runs against Zydis, on which corpus, with how many examples.
// Zydis sweeps each code section of the corpus from its start; at every instruction boundary it
// finds, ours decodes the same bytes with the block ending at the section's end (zydis_oracle.h).
// Without --isa the classic check runs (classic_check.h), with --isa modern the modern one
// (modern_check.h).
//
// usage: vudu_diff [--all-dlls] [--elf64] [--examples=N] [--random=MB] [FILE...]
//   --elf64: the 64-bit ELF corpus of newer code (libc, libm, libcrypto, libx265)
//   FILE: PE32, PE32+ or x86 and x86-64 ELF files (default as the benchmark's corpus).
//   --random=MB checks MB megabytes of random bytes in each mode instead (a fixed seed): Zydis
//   then finds boundaries in encodings that compilers seldom emit.
// Exit status: 0 when no fault was found, 1 otherwise, 2 on a usage or corpus error.
//
// With --isa modern it checks DisasmModern instead, on every instruction Zydis finds whatever its
// extension, against Zydis and, where the build has them, objdump's libopcodes and LLVM MC: lengths,
// the texts after the spelling rules of peer_text_normaliser.h and modern_text_normaliser.h
// (docs/modern-differential.md), and against Zydis relative-branch targets and branch kinds. It
// prints agreement figures and the disagreements grouped by each oracle's mnemonic, and exits 0
// unless on a usage or corpus error (2).
//   vudu_diff --isa modern [--all-dlls] [--elf64] [--random=MB] [--examples=N] [--top=N] [--zydis-only]
//             [FILE...]
//   vudu_diff --isa modern --generated=K [--examples=N] [--top=N] [--zydis-only]
//       K generated encodings of each VEX, EVEX and XOP map, pp, opcode, W and L, in both modes
//   vudu_diff --isa modern --hex "BYTES" [--mode 32|64] [--va HEX]   one instruction, every way
//
// With --detail it checks the instruction detail of both sets (DisasmDetail and
// DisasmModernDetail) against Zydis's full decode and Capstone's detail: the explicit operands,
// the registers read and written and the flags, at every boundary where the lengths agree, after
// the normalisation of detail_normalisation.h (docs/detail-differential.md). It prints the figures
// by peer, mode and set and the classes of disagreement, and exits 0 unless on a usage or corpus
// error (2).
//   vudu_diff --detail [--all-dlls] [--elf64] [--random=MB] [--examples=N] [--top=N] [FILE...]
//   vudu_diff --detail --hex "BYTES" [--mode 32|64] [--va HEX]   one instruction, every reading
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/corpus/corpus_options.h"
#include "tools/diff/classic_check.h"
#include "tools/diff/detail_check.h"
#include "tools/diff/modern_check.h"

namespace {

bool ParseHexBytes(const char* text, std::vector<uint8_t>& bytes) {
    std::string digits;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
        digits += *p;
    }
    if (digits.empty() || digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

// --examples=N, the number of examples shown of each class, for both checks.
bool TakeExamples(const char* argument, size_t& examples) {
    if (std::strncmp(argument, "--examples=", 11) != 0) return false;
    examples = static_cast<size_t>(std::strtoul(argument + 11, nullptr, 10));
    return true;
}

int ModernUsage(bool detail) {
    const char* check = detail ? "--detail" : "--isa modern";
    std::fprintf(
        stderr,
        "usage: vudu_diff %s [--all-dlls] [--elf64] [--examples=N] [--top=N] "
        "[--random=MB]%s [FILE...]\n"
        "%s"
        "       vudu_diff %s --hex \"BYTES\" [--mode 32|64] [--va HEX]\n",
        check, detail ? "" : " [--zydis-only]",
        detail ? "" : "       vudu_diff --isa modern --generated=K [--examples=N] [--top=N] [--zydis-only]\n",
        check);
    return 2;
}

// The modern check and the detail check read the same options.
int RunModern(int argc, char** argv, bool detail) {
    const auto usage = [detail] { return ModernUsage(detail); };
    vudu::bench::CorpusOptions corpus(/*takesRandom=*/true);
    vudu::diff::ModernCheckOptions options;
    unsigned generated = 0;
    const char* hex = nullptr;
    uint32_t mode = 64;
    bool modeGiven = false;
    const char* va = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "--isa") == 0 && hasValue) {
            ++i;  // "modern", or main would not have come here
        } else if (std::strcmp(a, "--isa=modern") == 0 || (detail && std::strcmp(a, "--detail") == 0)) {
        } else if (TakeExamples(a, options.ExampleLimit)) {
        } else if (std::strncmp(a, "--top=", 6) == 0) {
            options.Top = static_cast<size_t>(std::strtoul(a + 6, nullptr, 10));
        } else if (std::strcmp(a, "--zydis-only") == 0) {
            options.Peers = false;
        } else if (std::strncmp(a, "--generated=", 12) == 0) {
            generated = static_cast<unsigned>(std::strtoul(a + 12, nullptr, 10));
            if (!generated) return usage();
        } else if (std::strcmp(a, "--hex") == 0 && hasValue) {
            hex = argv[++i];
        } else if (std::strcmp(a, "--mode") == 0 && hasValue) {
            const char* value = argv[++i];
            if (std::strcmp(value, "64") != 0 && std::strcmp(value, "32") != 0) return usage();
            mode = std::strcmp(value, "64") == 0 ? 64 : 0;
            modeGiven = true;
        } else if (std::strcmp(a, "--va") == 0 && hasValue) {
            va = argv[++i];
        } else if (!corpus.Take(a)) {
            return usage();
        }
    }
    if (hex) {
        std::vector<uint8_t> bytes;
        char* end = nullptr;
        const uint64_t address = va ? std::strtoull(va, &end, 16) : mode == 64 ? 0x140001000 : 0x401000;
        if (!ParseHexBytes(hex, bytes) || (va && (*end || end == va)) || corpus.Given() || generated)
            return usage();
        if (detail) {
            vudu::diff::DescribeDetail(bytes, mode, address);
        } else {
            vudu::diff::DecodeOne(bytes, mode, address);
        }
        return 0;
    }
    if (modeGiven || va) return usage();
    if (detail) {
        if (generated || !options.Peers) return usage();
        return vudu::diff::RunDetailCheck(corpus.Load(), options.ExampleLimit, options.Top);
    }
    if (generated) {
        if (corpus.Given()) return usage();
        vudu::diff::RunGeneratedCheck(generated, options);
        return 0;
    }
    vudu::diff::RunModernCheck(corpus.Load(), options);
    return 0;
}

int ClassicUsage() {
    std::fprintf(stderr, "usage: vudu_diff [--all-dlls] [--elf64] [--examples=N] [--random=MB] [FILE...]\n");
    return 2;
}

int RunClassic(int argc, char** argv) {
    vudu::bench::CorpusOptions corpus(/*takesRandom=*/true);
    size_t examples = 3;
    for (int i = 1; i < argc; ++i)
        if (!TakeExamples(argv[i], examples) && !corpus.Take(argv[i])) return ClassicUsage();
    return vudu::diff::RunClassicCheck(corpus.Load(), examples) == 0 ? 0 : 1;
}

bool IsDetail(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--detail") == 0) return true;
    return false;
}

bool IsModern(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--isa=modern") == 0) return true;
        if (std::strcmp(argv[i], "--isa") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "modern") == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (IsDetail(argc, argv)) return RunModern(argc, argv, /*detail=*/true);
    return IsModern(argc, argv) ? RunModern(argc, argv, /*detail=*/false) : RunClassic(argc, argv);
}
