// Every instruction of an image's functions that refers to one address: what `vudu xrefs`, the Python
// module's Image.xrefs_to() and the viewer's "References to this row" list. Platform-free.
#ifndef VUDU_ANALYSIS_CROSS_REFERENCES_H
#define VUDU_ANALYSIS_CROSS_REFERENCES_H

#include <cstdint>
#include <vector>

#include "analysis/functions.h"
#include "analysis/references.h"

namespace vudu::analysis {

struct CrossReference {
    uint64_t From = 0;  // the referring instruction
    RefKind Kind = RefKind::Read;
    uint64_t Function = 0;  // the first function, by address, whose graph holds it
};

struct CrossReferences {
    std::vector<CrossReference> Found;  // by address; one per instruction and kind
    ImageAnalysis Analysis;             // the functions looked through, and how the analysis ended
};

// Analyses the image (options as for AnalyseImage; OnFunction is taken for the search) and lists
// what refers to target.
CrossReferences FindCrossReferences(const ImageFacts& facts, uint64_t target, AnalysisOptions options = {});

}  // namespace vudu::analysis

#endif
