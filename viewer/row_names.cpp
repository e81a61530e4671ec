/*
 * Finds the names of a listed row and words them for the status bar. NamesOf asks LabelAt for the
 * export at the row's address, then rebuilds an InstructionRecord from the fields the row copied
 * from the walk and hands it to RefOf.
 */
#include "viewer/row_names.h"

#include <cstring>

#include "pe/pe_symbols.h"
#include "walk/instruction_refs.h"
#include "viewer/walk_targets.h"

namespace vudu {

RowNames NamesOf(const ListingRow& row, const ImageBuffer& image) {
    RowNames names;
    const std::optional<uint64_t> address = RowAddress(row);
    // A row without a parsable address gets no names at all.
    if (!address) return names;
    names.Label = LabelAt(image, *address);
    // The row keeps what the walk's record said of its instruction; that is all the lookup reads.
    InstructionRecord record{};
    static_assert(sizeof record.Text == sizeof row.InstructionText);
    std::memcpy(record.Text, row.InstructionText, sizeof record.Text);
    record.BranchKind = row.BranchKind;
    record.BranchTarget = row.BranchTarget;
    record.Mode = image.Mode;
    names.Ref = RefOf(image, record);
    return names;
}

std::string RowNamesStatus(const ListingRow& row, uint32_t mode, const RowNames& names) {
    // Returning empty lets the window fall back to its last status message.
    if (names.Label.empty() && names.Ref.empty()) return {};
    std::string text = std::string("--> ") + ShownAddress(row, mode);
    if (!names.Label.empty()) text += " " + names.Label;
    // The comma appears only when both names are present.
    if (!names.Label.empty() && !names.Ref.empty()) text += ",";
    if (!names.Ref.empty()) text += " refers to " + names.Ref;
    return text;
}

}  // namespace vudu
