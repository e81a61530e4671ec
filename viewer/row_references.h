// What the context item "References to this row" lists: the rows of the image's functions that refer
// to the row's address, each as a menu line, from which the viewer walks. Platform-free.
#ifndef VUDU_VIEWER_ROW_REFERENCES_H
#define VUDU_VIEWER_ROW_REFERENCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "pe/image_loader.h"
#include "walk/decode_at.h"

namespace vudu {

// A context menu lists no more referring rows than this; the status says how many there were.
inline constexpr size_t MaxListedReferences = 40;

struct RowReference {
    uint64_t Address = 0;  // where a walk from the chosen line starts
    std::string Text;      // "00401006  call 401010h  (call)"
};

struct RowReferences {
    std::vector<RowReference> Rows;  // by address, at most MaxListedReferences
    size_t Total = 0;                // all of them
    std::string Status;              // for the status bar
};

// Analyses the image as `vudu xrefs` does and lists what refers to address.
RowReferences ReferencesTo(const ImageBuffer& image, uint64_t address, InstructionSet isa);

}  // namespace vudu

#endif
