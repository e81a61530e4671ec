// Whole-image analysis against the classic engine's linear decode + text over the same code bytes:
// for each PE image, AnalyseImage (facts, traversal, functions) beside a sweep of Disasm over its
// code sections, and the heap each analysis needs at its peak per byte of code, so that memory
// linear in the code size shows as a figure that stays put from small images to large ones.
//   vudu_analysis_bench [--isa=classic|modern] [--all-dlls] [FILE...] [benchmark options]
// The default files are the benchmark's selection of wine64's PE32+ DLLs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Disasm.h"
#include "analysis/functions.h"
#include "pe/image_loader.h"
#include "tools/corpus/corpus.h"

// The heap in use and its peak, counted by the program's own operator new: the analysis allocates
// through the standard containers only.
namespace {
std::atomic<size_t> gHeapNow{0}, gHeapPeak{0};

void* Counted(size_t size) {
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t now = gHeapNow += size;
    size_t peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + 16;
}

void Uncounted(void* pointer) {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - 16;
    gHeapNow -= *static_cast<size_t*>(block);
    std::free(block);
}
}  // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void operator delete(void* pointer) noexcept { Uncounted(pointer); }
void operator delete[](void* pointer) noexcept { Uncounted(pointer); }
void operator delete(void* pointer, size_t) noexcept { Uncounted(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Uncounted(pointer); }

namespace {

using vudu::bench::CodeSection;
using vudu::bench::Corpus;

struct Image {
    std::string Path;
    std::shared_ptr<const vudu::ImageBuffer> Buffer;
    Corpus Code;  // its code sections, as the engine benchmark reads them
    uint64_t CodeBytes = 0;
};

uint64_t SweepClassic(const Image& image) {
    uint64_t checksum = 0;
    InstructionRecord record{};
    for (const CodeSection& section : image.Code.Sections) {
        record.Mode = section.Mode;
        for (size_t at = 0; at < section.Bytes.size();) {
            record.CodePtr = section.Bytes.data() + at;
            record.VirtualAddress = section.Address + at;
            record.BlockSize = static_cast<uint32_t>(section.Bytes.size() - at);
            const int32_t length = Disasm(&record);
            checksum += static_cast<uint8_t>(record.Text[0]);
            at += length > 0 ? static_cast<size_t>(length) : 1;
        }
    }
    return checksum;
}

uint64_t Analyse(const Image& image, vudu::InstructionSet isa) {
    const vudu::analysis::ImageFacts facts(*image.Buffer, isa, /*usePdata=*/true);
    return vudu::analysis::AnalyseImage(facts).Decoded;
}

// Each benchmark's CPU time for a pass over every image, from the medians of its repetitions.
class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                seconds_[run.run_name.function_name] = run.GetAdjustedCPUTime();  // ms, the unit set below
            else if (run.run_type == Run::RT_Iteration && !seconds_.count(run.run_name.function_name))
                seconds_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    double Seconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0 : it->second;
    }

  private:
    std::map<std::string, double> seconds_;
};

std::vector<Image> gImages;
vudu::InstructionSet gIsa = vudu::InstructionSet::Classic;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> files;
    bool allDlls = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--all-dlls") {
            allDlls = true;
        } else if (argument.rfind("--isa=", 0) == 0) {
            const auto isa = vudu::ParseInstructionSet(argument.substr(6));
            if (!isa) {
                std::fprintf(stderr, "vudu_analysis_bench: --isa takes classic or modern\n");
                return 2;
            }
            gIsa = *isa;
        } else if (argument[0] != '-') {
            files.push_back(argument);
        } else {
            std::fprintf(stderr, "vudu_analysis_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (files.empty())
        for (const std::string& path : vudu::bench::DefaultFiles(allDlls))
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dll") == 0) files.push_back(path);

    for (const std::string& path : files) {
        vudu::LoadResult loaded = vudu::LoadImage(path);
        if (!loaded.Image) {
            std::fprintf(stderr, "vudu_analysis_bench: skipping %s\n", path.c_str());
            continue;
        }
        Image image;
        image.Path = path;
        image.Buffer = loaded.Image;
        std::string reason;
        if (!vudu::bench::AddFile(image.Code, path, reason)) continue;
        for (const CodeSection& section : image.Code.Sections) image.CodeBytes += section.Bytes.size();
        gImages.push_back(std::move(image));
    }
    if (gImages.empty()) {
        std::fprintf(stderr, "vudu_analysis_bench: no image to measure\n");
        return 1;
    }
    uint64_t codeBytes = 0;
    for (const Image& image : gImages) codeBytes += image.CodeBytes;

    benchmark::RegisterBenchmark("engine-linear", [](benchmark::State& state) {
        for (auto _ : state)
            for (const Image& image : gImages) benchmark::DoNotOptimize(SweepClassic(image));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("analysis", [](benchmark::State& state) {
        for (auto _ : state)
            for (const Image& image : gImages) benchmark::DoNotOptimize(Analyse(image, gIsa));
    })->Unit(benchmark::kMillisecond);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double linear = reporter.Seconds("engine-linear"), analysis = reporter.Seconds("analysis");
    std::printf(
        "\n%zu images, %.2f MB of code; analysis (%s): %.1f ms, classic linear decode + text: %.1f ms\n",
        gImages.size(), codeBytes / 1e6, vudu::InstructionSetName(gIsa), analysis, linear);
    if (linear > 0 && analysis > 0) {
        const double share = linear / analysis;
        std::printf("analysis throughput: %.0f%% of the linear decode's (target at least 25%%): %s\n",
                    100 * share, share >= 0.25 ? "met" : "NOT met");
    }
    // Peak heap per image, outside the timing: one analysis each.
    std::printf("\n%-48s %10s %12s %14s\n", "image", "code KB", "peak heap KB", "heap/code byte");
    std::vector<std::pair<uint64_t, const Image*>> bySize;
    for (const Image& image : gImages) bySize.emplace_back(image.CodeBytes, &image);
    std::sort(bySize.begin(), bySize.end());
    for (const auto& [bytes, image] : bySize) {
        const size_t before = gHeapNow.load();
        gHeapPeak = before;
        benchmark::DoNotOptimize(Analyse(*image, gIsa));
        const size_t peak = gHeapPeak.load() - before;
        const std::string name = image->Path.substr(image->Path.find_last_of('/') + 1);
        std::printf("%-48s %10.0f %12.0f %14.1f\n", name.c_str(), bytes / 1e3, peak / 1e3,
                    static_cast<double>(peak) / static_cast<double>(bytes));
    }
    return 0;
}
