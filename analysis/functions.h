// Functions of a whole image: recursive traversal from every start the file names (entry point,
// exports, TLS callbacks, the PE32+ function table), every direct call target, and the code pointers
// found through the base relocations (and RIP-relative lea in 64-bit code); for each function its
// blocks, instructions, calls and callers. The work is bounded per function and per image.
// Platform-free.
#ifndef VUDU_ANALYSIS_FUNCTIONS_H
#define VUDU_ANALYSIS_FUNCTIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/cfg.h"
#include "analysis/image_facts.h"

namespace vudu::analysis {

// The work one image may cost: instructions decoded over all its functions, and functions.
inline constexpr uint64_t MaxImageInstructions = 32u << 20;
inline constexpr uint32_t MaxImageFunctions = 1u << 18;

struct FunctionInfo {
    uint64_t Address = 0;
    StartSource Source = StartSource::Call;
    std::string Name;  // the export at its start, or empty
    uint32_t Blocks = 0;
    uint32_t Instructions = 0;
    std::vector<uint64_t> Calls;    // direct call (and tail-call) targets, ascending
    std::vector<uint64_t> Callers;  // functions that call it, ascending
    CfgEnd End = CfgEnd::Complete;
};

struct Progress {
    uint32_t FunctionsDone = 0;
    uint32_t FunctionsKnown = 0;
    uint64_t Decoded = 0;
};

struct AnalysisOptions {
    bool UsePdata = true;
    bool Fold = false;
    uint64_t MaxInstructions = MaxImageInstructions;
    uint32_t MaxFunctions = MaxImageFunctions;
    // Called now and then during long work.
    std::function<void(const Progress&)> OnProgress;
    // Called with each function's graph as it is made (for cross-references).
    std::function<void(const Cfg&)> OnFunction;
};

enum class AnalysisEnd { Complete, InstructionLimit, FunctionLimit };

struct ImageAnalysis {
    std::vector<FunctionInfo> Functions;  // ascending by address
    AnalysisEnd End = AnalysisEnd::Complete;
    std::string Status;
    uint64_t Decoded = 0;
    uint32_t PartialFunctions = 0;  // functions cut off at their own limit
};

ImageAnalysis AnalyseImage(const ImageFacts& facts, const AnalysisOptions& options = {});

}  // namespace vudu::analysis

#endif
