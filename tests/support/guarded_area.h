// Bytes placed so that they end right at an unreadable page, so that a read past them faults at once
// instead of passing by luck, and one call of the engine on them. Header-only and free of test
// frameworks and exceptions: the tests and the fuzz targets share it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Disasm.h"

namespace vudu::test {

class GuardedArea {
  public:
    explicit GuardedArea(std::size_t capacity) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        capacity_ = (capacity + page - 1) / page * page;
        size_ = capacity_ + page;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_ + capacity_, page, PROT_NONE) != 0) std::abort();
    }
    ~GuardedArea() { munmap(base_, size_); }
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;

    // Copies count bytes so that they end at the unreadable page, then zero bytes after them up to
    // the page when padding is asked for (the copy then ends padding bytes earlier).
    const uint8_t* Place(const uint8_t* bytes, std::size_t count, std::size_t padding = 0) {
        if (count + padding > capacity_) std::abort();
        uint8_t* start = base_ + capacity_ - count - padding;
        if (count) std::memcpy(start, bytes, count);
        std::memset(start + count, 0, padding);
        return start;
    }

  private:
    std::size_t capacity_ = 0;
    uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

// Disasm or DisasmModern.
using Decoder = int32_t (*)(InstructionRecord*);

struct DecodeOnce {
    int32_t Result = 0;
    InstructionRecord Record;
};

// One call of decoder on code. The record starts full of junk, so that no output can depend on what it
// held, and its Text full of 'X', so that a missing terminator shows.
inline DecodeOnce RunDecoder(Decoder decoder, const uint8_t* code, uint32_t mode, uint64_t va,
                             uint32_t blockSize) {
    DecodeOnce once;
    std::memset(&once.Record, 0xA5, sizeof once.Record);
    std::memset(once.Record.Text, 'X', sizeof once.Record.Text);
    once.Record.CodePtr = code;
    once.Record.VirtualAddress = va;
    once.Record.BlockSize = blockSize;
    once.Record.Mode = mode;
    once.Result = decoder(&once.Record);
    return once;
}

}  // namespace vudu::test
