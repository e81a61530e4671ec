#include "analysis/functions.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "analysis/instruction_bytes.h"
#include "pe/pe_symbols.h"

namespace vudu::analysis {
namespace {

class Discovery {
  public:
    Discovery(const ImageFacts& facts, const AnalysisOptions& options)
        : facts_(facts), options_(options), covered_(facts.Image().FileSize), ends_(facts.Image().FileSize) {}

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
    void Add(uint64_t address, StartSource source) {
        if (known_.count(address)) return;
        if (known_.size() >= options_.MaxFunctions) {
            functionLimit_ = true;
            return;
        }
        known_.emplace(address, source);
        queue_.push_back(address);
    }

    uint32_t Position(uint64_t address) const {
        const uint8_t* p = MapAddress(facts_.Image(), address);
        return p ? static_cast<uint32_t>(p - facts_.Image().BufferStart) : UINT32_MAX;
    }

    bool Covered(uint64_t address) const {
        const uint32_t at = Position(address);
        return at < covered_.size() && covered_[at];
    }

    CfgOptions GraphOptions(uint64_t budget) const {
        CfgOptions cfgOptions;
        cfgOptions.Fold = options_.Fold;
        cfgOptions.IsOtherStart = [this](uint64_t address) { return known_.count(address) != 0; };
        cfgOptions.MaxInstructions =
            static_cast<uint32_t>(std::min<uint64_t>(MaxFunctionInstructions, budget));
        return cfgOptions;
    }

    void ReportProgress(uint32_t done) const {
        if (options_.OnProgress && done % 256 == 0)
            options_.OnProgress(
                Progress{done, static_cast<uint32_t>(known_.size()), decoded_ + finalDecoded_});
    }

    void Drain() {
        while (!queue_.empty()) {
            if (decoded_ >= options_.MaxInstructions) {
                stopped_ = true;
                return;
            }
            const uint64_t start = queue_.front();
            queue_.pop_front();
            Cfg cfg = BuildCfg(facts_, start, GraphOptions(options_.MaxInstructions - decoded_));
            decoded_ += cfg.Decoded;
            if (decoded_ >= options_.MaxInstructions) stopped_ = true;
            Discover(cfg);
            graphs_.emplace(start, std::move(cfg));
            ReportProgress(++discovered_);
        }
    }

    // A graph made before some start was known followed a jump there that is a tail call now.
    bool Stale(const Cfg& cfg) const {
        for (uint64_t target : cfg.JumpTargets)
            if (target != cfg.Start && known_.count(target)) return true;
        return false;
    }

    void FinalPass() {
        std::vector<uint64_t> starts;
        for (const auto& [address, source] : known_) starts.push_back(address);
        std::sort(starts.begin(), starts.end());
        uint32_t done = 0;
        for (uint64_t start : starts) {
            auto it = graphs_.find(start);
            if (it == graphs_.end() || Stale(it->second)) {
                if (finalDecoded_ >= options_.MaxInstructions) {
                    stopped_ = true;
                    continue;
                }
                Cfg cfg = BuildCfg(facts_, start, GraphOptions(options_.MaxInstructions - finalDecoded_));
                finalDecoded_ += cfg.Decoded;
                if (finalDecoded_ >= options_.MaxInstructions) stopped_ = true;
                it = graphs_.insert_or_assign(start, std::move(cfg)).first;
            }
            Record(it->second);
            if (options_.OnFunction) options_.OnFunction(it->second);
            graphs_.erase(it);  // what is recorded needs the graph no more
            ReportProgress(++done);
        }
    }

    // What a function's graph adds to the starts, and the bytes it covers.
    void Discover(const Cfg& cfg) {
        for (const CallSite& call : cfg.Calls)
            if (facts_.IsCode(call.Target)) Add(call.Target, StartSource::Call);
        for (uint64_t target : cfg.JumpTargets) {
            std::vector<uint64_t>& from = jumpedFrom_[target];
            if (from.size() < 2 && std::find(from.begin(), from.end(), cfg.Start) == from.end())
                from.push_back(cfg.Start);
        }
        for (const CfgBlock& block : cfg.Blocks)
            for (const CfgRow& row : block.Rows) Cover(row.Address, row.Length);
        // lea r, [rip+X] with X in code: a function pointer taken (a callback, a thread start).
        for (uint64_t target : cfg.LeaTargets)
            if (facts_.IsCode(target)) pointers_.push_back(target);
        for (const auto& [address, length] : cfg.HiddenSpans) Cover(address, length);
        for (uint64_t end : cfg.PathEnds) {
            const uint32_t at = Position(end);
            if (at < ends_.size()) ends_[at] = true;
        }
    }

