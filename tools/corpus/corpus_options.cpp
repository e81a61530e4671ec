// Reads the corpus options of a command line (corpus_options.h).
#include "tools/corpus/corpus_options.h"

#include <cstdlib>
#include <cstring>

namespace vudu::bench {

// Checks are made in order: --all-dlls, then --elf64, which appends whichever ELF64 files exist at
// that point, then --random= (only when the program takes it), then any other dash argument as
// unknown, and otherwise a file path.
bool CorpusOptions::Take(const char* argument) {
    if (std::strcmp(argument, "--all-dlls") == 0) {
        allDlls_ = true;
    } else if (std::strcmp(argument, "--elf64") == 0) {
        for (const std::string& file : Elf64Files()) files_.push_back(file);
    } else if (takesRandom_ && std::strncmp(argument, "--random=", 9) == 0) {
        // Text that is not a number parses as 0, which leaves random bytes off.
        randomMegabytes_ = static_cast<unsigned>(std::strtoul(argument + 9, nullptr, 10));
    } else if (argument[0] == '-') {
        return false;
    } else {
        files_.push_back(argument);
    }
    return true;
}

// Random bytes take precedence over any named files or --all-dlls.
Corpus CorpusOptions::Load() const {
    return randomMegabytes_ ? RandomCorpus(randomMegabytes_) : LoadCorpus(files_, allDlls_);
}

}  // namespace vudu::bench
