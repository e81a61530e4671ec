// Throughput of Disasm (and of DisasmModern, beside it) against five peers (Zydis, Capstone, diStorm3, LLVM
// MC, GNU libopcodes; one file each) on the same code sections, 64-bit and 32-bit. Every decoder sweeps each
// section from its start: after an instruction it steps by the length, after bytes it cannot decode by one.
// Every decoder produces the full instruction text.
//
// With --detail it measures the instruction detail instead: DisasmDetail and DisasmModernDetail
// without text against Zydis's full decode (operands, actions, CPU flags; no formatting), and the
// modern detail with its text against Capstone with detail on.
//
// usage: vudu_bench [benchmark flags] [--detail] [--all-dlls] [--elf64] [FILE...]
//   FILE: PE32, PE32+ or x86 and x86-64 ELF files (default: a selection of wine64's DLLs and
//   Debian's 32-bit C and C++ libraries); --all-dlls takes every DLL of wine64; --elf64 takes the
//   64-bit ELF corpus of newer code (libc, libm, libcrypto, libx265).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Disasm.h"
#include "tools/corpus/corpus_options.h"
#include "peer.h"

namespace {

using vudu::bench::CodeSection;
using vudu::bench::Corpus;
using vudu::bench::Peer;
using vudu::bench::Totals;

struct PeerKind {
    const char* Name;
    std::unique_ptr<Peer> (*Make)(uint32_t mode);
    double TargetGain;  // how many times faster the engine should be
};

constexpr PeerKind kPeers[] = {
    {"Zydis", vudu::bench::MakeZydisPeer, 10},       {"Capstone", vudu::bench::MakeCapstonePeer, 10},
    {"diStorm3", vudu::bench::MakeDistormPeer, 5},   {"LLVM-MC", vudu::bench::MakeLlvmPeer, 5},
    {"libopcodes", vudu::bench::MakeOpcodesPeer, 5},
};

// The detail's targets: how many times faster than each peer.
constexpr PeerKind kDetailPeers[] = {
    {"Zydis-full", vudu::bench::MakeZydisFullDecodePeer, 3},
    {"Capstone-detail", vudu::bench::MakeCapstoneDetailPeer, 10},
};

// One sweep over a section: decode(record, checksum) decodes the instruction at the record and adds
// something of its outputs to the checksum.
template <class DecodeOne>
Totals SweepSection(const CodeSection& section, DecodeOne decode) {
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
        const int32_t length = decode(record, totals.Checksum);
        if (length > 0) {
            position += static_cast<size_t>(length);
            ++totals.Instructions;
        } else {
            ++position;
        }
    }
    return totals;
}

template <int32_t (*Decode)(InstructionRecord*)>
Totals EngineSweep(const CodeSection& section) {
    return SweepSection(section, [](InstructionRecord& record, uint64_t& checksum) {
        const int32_t length = Decode(&record);
        checksum += static_cast<uint8_t>(record.Text[0]) + static_cast<uint8_t>(record.Text[4]);
        return length;
    });
}

