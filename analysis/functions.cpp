#include "analysis/functions.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <memory>
#include <unordered_map>

#include "analysis/address_map.h"
#include "analysis/instruction_bytes.h"
#include "analysis/traversal.h"
#include "pe/pe_symbols.h"

namespace vudu::analysis {
namespace {

// One bit per byte of the file, in pages made when a bit is first set: the analysis marks only the
// code it reaches, so memory follows the code rather than the file.
class FileBits {
  public:
    explicit FileBits(uint32_t size) : size_(size), pages_((uint64_t{size} >> PageBits) + 1) {}

    uint32_t Size() const { return size_; }

    bool Get(uint32_t at) const {
        if (at >= size_) return false;
        const std::unique_ptr<uint64_t[]>& page = pages_[at >> PageBits];
        return page && ((page[(at & PageMask) >> 6] >> (at & 63)) & 1);
    }

    void Set(uint32_t at) {
        if (at >= size_) return;
        std::unique_ptr<uint64_t[]>& page = pages_[at >> PageBits];
        if (!page) page = std::make_unique<uint64_t[]>(PageWords);
        page[(at & PageMask) >> 6] |= uint64_t{1} << (at & 63);
    }

    // Sets the bits of [at, at + count), as far as the file goes.
    void SetRange(uint32_t at, uint32_t count) {
        // An instruction's bytes: most lie in one word of bits, on a page made already.
        if ((at & 63) + count < 64 && at < size_ && size_ - at >= count) {
            if (const std::unique_ptr<uint64_t[]>& page = pages_[at >> PageBits]) {
                page[(at & PageMask) >> 6] |= ((uint64_t{1} << count) - 1) << (at & 63);
                return;
            }
        }
        const uint64_t end = std::min<uint64_t>(uint64_t{at} + count, size_);
        for (uint64_t k = at; k < end;) {
            std::unique_ptr<uint64_t[]>& page = pages_[k >> PageBits];
            if (!page) page = std::make_unique<uint64_t[]>(PageWords);
            const uint64_t bit = k & 63;
            const uint64_t n = std::min<uint64_t>(64 - bit, end - k);
            const uint64_t mask = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << bit;
            page[(k & PageMask) >> 6] |= mask;
            k += n;
        }
    }

    // The first position from at on, before end, whose bit is value; end when there is none. No bit
    // is set past the file.
    uint64_t Find(uint64_t at, uint64_t end, bool value) const {
        const uint64_t stored = std::min<uint64_t>(end, size_);
        while (at < stored) {
            const std::unique_ptr<uint64_t[]>& page = pages_[at >> PageBits];
            if (!page) {
                if (!value) return at;
                at = ((at >> PageBits) + 1) << PageBits;
                continue;
            }
            uint64_t word = page[(at & PageMask) >> 6];
            if (!value) word = ~word;
            word &= ~uint64_t{0} << (at & 63);
            if (word) {
                const uint64_t found = (at & ~uint64_t{63}) + static_cast<uint64_t>(std::countr_zero(word));
                if (found < stored) return found;
                break;
            }
            at = (at & ~uint64_t{63}) + 64;
        }
        return value ? end : stored;
    }

  private:
    static constexpr uint32_t PageBits = 15;  // 4 KB of bits
    static constexpr uint32_t PageMask = (1u << PageBits) - 1;
    static constexpr uint32_t PageWords = (1u << PageBits) / 64;
    uint32_t size_;
    std::vector<std::unique_ptr<uint64_t[]>> pages_;
};

// What discovery keeps of a function's graph until the final pass: what it records of it, and how
// to make the same graph again for someone who wants it whole.
struct Summary {
    CfgEnd End = CfgEnd::Complete;
    uint32_t Blocks = 0;
    uint32_t Instructions = 0;
    std::vector<uint64_t> Calls;        // direct call and tail-call targets, ascending, once each
    std::vector<uint64_t> JumpTargets;  // ascending
    uint32_t Known = 0;                 // the starts known when it was made
    uint32_t Limit = 0;                 // its limit of decoded instructions
};

struct KnownStart {
    StartSource Source = StartSource::Call;
    uint32_t Order = 0;  // the how-manieth start found
};

class Discovery {
  public:
    Discovery(const ImageFacts& facts, const AnalysisOptions& options)
        : facts_(facts),
          options_(options),
          traversal_(facts),
          covered_(facts.Image().FileSize),
          ends_(facts.Image().FileSize) {}

