/*
 * Gathers raw code sections for the tools: from PE files through the image loader, from ELF files
 * by reading the headers directly, or as seeded random bytes. AddFile reads a whole file and sends
 * it to the PE or ELF reader by its leading magic bytes. Each reader appends CodeSection entries
 * with an origin, virtual address, mode (64 or 0 for 32-bit) and bytes. LoadCorpus runs AddFile
 * over either the named paths or the default file list, prints totals by mode, and exits with
 * status 2 when nothing was gathered.
 */
#include "tools/corpus/corpus.h"

#include "pe/image_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace vudu::bench {
namespace {

constexpr const char* kWineDllDirectory = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

// Large, varied DLLs: system, runtime, UI, COM and graphics code, about 8 MB of code in all.
constexpr const char* kSelectedDlls[] = {
    "ntdll.dll",    "kernelbase.dll",    "kernel32.dll", "user32.dll",   "gdi32.dll",   "msvcrt.dll",
    "ucrtbase.dll", "comctl32.dll",      "ole32.dll",    "oleaut32.dll", "shell32.dll", "wined3d.dll",
    "msxml3.dll",   "windowscodecs.dll", "advapi32.dll", "rpcrt4.dll",
};

// 64-bit ELF code built with today's instruction set in mind: the C library, the maths
// library, OpenSSL's crypto library and the x265 encoder (AVX, AVX2, AVX-512 paths).
constexpr const char* kElf64Libraries[] = {
    "/lib/x86_64-linux-gnu/libc.so.6",
    "/lib/x86_64-linux-gnu/libm.so.6",
    "/usr/lib/x86_64-linux-gnu/libcrypto.so.3",
    "/usr/lib/x86_64-linux-gnu/libx265.so.199",
};

constexpr const char* kElf32Libraries[] = {
    "/lib32/libc.so.6",
    "/usr/lib32/libstdc++.so.6",
    "/usr/lib32/libm.so.6",
};

template <class T>
bool ReadAt(const std::vector<uint8_t>& file, uint64_t offset, T& value) {
    // Checking `offset > size` first keeps `file.size() - offset` from wrapping. For example, with
    // a 64-byte file and offset 62, a uint16_t fits but a uint32_t does not.
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return true;
}

bool AddPe(Corpus& corpus, const std::string& path, const std::vector<uint8_t>& file, std::string& reason) {
    const LoadResult loaded = LoadImageFromBytes(file);
    // A load failure is reported through its described error, and the file adds nothing.
    if (!loaded.Image) return reason = Describe(loaded.Error), false;
    const ImageBuffer& image = *loaded.Image;
    bool added = false;
    for (const SectionInfo& header : ReadSections(image)) {
        constexpr uint32_t kExecute = 0x20000000;
        // Only sections with the execute characteristic are taken, and only when their raw data
        // starts inside the file.
        if (!(header.Characteristics & kExecute) || header.PointerToRawData >= file.size()) continue;
        // Bytes past VirtualSize are file alignment padding, not code.
        uint64_t size = std::min<uint64_t>(header.SizeOfRawData, file.size() - header.PointerToRawData);
        if (header.VirtualSize) size = std::min<uint64_t>(size, header.VirtualSize);
        if (size == 0) continue;
        CodeSection section;
        section.Origin = path + ":" + header.Name;
        // The section's first byte is addressed as the image base plus its relative virtual
        // address.
        section.Address = image.ImageBase + header.VirtualAddress;
        section.Mode = image.Mode;
        section.Bytes.assign(file.begin() + header.PointerToRawData,
                             file.begin() + header.PointerToRawData + size);
        corpus.Sections.push_back(std::move(section));
        added = true;
    }
    // One PE file can add several sections. It fails only when none of them qualified.
    if (!added) reason = "no executable section";
    return added;
}

// The .text section of a little-endian ELF file for i386 (32-bit code) or x86-64 (64-bit code).
bool AddElf(Corpus& corpus, const std::string& path, const std::vector<uint8_t>& file, std::string& reason) {
    uint16_t machine = 0;
    // Byte 4 is the ELF class: 2 for 64-bit, which needs the 64-byte header, and 1 for 32-bit,
    // which needs 52 bytes. Byte 5 must be 1 (little-endian), and the machine field at offset 18
    // must be 62 for the 64-bit class or 3 for the 32-bit class.
    const bool is64 = file.size() >= 64 && file[4] == 2;
    if (file.size() < 52 || (file[4] != 1 && !is64) || file[5] != 1 || !ReadAt(file, 18, machine) ||
        machine != (is64 ? 62 : 3)) {
        reason = "not a little-endian x86 or x86-64 ELF file";
        return false;
    }
    // The header's and the section headers' layouts differ by class only in where the fields
    // stand and how wide the addresses and offsets are.
    uint64_t tableOffset = 0;
    uint16_t entrySize = 0, count = 0, namesIndex = 0;
    if (is64) {
        // The section header table's offset, entry size, entry count and string-table index are
        // read from their class-specific header offsets.
        ReadAt(file, 40, tableOffset);
        ReadAt(file, 58, entrySize);
        ReadAt(file, 60, count);
        ReadAt(file, 62, namesIndex);
    } else {
        uint32_t offset32 = 0;
        ReadAt(file, 32, offset32);
        tableOffset = offset32;
        ReadAt(file, 46, entrySize);
        ReadAt(file, 48, count);
        ReadAt(file, 50, namesIndex);
    }
    // An entry smaller than the class's section header size, or a string-table index outside the
    // table, leaves no way to read names.
    if (entrySize < (is64 ? 64 : 40) || namesIndex >= count) return reason = "no section names", false;
    // Reads a field of section header `index` at the class's offset within the entry. Addresses,
    // offsets and sizes (`wide`) are 8 bytes in 64-bit files, and everything else is 4 bytes. A
    // read past the file yields 0.
    auto field = [&](uint16_t index, uint32_t at32, uint32_t at64, bool wide) {
        const uint64_t at = tableOffset + uint64_t{entrySize} * index + (is64 ? at64 : at32);
        if (is64 && wide) {
            uint64_t value = 0;
            ReadAt(file, at, value);
            return value;
        }
        uint32_t value = 0;
        ReadAt(file, at, value);
        return uint64_t{value};
    };
    // `names` is the file offset of the section-name string table, taken from its header's offset
    // field.
    const uint64_t names = field(namesIndex, 16, 24, true);
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t nameAt = names + field(i, 0, 0, false);
        // Comparing 6 bytes includes the terminating NUL, so only a section named exactly ".text"
        // matches and ".text.startup" does not.
        if (nameAt > file.size() || file.size() - nameAt < 6 ||
            std::memcmp(file.data() + nameAt, ".text", 6) != 0)
            continue;
        const uint64_t address = field(i, 12, 16, true), offset = field(i, 16, 24, true),
                       size = field(i, 20, 32, true);
        // A .text section whose bytes run past the file, or that is empty, ends the search, and
        // the file is reported as having no .text section.
        if (offset > file.size() || file.size() - offset < size || size == 0) break;
        CodeSection section;
        section.Origin = path + ":.text";
        section.Address = address;
        section.Mode = is64 ? 64 : 0;
        section.Bytes.assign(file.begin() + static_cast<ptrdiff_t>(offset),
                             file.begin() + static_cast<ptrdiff_t>(offset + size));
        corpus.Sections.push_back(std::move(section));
        // Only the first .text section is taken.
        return true;
    }
    reason = "no .text section";
    return false;
}

}  // namespace