    void Cover(uint64_t address, uint32_t length) {
        const uint32_t at = Position(address);
        for (uint32_t k = 0; k < length && at + k < covered_.size(); ++k) covered_[at + k] = true;
    }

    bool EndsPath(uint64_t address) const {
        const uint32_t at = Position(address);
        return at < ends_.size() && ends_[at];
    }

    // A jump target that two functions jump to, at a boundary compilers align functions to, is a
    // function of its own that both tail-call; unaligned, it is more often a shared tail of one.
    bool AddSharedJumpTargets() {
        const size_t before = queue_.size();
        std::vector<uint64_t> shared;
        for (const auto& [target, from] : jumpedFrom_)
            if (from.size() >= 2 && target % 16 == 0 && facts_.IsCode(target)) shared.push_back(target);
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
        const size_t before = known_.size();
        for (const SectionInfo& section : facts_.Sections()) {
            if (!(section.Characteristics & (SectionContainsCode | SectionExecutable))) continue;
            const MappedBytes m = MapRva(image, section.VirtualAddress);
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
                    ++offset;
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
                while (offset < m.Available && !Covered(base + offset)) ++offset;
            }
        }
        return known_.size() != before;
    }

    // Bytes of padding at address: int3, nop forms, zero bytes.
    uint32_t PaddingAt(uint64_t address, uint32_t room) const {
        Instruction in;
        InstructionRecord record{};
        const uint8_t* p = MapAddress(facts_.Image(), address);
        if (!p) return 0;
        if (p[0] == 0xCC || p[0] == 0x90) return 1;
        if (p[0] == 0x00 && room >= 2 && p[1] == 0x00) return 2;
        if (!facts_.Decode(address, in, record) || in.Result <= 0) return 0;
        const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, facts_.Wide());
        if (!op) return 0;
        if ((op->TwoByte && op->Opcode == 0x1F) || (!op->TwoByte && op->Opcode == 0x90 && !(op->Rex & 1)))
            return in.Length;
        return 0;
    }

    bool TryGap(uint64_t address) {
        CfgOptions probe = GraphOptions(std::min<uint64_t>(options_.MaxInstructions - decoded_, 20000));
        Cfg cfg = BuildCfg(facts_, address, probe);
        decoded_ += cfg.Decoded;
        if (cfg.End != CfgEnd::Complete || cfg.Instructions < 2) return false;
        for (const CfgBlock& block : cfg.Blocks) {
            for (const CfgSuccessor& successor : block.Successors)
                if (!facts_.IsCode(successor.Address)) return false;
            for (const CfgRow& row : block.Rows) {
                Instruction in;
                InstructionRecord record{};
                if (!facts_.Decode(row.Address, in, record) || in.Result <= 0) return false;
                for (uint32_t k = 0; k < row.Length; ++k)
                    if (Covered(row.Address + k)) return false;
            }
        }
        if (known_.count(address)) return false;
        if (known_.size() >= options_.MaxFunctions) {
            functionLimit_ = true;
            return false;
        }
        known_.emplace(address, StartSource::Gap);
        ReportProgress(++discovered_);
        Discover(cfg);
        graphs_.emplace(address, std::move(cfg));
        return true;
    }

    void Record(const Cfg& cfg) {
        FunctionInfo f;
        f.Address = cfg.Start;
        f.Source = known_[cfg.Start];
        f.Name = LabelAt(facts_.Image(), cfg.Start);
        f.Blocks = static_cast<uint32_t>(cfg.Blocks.size());
        f.Instructions = cfg.Instructions;
        f.End = cfg.End;
        if (cfg.End == CfgEnd::InstructionLimit) ++partial_;
        for (const CallSite& call : cfg.Calls) f.Calls.push_back(call.Target);
        std::sort(f.Calls.begin(), f.Calls.end());
        f.Calls.erase(std::unique(f.Calls.begin(), f.Calls.end()), f.Calls.end());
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
    std::unordered_map<uint64_t, StartSource> known_;
    std::deque<uint64_t> queue_;
    std::unordered_map<uint64_t, Cfg> graphs_;  // the graphs discovery made, until the final pass
    std::vector<FunctionInfo> functions_;
    std::vector<bool> covered_;  // file bytes that lie in an instruction of some function
    std::vector<bool> ends_;     // file positions right after a return, a jump or a trap
    std::vector<uint64_t> pointers_;
    std::unordered_map<uint64_t, std::vector<uint64_t>> jumpedFrom_;  // up to two functions per target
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