    ImageAnalysis Run() {
        for (const auto& [address, source] : facts_.NamedStarts()) Add(address, source);
        // Discovery: each round adds the starts the previous ones point at, weakest evidence last.
        while (!stopped_) {
            Drain();
            if (stopped_ || AddPointers() || AddSharedJumpTargets() || ScanGaps()) continue;
            break;
        }
        // The graphs again, now that every start is known: a jump to another function's start is a
        // tail call, whichever of the two was found first.
        FinalPass();
        return Finish();
    }

  private:
    bool IsKnown(uint64_t address) const { return known_.Contains(address); }

    void Add(uint64_t address, StartSource source) {
        if (IsKnown(address)) return;
        if (known_.Size() >= options_.MaxFunctions) {
            functionLimit_ = true;
            return;
        }
        known_.Insert(address, KnownStart{source, static_cast<uint32_t>(known_.Size())});
        queue_.push_back(address);
    }

    uint32_t Position(uint64_t address) const {
        const uint8_t* p = facts_.Map(address).Position;
        return p ? static_cast<uint32_t>(p - facts_.Image().BufferStart) : UINT32_MAX;
    }

    bool Covered(uint64_t address) const { return covered_.Get(Position(address)); }

    // Traverses the function at start as the starts known now allow, within budget; briefly where
    // only what it finds is needed, not its graph.
    void Traverse(uint64_t start, uint64_t budget, bool brief) {
        graphOptions_.Fold = options_.Fold;
        graphOptions_.IsOtherStart = [this](uint64_t address) { return IsKnown(address); };
        graphOptions_.MaxInstructions =
            static_cast<uint32_t>(std::min<uint64_t>(MaxFunctionInstructions, budget));
        traversal_.Run(start, graphOptions_, brief);
    }

    Summary Summarise() const {
        Summary summary;
        summary.End = traversal_.Limited() ? CfgEnd::InstructionLimit : CfgEnd::Complete;
        summary.Blocks = traversal_.BlockCount();
        summary.Instructions = static_cast<uint32_t>(traversal_.Rows().size());
        for (const CallSite& call : traversal_.Calls()) summary.Calls.push_back(call.Target);
        std::sort(summary.Calls.begin(), summary.Calls.end());
        summary.Calls.erase(std::unique(summary.Calls.begin(), summary.Calls.end()), summary.Calls.end());
        summary.JumpTargets = traversal_.JumpTargets();
        summary.Known = static_cast<uint32_t>(known_.Size());
        summary.Limit = graphOptions_.MaxInstructions;
        return summary;
    }

    // The graph a summary stands for, made again as it was first made.
    Cfg GraphAgain(uint64_t start, const Summary& summary) {
        CfgOptions again;
        again.Fold = options_.Fold;
        again.MaxInstructions = summary.Limit;
        const uint32_t known = summary.Known;
        again.IsOtherStart = [this, known](uint64_t address) {
            const KnownStart* k = known_.Find(address);
            return k && k->Order < known;
        };
        traversal_.Run(start, again);
        return traversal_.Graph();
    }

    void ReportProgress(uint32_t done) const {
        if (options_.OnProgress && done % 256 == 0)
            options_.OnProgress(
                Progress{done, static_cast<uint32_t>(known_.Size()), decoded_ + finalDecoded_});
    }

    void Drain() {
        while (!queue_.empty()) {
            if (decoded_ >= options_.MaxInstructions) {
                stopped_ = true;
                return;
            }
            const uint64_t start = queue_.front();
            queue_.pop_front();
            Traverse(start, options_.MaxInstructions - decoded_, true);
            decoded_ += traversal_.Decoded();
            if (decoded_ >= options_.MaxInstructions) stopped_ = true;
            graphs_.emplace(start, Summarise());
            Discover();
            ReportProgress(++discovered_);
        }
    }