// Sums the byte counts of the sections whose Mode equals `mode`: 64 for x86-64 and 0 for 32-bit
// code.
uint64_t Corpus::TotalBytes(uint32_t mode) const {
    uint64_t total = 0;
    for (const CodeSection& s : Sections)
        if (s.Mode == mode) total += s.Bytes.size();
    return total;
}

bool AddFile(Corpus& corpus, const std::string& path, std::string& reason) {
    // Opening at the end (`ate`) lets `tellg` give the file size before the whole file is read in
    // one call.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return reason = "cannot be read", false;
    std::vector<uint8_t> file(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size())))
        return reason = "cannot be read", false;
    // "MZ" sends the file to the PE reader and "\x7F" "ELF" to the ELF reader. Any other file is
    // refused with a reason.
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return AddPe(corpus, path, file, reason);
    if (file.size() >= 4 && std::memcmp(file.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0)
        return AddElf(corpus, path, file, reason);
    reason = "neither PE nor ELF";
    return false;
}

std::vector<std::string> DefaultFiles(bool allDlls) {
    std::vector<std::string> files;
    namespace fs = std::filesystem;
    std::error_code error;
    // Directory listing order is unspecified, so the DLL list is sorted to give the same corpus
    // order on each run.
    if (allDlls) {
        for (const auto& entry : fs::directory_iterator(kWineDllDirectory, error))
            if (entry.path().extension() == ".dll") files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
    } else {
        for (const char* name : kSelectedDlls) {
            const std::string path = std::string(kWineDllDirectory) + "/" + name;
            if (fs::exists(path, error)) files.push_back(path);
        }
    }
    for (const char* path : kElf32Libraries)
        if (fs::exists(path, error)) files.push_back(fs::canonical(path, error).string());
    return files;
}