template <int32_t (*Decode)(InstructionRecord*, VuduDetail*), uint32_t Options>
Totals DetailSweep(const CodeSection& section) {
    VuduDetail detail{};
    detail.Options = Options;
    return SweepSection(section, [&detail](InstructionRecord& record, uint64_t& checksum) {
        const int32_t length = Decode(&record, &detail);
        checksum += static_cast<uint8_t>(record.Text[0]) + detail.OperandCount + detail.FlagsTested;
        return length;
    });
}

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
    // The detail's figures: each detail entry against its peer, in both modes.
    void PrintDetailComparison(const Corpus& corpus) const {
        struct Pairing {
            const char* Ours;
            const PeerKind& Peer;
        };
        const Pairing pairings[] = {
            {"detail-classic", kDetailPeers[0]},
            {"detail-modern", kDetailPeers[0]},
            {"detail-modern+text", kDetailPeers[1]},
        };
        std::printf("\n%-7s %-18s %9s %10s %10s\n", "mode", "decoder", "MB/s", "Minsn/s", "ms/pass");
        for (uint32_t mode : {64u, 0u}) {
            const double megabytes = corpus.TotalBytes(mode) / 1e6;
            if (megabytes == 0) continue;
            for (const auto& [name, f] : figures_) {
                if (name.size() < 7 || name.compare(name.size() - 6, 6, ModeName(mode)) != 0) continue;
                std::printf("%-7s %-18s %9.1f %10.2f %10.1f\n", ModeName(mode),
                            name.substr(0, name.size() - 7).c_str(), megabytes / f.CpuSeconds,
                            f.Instructions / 1e6 / f.CpuSeconds, f.CpuSeconds * 1e3);
            }
            for (const Pairing& p : pairings) {
                const auto ours = figures_.find(std::string(p.Ours) + "/" + ModeName(mode));
                const auto peer = figures_.find(std::string(p.Peer.Name) + "/" + ModeName(mode));
                if (ours == figures_.end() || peer == figures_.end()) continue;
                const double gain = peer->second.CpuSeconds / ours->second.CpuSeconds;
                std::printf("%-7s %s against %s: %.2fx (target %gx: %s)\n", ModeName(mode), p.Ours,
                            p.Peer.Name, gain, p.Peer.TargetGain,
                            gain >= p.Peer.TargetGain ? "met" : "NOT met");
            }
        }
    }

    // Returns false when the engine falls short of its target against a peer.
    bool PrintComparison(const Corpus& corpus) const {
        bool met = true;
        int compared = 0;
        std::printf("\n%-7s %-10s %9s %10s %10s %12s\n", "mode", "decoder", "MB/s", "Minsn/s", "ms/pass",
                    "engine gain");
        for (uint32_t mode : {64u, 0u}) {
            const double megabytes = corpus.TotalBytes(mode) / 1e6;
            const auto engine = figures_.find(std::string("engine/") + ModeName(mode));
            if (engine == figures_.end() || megabytes == 0) continue;
            PrintRow(mode, "engine", engine->second, megabytes);
            std::printf("\n");
            // The modern instruction set has no target: its gains are shown beside the classic ones.
            const auto modern = figures_.find(std::string("engine-modern/") + ModeName(mode));
            if (modern != figures_.end()) {
                PrintRow(mode, "modern", modern->second, megabytes);
                std::printf("\n");
            }
            for (const PeerKind& peer : kPeers) {
                const auto it = figures_.find(std::string(peer.Name) + "/" + ModeName(mode));
                if (it == figures_.end()) continue;
                PrintRow(mode, peer.Name, it->second, megabytes);
                const double gain = it->second.CpuSeconds / engine->second.CpuSeconds;
                const bool enough = gain >= peer.TargetGain;
                std::printf(" %11.2fx", gain);
                if (modern != figures_.end())
                    std::printf("  (modern %.2fx)", it->second.CpuSeconds / modern->second.CpuSeconds);
                if (!enough) std::printf("  (below %gx)", peer.TargetGain);
                std::printf("\n");
                met = met && enough;
                ++compared;
            }
        }
        if (compared == 0) {
            std::printf("target: not measured (the engine and at least one peer must run)\n");
            return false;
        }
        std::printf("target (engine at least");
        for (const PeerKind& peer : kPeers)
            std::printf(" %gx %s%s", peer.TargetGain, peer.Name, &peer == std::end(kPeers) - 1 ? "" : ",");
        const bool all = compared == 2 * static_cast<int>(std::size(kPeers));
        std::printf(", in both modes): %s%s\n", met ? "met" : "NOT met",
                    all ? "" : " by the decoders measured");
        return met;
    }

  private:
    static void PrintRow(uint32_t mode, const char* name, const Figures& f, double megabytes) {
        std::printf("%-7s %-10s %9.1f %10.2f %10.1f", ModeName(mode), name, megabytes / f.CpuSeconds,
                    f.Instructions / 1e6 / f.CpuSeconds, f.CpuSeconds * 1e3);
    }
    std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vudu::bench::CorpusOptions options(/*takesRandom=*/false);
    bool detail = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--detail") {
            detail = true;
            continue;
        }
        if (!options.Take(argv[i])) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    static const Corpus corpus = options.Load();
    gCorpus = &corpus;

    // Set up before any timing, and kept for the program's life.
    static std::vector<std::unique_ptr<Peer>> peers;
    for (uint32_t mode : {64u, 0u}) {
        if (corpus.TotalBytes(mode) == 0 || !detail) continue;
        const std::string suffix = std::string("/") + ModeName(mode);
        const auto add = [&](const std::string& name, auto sweep) {
            benchmark::RegisterBenchmark((name + suffix).c_str(), [mode, sweep](benchmark::State& s) {
                RunSweeps(s, mode, sweep);
            })->Unit(benchmark::kMillisecond);
        };
        add("detail-classic", DetailSweep<DisasmDetail, VUDU_DETAIL_NO_TEXT>);
        add("detail-modern", DetailSweep<DisasmModernDetail, VUDU_DETAIL_NO_TEXT>);
        add("detail-modern+text", DetailSweep<DisasmModernDetail, 0>);
        for (const PeerKind& kind : kDetailPeers) {
            Peer* peer = peers.emplace_back(kind.Make(mode)).get();
            add(kind.Name, [peer](const CodeSection& c) { return peer->Sweep(c); });
        }
    }
    for (uint32_t mode : {64u, 0u}) {
        if (corpus.TotalBytes(mode) == 0 || detail) continue;
        const std::string suffix = std::string("/") + ModeName(mode);
        benchmark::RegisterBenchmark(("engine" + suffix).c_str(), [mode](benchmark::State& s) {
            RunSweeps(s, mode, EngineSweep<Disasm>);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("engine-modern" + suffix).c_str(), [mode](benchmark::State& s) {
            RunSweeps(s, mode, EngineSweep<DisasmModern>);
        })->Unit(benchmark::kMillisecond);
        for (const PeerKind& kind : kPeers) {
            Peer* peer = peers.emplace_back(kind.Make(mode)).get();
            benchmark::RegisterBenchmark((kind.Name + suffix).c_str(), [mode, peer](benchmark::State& s) {
                RunSweeps(s, mode, [peer](const CodeSection& c) { return peer->Sweep(c); });
            })->Unit(benchmark::kMillisecond);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (detail) {
        reporter.PrintDetailComparison(corpus);
    } else {
        reporter.PrintComparison(corpus);
    }
    return 0;
}
