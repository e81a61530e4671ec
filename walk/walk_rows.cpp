#include "walk/walk_rows.h"

#include <cstdio>

#include "pe/pe_symbols.h"
#include "walk/address_text.h"
#include "walk/instruction_refs.h"
#include "walk/json_text.h"

namespace vudu {
namespace {

class ReportSink final : public RowSink {
  public:
    ReportSink(const ImageBuffer& image, std::vector<WalkRow>& rows) : image_(image), rows_(rows) {}
    void Row(const WalkStep& step) override { rows_.push_back(MakeRow(image_, step)); }

  private:
    const ImageBuffer& image_;
    std::vector<WalkRow>& rows_;
};

std::string NullOr(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

WalkRow MakeRow(const ImageBuffer& image, const WalkStep& step) {
    WalkRow row;
    row.Address = step.Address;
    row.Bytes.assign(step.Bytes, step.Bytes + step.Length);
    row.Text = step.Record.Text;
    const RowColours colours = ColoursFor(step.Record.BranchKind, step.Record.BranchCondition);
    row.TextColour = colours.TextColour;
    row.BackColour = colours.BackColour;
    row.BranchKind = step.Record.BranchKind;
    row.BranchCondition = step.Record.BranchCondition;
    row.BranchTarget = step.Record.BranchTarget;
    row.Followed.assign(step.Followed.begin(), step.Followed.end());
    row.Label = LabelAt(image, step.Address);
    row.Ref = RefOf(image, step.Record);
    return row;
}

std::string CompletedStatusFor(uint64_t count) {
    return count == static_cast<uint64_t>(LineCount)
               ? CompletedStatus
               : "--> " + std::to_string(count) + " lines disassembled !";
}

WalkReport WalkRows(const ImageBuffer& image, uint64_t start, int count, const std::atomic<bool>* stop,
                    InstructionSet isa) {
    WalkReport report;
    ReportSink sink(image, report.Rows);
    const WalkOutcome outcome = WalkFrom(image, start, count, sink, stop, isa);
    report.End = outcome.End;
    report.Status = StatusOf(outcome, static_cast<uint64_t>(count), image.Mode);
    return report;
}

std::string StatusOf(const WalkOutcome& outcome, uint64_t count, uint32_t mode) {
    if (outcome.End == WalkEnd::Completed) return CompletedStatusFor(count);
    if (outcome.End == WalkEnd::Loop) {
        const std::string rows = outcome.LoopRows == 1 ? "row" : std::to_string(outcome.LoopRows) + " rows";
        return "--> Loop: back at " + AddressText(outcome.LoopAddress, mode) +
               ", the walk would repeat its last " + rows + " forever";
    }
    return outcome.Status ? outcome.Status : "";
}

std::string ColourText(Colour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.Red, colour.Green, colour.Blue);
    return text;
}

std::string BytesText(std::span<const uint8_t> bytes, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (i) text += separator;
        text += pair;
    }
    return text;
}

std::string RowJson(const WalkRow& row, uint32_t mode) {
    std::string followed = "[";
    for (size_t i = 0; i < row.Followed.size(); ++i) {
        if (i) followed += ", ";
        followed += JsonString(AddressText(row.Followed[i], mode));
    }
    followed += "]";
    return "{\"address\": " + JsonString(AddressText(row.Address, mode)) +
           ", \"bytes\": " + JsonString(BytesText(row.Bytes, "")) +
           ", \"length\": " + std::to_string(row.Bytes.size()) + ", \"text\": " + JsonString(row.Text) +
           ", \"text_colour\": " + JsonString(ColourText(row.TextColour)) +
           ", \"back_colour\": " + JsonString(ColourText(row.BackColour)) +
           ", \"branch_kind\": " + std::to_string(row.BranchKind) +
           ", \"branch_condition\": " + std::to_string(row.BranchCondition) + ", \"branch_target\": " +
           (row.BranchTarget ? JsonString(AddressText(row.BranchTarget, mode)) : std::string("null")) +
           ", \"followed\": " + followed + ", \"label\": " + NullOr(row.Label) +
           ", \"ref\": " + NullOr(row.Ref) + "}";
}

std::string WalkEndJson(std::string_view status, WalkEnd end, uint64_t start, uint32_t mode,
                        InstructionSet isa) {
    return "{\"status\": " + JsonString(status) + ", \"end\": \"" + WalkEndName(end) +
           "\", \"start\": " + JsonString(AddressText(start, mode)) + ", \"isa\": \"" +
           InstructionSetName(isa) + "\"}";
}

std::string DecodedJson(const DecodedInstruction& instruction, const InstructionRecord& record, uint32_t mode,
                        InstructionSet isa) {
    return "{\"address\": " + JsonString(AddressText(instruction.Address, mode)) +
           ", \"bytes\": " + JsonString(BytesText(instruction.Bytes, "")) +
           ", \"length\": " + std::to_string(instruction.Bytes.size()) +
           ", \"text\": " + JsonString(record.Text) +
           ", \"branch_kind\": " + std::to_string(record.BranchKind) +
           ", \"branch_condition\": " + std::to_string(record.BranchCondition) + ", \"branch_target\": " +
           (instruction.HasTarget ? JsonString(AddressText(record.BranchTarget, mode))
                                  : std::string("null")) +
           ", \"isa\": \"" + InstructionSetName(isa) + "\"}";
}

}  // namespace vudu