std::vector<std::string> Elf64Files() {
    std::vector<std::string> files;
    std::error_code error;
    for (const char* path : kElf64Libraries)
        if (std::filesystem::exists(path, error))
            files.push_back(std::filesystem::canonical(path, error).string());
    return files;
}

// When `paths` is empty, the default files are used and failures are only counted. Explicitly
// named paths are also reported one by one with their reasons.
Corpus LoadCorpus(const std::vector<std::string>& paths, bool allDlls) {
    Corpus corpus;
    const std::vector<std::string> files = paths.empty() ? DefaultFiles(allDlls) : paths;
    int skipped = 0;
    for (const std::string& path : files) {
        std::string reason;
        if (!AddFile(corpus, path, reason)) {
            if (!paths.empty())
                std::fprintf(stderr, "corpus: skipping %s: %s\n", path.c_str(), reason.c_str());
            ++skipped;
        }
    }
    std::fprintf(stderr,
                 "corpus: %zu files, %zu code sections, 64-bit %.2f MB, 32-bit %.2f MB (%d files skipped)\n",
                 files.size(), corpus.Sections.size(), corpus.TotalBytes(64) / 1e6,
                 corpus.TotalBytes(0) / 1e6, skipped);
    if (corpus.Sections.empty()) {
        std::fprintf(stderr,
                     "corpus: no code found; install wine64, lib32stdc++6 and libc6-i386, or name files\n");
        std::exit(2);
    }
    return corpus;
}

Corpus RandomCorpus(unsigned megabytes) {
    Corpus corpus;
    // The fixed seed gives the same bytes on every run, so results can be compared between runs.
    std::mt19937_64 random(20240611);
    // All 64-bit sections come first, then all 32-bit ones, each with `megabytes` sections of 1
    // MB.
    for (uint32_t mode : {64u, 0u}) {
        for (unsigned i = 0; i < megabytes; ++i) {
            CodeSection section;
            section.Origin = "random";
            section.Mode = mode;
            // The sections are 1 MB apart. For example, with i = 2 the 64-bit section starts at
            // 0x140201000.
            section.Address = mode == 64 ? 0x140001000 + (i << 20) : 0x401000 + (i << 20);
            section.Bytes.resize(1 << 20);
            for (uint8_t& b : section.Bytes) b = static_cast<uint8_t>(random());
            corpus.Sections.push_back(std::move(section));
        }
    }
    return corpus;
}

}  // namespace vudu::bench
