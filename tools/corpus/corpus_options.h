// The command-line options by which the benchmark and the differential check name their corpus, read
// in one place: --all-dlls, --elf64, --random=MB (for a program that takes it) and FILE.... Each
// program reads its own options first and hands every other argument here; what neither takes is an
// unknown option, which the program words in its own usage.
#pragma once

#include <string>
#include <vector>

#include "tools/corpus/corpus.h"

namespace vudu::bench {

class CorpusOptions {
  public:
    explicit CorpusOptions(bool takesRandom) : takesRandom_(takesRandom) {}

    // Takes one argument: a corpus option, or a file when it does not start with '-'. Returns false
    // for an unknown option.
    bool Take(const char* argument);

    // Whether the arguments named any corpus: files (--elf64's among them), every DLL, random bytes.
    bool Given() const { return allDlls_ || randomMegabytes_ != 0 || !files_.empty(); }

    // The corpus named: --random=MB's bytes, else the files in the order named (--elf64's where it
    // stood), else the default files. Prints what it took to stderr; exits the program when no code
    // at all was found (LoadCorpus).
    Corpus Load() const;

  private:
    bool takesRandom_;
    bool allDlls_ = false;
    unsigned randomMegabytes_ = 0;
    std::vector<std::string> files_;
};

}  // namespace vudu::bench