    // A graph made before some start was known followed a jump there that is a tail call now.
    bool Stale(uint64_t start, const Summary& summary) const {
        for (uint64_t target : summary.JumpTargets)
            if (target != start && IsKnown(target)) return true;
        return false;
    }

    void FinalPass() {
        std::vector<uint64_t> starts;
        known_.ForEach([&](uint64_t address, const KnownStart&) { starts.push_back(address); });
        std::sort(starts.begin(), starts.end());
        uint32_t done = 0;
        for (uint64_t start : starts) {
            auto it = graphs_.find(start);
            if (it == graphs_.end() || Stale(start, it->second)) {
                if (finalDecoded_ >= options_.MaxInstructions) {
                    stopped_ = true;
                    continue;
                }
                Traverse(start, options_.MaxInstructions - finalDecoded_, !options_.OnFunction);
                finalDecoded_ += traversal_.Decoded();
                if (finalDecoded_ >= options_.MaxInstructions) stopped_ = true;
                Record(start, Summarise());
                if (options_.OnFunction) options_.OnFunction(traversal_.Graph());
            } else {
                Record(start, it->second);
                if (options_.OnFunction) options_.OnFunction(GraphAgain(start, it->second));
            }
            if (it != graphs_.end()) graphs_.erase(it);  // what is recorded needs the graph no more
            ReportProgress(++done);
        }
    }

    // What the traversal just made adds to the starts, and the bytes it covers.
    void Discover() {
        for (const CallSite& call : traversal_.Calls())
            if (facts_.IsCode(call.Target)) Add(call.Target, StartSource::Call);
        // Each function counts once per target (its targets are listed once each).
        for (uint64_t target : traversal_.JumpTargets()) {
            uint8_t& from = *jumpedFrom_.Insert(target, 0).first;
            if (from < 2) ++from;
        }
        for (const TraversalRow& row : traversal_.Rows()) covered_.SetRange(row.Position, row.Length);
        // lea r, [rip+X] with X in code: a function pointer taken (a callback, a thread start).
        for (uint64_t target : traversal_.LeaTargets())
            if (facts_.IsCode(target)) pointers_.push_back(target);
        for (const auto& [address, length] : traversal_.HiddenSpans()) Cover(address, length);
        for (uint64_t end : traversal_.PathEnds()) ends_.Set(Position(end));
    }

    void Cover(uint64_t address, uint32_t length) {
        const uint32_t at = Position(address);
        if (at != UINT32_MAX) covered_.SetRange(at, length);
    }

    bool EndsPath(uint64_t address) const { return ends_.Get(Position(address)); }

    // How many bytes from address on, up to limit, are covered (or, with covered false, are not),
    // up to the first that is not (or is).
    uint32_t RunOf(uint64_t address, uint32_t limit, bool covered) const {
        uint32_t n = 0;
        while (n < limit) {
            const uint32_t at = Position(address + n);
            if (at == UINT32_MAX) {
                if (covered) return n;  // not mapped, so not covered
                ++n;
                continue;
            }
            const uint32_t run = std::min(facts_.Contiguous(address + n), limit - n);
            const uint64_t end = covered_.Find(at, uint64_t{at} + run, !covered);
            n += static_cast<uint32_t>(end - at);
            if (end < uint64_t{at} + run) return n;
        }
        return n;
    }

    // A jump target that two functions jump to, at a boundary compilers align functions to, is a
    // function of its own that both tail-call; unaligned, it is more often a shared tail of one.
    bool AddSharedJumpTargets() {
        const size_t before = queue_.size();
        std::vector<uint64_t> shared;
        jumpedFrom_.ForEach([&](uint64_t target, uint8_t from) {
            if (from >= 2 && target % 16 == 0 && facts_.IsCode(target)) shared.push_back(target);
        });
        std::sort(shared.begin(), shared.end());
        for (uint64_t target : shared) Add(target, StartSource::TailJump);
        return queue_.size() != before;
    }

