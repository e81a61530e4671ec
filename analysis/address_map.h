// A map from addresses to small values, for the analysis's inner loops: open addressing in one
// array, no allocation per entry, and a Clear that costs what was put in rather than the room kept.
// Platform-free.
#ifndef VUDU_ANALYSIS_ADDRESS_MAP_H
#define VUDU_ANALYSIS_ADDRESS_MAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vudu::analysis {

template <class V>
class AddressMap {
  public:
    size_t Size() const { return used_.size(); }
    bool Empty() const { return used_.empty(); }

    // The value at key, or nullptr.
    const V* Find(uint64_t key) const {
        if (used_.empty()) return nullptr;
        for (size_t at = Home(key);; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (!slot.Full) return nullptr;
            if (slot.Key == key) return &slot.Data;
        }
    }
    V* Find(uint64_t key) { return const_cast<V*>(static_cast<const AddressMap&>(*this).Find(key)); }
    bool Contains(uint64_t key) const { return Find(key) != nullptr; }

    // The value at key, made from value when key is new; the flag says whether it was.
    std::pair<V*, bool> Insert(uint64_t key, const V& value) {
        if ((used_.size() + 1) * 2 > slots_.size()) Grow();
        size_t at = Home(key);
        for (; slots_[at].Full; at = (at + 1) & mask_)
            if (slots_[at].Key == key) return {&slots_[at].Data, false};
        slots_[at] = Slot{key, value, true};
        used_.push_back(static_cast<uint32_t>(at));
        return {&slots_[at].Data, true};
    }

    // Every entry, in the order they were put in.
    template <class F>
    void ForEach(F&& f) const {
        for (uint32_t at : used_) f(slots_[at].Key, slots_[at].Data);
    }

    void Clear() {
        for (uint32_t at : used_) slots_[at].Full = false;
        used_.clear();
    }

  private:
    struct Slot {
        uint64_t Key = 0;
        V Data{};
        bool Full = false;
    };

    size_t Home(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    }

    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        std::vector<uint32_t> order = std::move(used_);
        const size_t size = old.empty() ? 64 : old.size() * 2;
        slots_.assign(size, Slot{});
        used_.clear();
        used_.reserve(size / 2);
        mask_ = size - 1;
        shift_ = 64;
        for (size_t n = size; n > 1; n >>= 1) --shift_;
        for (uint32_t at : order) Insert(old[at].Key, old[at].Data);
    }

    std::vector<Slot> slots_;
    std::vector<uint32_t> used_;  // the slots in use, in the order they were filled
    size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace vudu::analysis

#endif
