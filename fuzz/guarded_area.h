// A code area whose end touches an unreadable page, so that a read past the block faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vudu::fuzz {

// Zero bytes after the code when the block has no limit: enough for any instruction cut at the
// end of the input to finish inside them (a zero byte is an opcode with a short ModRM form).
constexpr size_t kUnlimitedPadding = 64;
constexpr size_t kMaxCode = 1 << 16;

class GuardedArea {
  public:
    GuardedArea() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        capacity_ = (kMaxCode + kUnlimitedPadding + page - 1) / page * page;
        size_ = capacity_ + page;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_ + capacity_, page, PROT_NONE) != 0) std::abort();
    }
    // Copies count bytes so that they end at the unreadable page, then zero bytes after them up to
    // the page when padding is asked for (the copy then ends padding bytes earlier).
    const uint8_t* Place(const uint8_t* bytes, size_t count, size_t padding) {
        uint8_t* start = base_ + capacity_ - count - padding;
        if (count) std::memcpy(start, bytes, count);
        std::memset(start + count, 0, padding);
        return start;
    }

  private:
    size_t capacity_ = 0;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

}  // namespace vudu::fuzz