    // Code that nothing found so far reaches: after padding, at a 16-byte boundary, a function
    // whose traversal decodes cleanly and overlaps no code found so far.
    bool ScanGaps() {
        if (gapsScanned_) return false;
        gapsScanned_ = true;
        const ImageBuffer& image = facts_.Image();
        const size_t before = known_.Size();
        for (const SectionInfo& section : facts_.Sections()) {
            if (!(section.Characteristics & (SectionContainsCode | SectionExecutable))) continue;
            const MappedBytes m = facts_.Map(image.ImageBase + section.VirtualAddress);
            if (!m.Position) continue;
            const uint64_t base = image.ImageBase + section.VirtualAddress;
            // Only a gap that opens where a path ends (or the section starts), with padding before
            // the candidate, may hold a function: code that runs on, or junk behind a jump, does not.
            uint32_t offset = 0;
            bool open = true;
            bool padded = false;
            while (offset < m.Available && decoded_ < options_.MaxInstructions) {
                const uint64_t address = base + offset;
                if (Covered(address)) {
                    offset += RunOf(address, m.Available - offset, true);
                    open = EndsPath(base + offset);
                    padded = false;
                    continue;
                }
                const uint32_t padding = PaddingAt(address, m.Available - offset);
                if (padding) {
                    offset += padding;
                    padded = true;
                    continue;
                }
                if (open && padded && address % 16 == 0 && TryGap(address))
                    continue;  // its bytes are covered now
                // Not a start: the rest of the gap is no function's either.
                offset += RunOf(base + offset, m.Available - offset, false);
            }
        }
        return known_.Size() != before;
    }

    // Bytes of padding at address: int3, nop forms, zero bytes.
    uint32_t PaddingAt(uint64_t address, uint32_t room) const {
        Instruction in;
        const uint8_t* p = facts_.Map(address).Position;
        if (!p) return 0;
        if (p[0] == 0xCC || p[0] == 0x90) return 1;
        if (p[0] == 0x00 && room >= 2 && p[1] == 0x00) return 2;
        if (!facts_.Decode(address, in) || in.Result <= 0) return 0;
        const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, facts_.Wide());
        if (!op) return 0;
        if ((op->TwoByte && op->Opcode == 0x1F) || (!op->TwoByte && op->Opcode == 0x90 && !(op->Rex & 1)))
            return in.Length;
        return 0;
    }

    bool TryGap(uint64_t address) {
        Traverse(address, std::min<uint64_t>(options_.MaxInstructions - decoded_, 20000), false);
        decoded_ += traversal_.Decoded();
        if (traversal_.Limited() || traversal_.Rows().size() < 2) return false;
        const std::span<const TraversalRow> rows = traversal_.Rows();
        const std::span<const TraversalEdge> edges = traversal_.Edges();
        for (uint32_t b = 0; b < traversal_.BlockCount(); ++b) {
            const TraversalRow& last = rows[traversal_.BlockEnd(b)];
            for (uint32_t e = last.FirstEdge; e < last.FirstEdge + last.EdgeCount; ++e)
                if (!facts_.IsCode(edges[e].To)) return false;
        }
        for (const TraversalRow& row : rows) {
            if (!row.Defined) return false;
            for (uint32_t k = 0; k < row.Length; ++k)
                if (Covered(row.Address + k)) return false;
        }
        if (IsKnown(address)) return false;
        if (known_.Size() >= options_.MaxFunctions) {
            functionLimit_ = true;
            return false;
        }
        graphs_.emplace(address, Summarise());
        known_.Insert(address, KnownStart{StartSource::Gap, static_cast<uint32_t>(known_.Size())});
        ReportProgress(++discovered_);
        Discover();
        return true;
    }

