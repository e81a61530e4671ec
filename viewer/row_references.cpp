/*
 * Lists the references to an address for the context menu: analyses the whole image for the chosen
 * instruction set, formats each referring row as address, instruction text and reference kind, and
 * words a status with the count.
 */
#include "viewer/row_references.h"

#include "analysis/cfg_output.h"
#include "analysis/cross_references.h"
#include "walk/address_text.h"

namespace vudu {

RowReferences ReferencesTo(const ImageBuffer& image, uint64_t address, InstructionSet isa) {
    RowReferences out;
    const analysis::ImageFacts facts(image, isa);
    const analysis::CrossReferences found = analysis::FindCrossReferences(facts, address);
    // Total counts every reference found, including those past the MaxListedReferences cut, so the
    // status can say how many were left out.
    out.Total = found.Found.size();
    for (const analysis::CrossReference& ref : found.Found) {
        if (out.Rows.size() == MaxListedReferences) break;
        const analysis::ShownRow shown = analysis::MakeShownRow(facts, ref.From, {});
        std::string text = AddressText(ref.From, image.Mode) + "  " + shown.Row.Text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.Rows.push_back(RowReference{ref.From, text + "  (" + analysis::RefKindName(ref.Kind) + ")"});
    }
    const std::string target = AddressText(address, image.Mode);
    if (out.Total == 0) {
        out.Status = "--> No references to " + target;
    } else if (out.Total > out.Rows.size()) {
        out.Status = "--> " + std::to_string(out.Total) + " references to " + target + ", the first " +
                     std::to_string(out.Rows.size()) + " listed";
    } else {
        out.Status = "--> " + std::to_string(out.Total) + " references to " + target;
    }
    return out;
}

}  // namespace vudu
