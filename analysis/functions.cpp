#include "analysis/functions.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "analysis/instruction_bytes.h"
#include "pe/pe_symbols.h"

namespace vudu::analysis {
namespace {

class Discovery {
  public:
    Discovery(const ImageFacts& facts, const AnalysisOptions& options)
        : facts_(facts), options_(options), covered_(facts.Image().FileSize) {}

    ImageAnalysis Run() {
        for (const auto& [address, source] : facts_.NamedStarts()) Add(address, source);
        for (;;) {
            Drain();
            if (stopped_) break;
            // Code pointers only once the calls are done: a pointer into a function found so far
            // is a label inside it, not a start.
            const size_t before = queue_.size();
            AddPointers();
            if (queue_.size() == before) break;
        }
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

    void Drain() {
        CfgOptions cfgOptions;
        cfgOptions.Fold = options_.Fold;
        cfgOptions.IsOtherStart = [this](uint64_t address) { return known_.count(address) != 0; };
        while (!queue_.empty()) {
            if (decoded_ >= options_.MaxInstructions) {
                stopped_ = true;
                return;
            }
            const uint64_t start = queue_.front();
            queue_.pop_front();
            cfgOptions.MaxInstructions = static_cast<uint32_t>(
                std::min<uint64_t>(MaxFunctionInstructions, options_.MaxInstructions - decoded_));
            const Cfg cfg = BuildCfg(facts_, start, cfgOptions);
            decoded_ += cfg.Decoded;
            Record(cfg);
            if (options_.OnFunction) options_.OnFunction(cfg);
            if (options_.OnProgress && (functions_.size() % 256 == 0)) {
                options_.OnProgress(Progress{static_cast<uint32_t>(functions_.size()),
                                             static_cast<uint32_t>(known_.size()), decoded_});
            }
        }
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
        for (const CallSite& call : cfg.Calls) {
            f.Calls.push_back(call.Target);
            if (facts_.IsCode(call.Target)) Add(call.Target, StartSource::Call);
        }
        std::sort(f.Calls.begin(), f.Calls.end());
        f.Calls.erase(std::unique(f.Calls.begin(), f.Calls.end()), f.Calls.end());
        for (const CfgBlock& block : cfg.Blocks) {
            for (const CfgRow& row : block.Rows) {
                const uint32_t at = Position(row.Address);
                for (uint32_t k = 0; k < row.Length && at + k < covered_.size(); ++k) covered_[at + k] = true;
                if (facts_.Wide()) NotePointerOperand(row);
            }
        }
        for (uint64_t table : cfg.Tables) tables_.push_back(table);
        functions_.push_back(std::move(f));
    }

    // lea r, [rip+X] with X in code: a function pointer taken (a callback, a thread start).
    void NotePointerOperand(const CfgRow& row) {
        Instruction in;
        InstructionRecord record{};
        if (!facts_.Decode(row.Address, in, record) || in.Result <= 0) return;
        const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, true);
        if (!op || op->TwoByte || op->Opcode != 0x8D) return;
        const std::optional<ModRm> rm = ReadModRm(in.Bytes, *op, true);
        if (!rm || !rm->RipRelative) return;
        const uint64_t target = in.Address + in.Length + static_cast<uint64_t>(rm->Displacement);
        if (facts_.IsCode(target)) pointers_.push_back(target);
    }

    void AddPointers() {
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
        out.Decoded = decoded_;
        out.PartialFunctions = partial_;
        if (stopped_) {
            out.End = AnalysisEnd::InstructionLimit;
            out.Status = "partial: the image's limit of " + std::to_string(options_.MaxInstructions) +
                         " decoded instructions was reached with " + std::to_string(queue_.size()) +
                         " functions left";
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
    std::vector<FunctionInfo> functions_;
    std::vector<bool> covered_;  // file bytes that lie in a row of some function
    std::vector<uint64_t> pointers_;
    std::vector<uint64_t> tables_;
    uint64_t decoded_ = 0;
    uint32_t partial_ = 0;
    bool stopped_ = false;
    bool functionLimit_ = false;
};

}  // namespace

ImageAnalysis AnalyseImage(const ImageFacts& facts, const AnalysisOptions& options) {
    return Discovery(facts, options).Run();
}

}  // namespace vudu::analysis