    void Record(uint64_t start, const Summary& summary) {
        FunctionInfo f;
        f.Address = start;
        f.Source = known_.Find(start)->Source;
        f.Name = LabelAt(facts_.Image(), start);
        f.Blocks = summary.Blocks;
        f.Instructions = summary.Instructions;
        f.End = summary.End;
        if (summary.End == CfgEnd::InstructionLimit) ++partial_;
        f.Calls = summary.Calls;
        functions_.push_back(std::move(f));
    }

    bool AddPointers() {
        const size_t before = queue_.size();
        const ImageBuffer& image = facts_.Image();
        const uint32_t width = facts_.Wide() ? 8 : 4;
        for (uint32_t rva : facts_.Relocations().Rvas) {
            const uint64_t at = image.ImageBase + rva;
            const std::optional<uint64_t> value = facts_.ReadValue(at, width);
            if (!value || !facts_.IsCode(*value)) continue;
            // A relocated place inside code is an instruction's operand or a jump table's entry;
            // only the former points at a function, and only outside the functions found.
            if (facts_.IsCode(at) && !Covered(at)) continue;
            pointers_.push_back(*value);
        }
        std::sort(pointers_.begin(), pointers_.end());
        pointers_.erase(std::unique(pointers_.begin(), pointers_.end()), pointers_.end());
        for (uint64_t target : pointers_)
            if (!Covered(target)) Add(target, StartSource::Relocation);
        pointers_.clear();
        return queue_.size() != before;
    }

    ImageAnalysis Finish() {
        ImageAnalysis out;
        std::unordered_map<uint64_t, size_t> byAddress;
        std::sort(functions_.begin(), functions_.end(),
                  [](const FunctionInfo& a, const FunctionInfo& b) { return a.Address < b.Address; });
        for (size_t i = 0; i < functions_.size(); ++i) byAddress.emplace(functions_[i].Address, i);
        for (const FunctionInfo& f : functions_) {
            for (uint64_t target : f.Calls) {
                const auto it = byAddress.find(target);
                if (it != byAddress.end()) functions_[it->second].Callers.push_back(f.Address);
            }
        }
        for (FunctionInfo& f : functions_) {
            std::sort(f.Callers.begin(), f.Callers.end());
            f.Callers.erase(std::unique(f.Callers.begin(), f.Callers.end()), f.Callers.end());
        }
        out.Functions = std::move(functions_);
        out.Decoded = decoded_ + finalDecoded_;
        out.PartialFunctions = partial_;
        if (stopped_) {
            out.End = AnalysisEnd::InstructionLimit;
            out.Status = "partial: the image's limit of " + std::to_string(options_.MaxInstructions) +
                         " decoded instructions was reached";
        } else if (functionLimit_) {
            out.End = AnalysisEnd::FunctionLimit;
            out.Status = "partial: the image's limit of " + std::to_string(options_.MaxFunctions) +
                         " functions was reached";
        } else {
            out.Status = "complete";
        }
        if (partial_ && out.End == AnalysisEnd::Complete)
            out.Status += "; " + std::to_string(partial_) + " functions cut off at their own limit";
        return out;
    }

    const ImageFacts& facts_;
    const AnalysisOptions& options_;
    Traversal traversal_;
    CfgOptions graphOptions_;
    AddressMap<KnownStart> known_;
    std::deque<uint64_t> queue_;
    std::unordered_map<uint64_t, Summary> graphs_;  // the graphs discovery made, until the final pass
    std::vector<FunctionInfo> functions_;
    FileBits covered_;  // file bytes that lie in an instruction of some function
    FileBits ends_;     // file positions right after a return, a jump or a trap
    std::vector<uint64_t> pointers_;
    AddressMap<uint8_t> jumpedFrom_;  // how many functions jump to a target, up to two
    uint64_t decoded_ = 0;
    uint64_t finalDecoded_ = 0;
    uint32_t discovered_ = 0;
    bool gapsScanned_ = false;
    uint32_t partial_ = 0;
    bool stopped_ = false;
    bool functionLimit_ = false;
};

}  // namespace

ImageAnalysis AnalyseImage(const ImageFacts& facts, const AnalysisOptions& options) {
    return Discovery(facts, options).Run();
}

}  // namespace vudu::analysis
