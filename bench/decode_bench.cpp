// Throughput of Disasm against Zydis (decoder and Intel formatter) and Capstone (cs_disasm_iter,
// detail off) on the same code sections, 64-bit and 32-bit. Every decoder sweeps each section from
// its start: after an instruction it steps by the length, after bytes it cannot decode by one.
// Every decoder produces the full instruction text.
//
// usage: vudu_bench [benchmark flags] [--all-dlls] [FILE...]
//   FILE: PE32, PE32+ or 32-bit ELF files (default: a selection of wine64's DLLs and Debian's
//   32-bit C and C++ libraries); --all-dlls takes every DLL of wine64.
#include <Zydis/Zydis.h>
#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Disasm.h"
#include "corpus.h"

namespace {

using vudu::bench::CodeSection;
using vudu::bench::Corpus;

struct Totals {
    uint64_t Instructions = 0;
    uint64_t Checksum = 0;  // keeps the texts observable, so no work is optimised away
};

Totals EngineSweep(const CodeSection& section) {
    Totals totals;
    InstructionRecord record{};
    record.Mode = section.Mode;
    const uint8_t* bytes = section.Bytes.data();
    const size_t size = section.Bytes.size();
    size_t position = 0;
    while (position < size) {
        record.CodePtr = bytes + position;
        record.VirtualAddress = section.Address + position;
        record.BlockSize = static_cast<uint32_t>(size - position);
        const int32_t length = Disasm(&record);
        totals.Checksum += static_cast<uint8_t>(record.Text[0]) + static_cast<uint8_t>(record.Text[4]);
        if (length > 0) {
            position += static_cast<size_t>(length);
            ++totals.Instructions;
        } else {
            ++position;
        }
    }
    return totals;
}

class ZydisPeer {
  public:
    explicit ZydisPeer(uint32_t mode) {
        const bool is64 = mode == 64;
        if (!ZYAN_SUCCESS(ZydisDecoderInit(&decoder_,
                                           is64 ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                                           is64 ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32)) ||
            !ZYAN_SUCCESS(ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL))) {
            std::fprintf(stderr, "Zydis initialisation failed\n");
            std::exit(2);
        }
    }
    Totals Sweep(const CodeSection& section) const {
        Totals totals;
        ZydisDecodedInstruction instruction;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        char text[256];
        const uint8_t* bytes = section.Bytes.data();
        const size_t size = section.Bytes.size();
        size_t position = 0;
        while (position < size) {
            if (ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes + position, size - position,
                                                    &instruction, operands))) {
                ZydisFormatterFormatInstruction(&formatter_, &instruction, operands,
                                                instruction.operand_count_visible, text, sizeof text,
                                                section.Address + position, nullptr);
                totals.Checksum += static_cast<uint8_t>(text[0]) + static_cast<uint8_t>(text[4]);
                position += instruction.length;
                ++totals.Instructions;
            } else {
                ++position;
            }
        }
        return totals;
    }

  private:
    ZydisDecoder decoder_;
    ZydisFormatter formatter_;
};

class CapstonePeer {
  public:
    explicit CapstonePeer(uint32_t mode) {
        if (cs_open(CS_ARCH_X86, mode == 64 ? CS_MODE_64 : CS_MODE_32, &handle_) != CS_ERR_OK) {
            std::fprintf(stderr, "Capstone initialisation failed\n");
            std::exit(2);
        }
        instruction_ = cs_malloc(handle_);
    }
    ~CapstonePeer() {
        cs_free(instruction_, 1);
        cs_close(&handle_);
    }
    CapstonePeer(const CapstonePeer&) = delete;
    CapstonePeer& operator=(const CapstonePeer&) = delete;

    Totals Sweep(const CodeSection& section) const {
        Totals totals;
        const uint8_t* code = section.Bytes.data();
        size_t size = section.Bytes.size();
        uint64_t address = section.Address;
        while (size > 0) {
            if (cs_disasm_iter(handle_, &code, &size, &address, instruction_)) {
                totals.Checksum += static_cast<uint8_t>(instruction_->mnemonic[0]) +
                                   static_cast<uint8_t>(instruction_->op_str[0]);
                ++totals.Instructions;
            } else {
                ++code;
                --size;
                ++address;
            }
        }
        return totals;
    }

  private:
    csh handle_ = 0;
    cs_insn* instruction_ = nullptr;
};

const Corpus* gCorpus = nullptr;

template <class SweepSection>
void RunSweeps(benchmark::State& state, uint32_t mode, SweepSection sweep) {
    Totals totals;
    uint64_t bytes = 0;
    for (auto _ : state) {
        totals = Totals{};
        bytes = 0;
        for (const CodeSection& section : gCorpus->Sections) {
            if (section.Mode != mode) continue;
            const Totals one = sweep(section);
            totals.Instructions += one.Instructions;
            totals.Checksum += one.Checksum;
            bytes += section.Bytes.size();
        }
        benchmark::DoNotOptimize(totals.Checksum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["insn/s"] = benchmark::Counter(static_cast<double>(totals.Instructions),
                                                  benchmark::Counter::kIsIterationInvariantRate);
    state.counters["insn"] = static_cast<double>(totals.Instructions);
}

const char* ModeName(uint32_t mode) { return mode == 64 ? "64-bit" : "32-bit"; }

// Keeps the CPU time per pass of every benchmark (the median when repetitions are asked for) and
// prints the comparison after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    struct Figures {
        double CpuSeconds = 0;
        double Instructions = 0;
        bool FromMedian = false;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Figures& f = figures_[run.run_name.function_name];
            if (f.FromMedian && !median) continue;
            f.CpuSeconds = run.GetAdjustedCPUTime() / 1e3;  // the benchmarks report milliseconds
            const auto insn = run.counters.find("insn");
            if (insn != run.counters.end()) f.Instructions = insn->second.value;
            f.FromMedian = median;
        }
    }
    // Returns false when the engine is less than 5 times faster than a peer.
    bool PrintComparison(const Corpus& corpus) const {
        bool met = true;
        std::printf("\n%-7s %-9s %9s %10s %10s %12s\n", "mode", "decoder", "MB/s", "Minsn/s", "ms/pass",
                    "engine gain");
        for (uint32_t mode : {64u, 0u}) {
            const double megabytes = corpus.TotalBytes(mode) / 1e6;
            const auto engine = figures_.find(std::string("engine/") + ModeName(mode));
            if (engine == figures_.end() || megabytes == 0) continue;
            for (const char* name : {"engine", "Zydis", "Capstone"}) {
                const auto it = figures_.find(std::string(name) + "/" + ModeName(mode));
                if (it == figures_.end()) continue;
                const Figures& f = it->second;
                std::printf("%-7s %-9s %9.1f %10.2f %10.1f", ModeName(mode), name, megabytes / f.CpuSeconds,
                            f.Instructions / 1e6 / f.CpuSeconds, f.CpuSeconds * 1e3);
                if (it != engine) {
                    const double gain = f.CpuSeconds / engine->second.CpuSeconds;
                    std::printf(" %11.2fx%s", gain, gain >= 5 ? "" : "  (below 5x)");
                    met = met && gain >= 5;
                }
                std::printf("\n");
            }
        }
        std::printf("target (engine at least 5x faster than both peers in both modes): %s\n",
                    met ? "met" : "NOT met");
        return met;
    }

  private:
    std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool allDlls = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-dlls") == 0) {
            allDlls = true;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    static const Corpus corpus = vudu::bench::LoadCorpus(files, allDlls);
    gCorpus = &corpus;

    static const ZydisPeer zydis64(64), zydis32(0);
    static const CapstonePeer capstone64(64), capstone32(0);
    for (uint32_t mode : {64u, 0u}) {
        if (corpus.TotalBytes(mode) == 0) continue;
        const std::string suffix = std::string("/") + ModeName(mode);
        const ZydisPeer& zydis = mode == 64 ? zydis64 : zydis32;
        const CapstonePeer& capstone = mode == 64 ? capstone64 : capstone32;
        benchmark::RegisterBenchmark(("engine" + suffix).c_str(), [mode](benchmark::State& s) {
            RunSweeps(s, mode, EngineSweep);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Zydis" + suffix).c_str(), [mode, &zydis](benchmark::State& s) {
            RunSweeps(s, mode, [&zydis](const CodeSection& c) { return zydis.Sweep(c); });
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Capstone" + suffix).c_str(), [mode, &capstone](benchmark::State& s) {
            RunSweeps(s, mode, [&capstone](const CodeSection& c) { return capstone.Sweep(c); });
        })->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintComparison(corpus);
    return 0;
}
