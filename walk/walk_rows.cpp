/*
 * Turns a walk's steps into self-contained WalkRow values and writes rows, a walk's end and single
 * decoded instructions as one-line JSON. WalkRows runs WalkFrom with a sink that copies every step
 * through MakeRow, then words the outcome with StatusOf. JsonObject appends each field into one
 * reserved string, writing a separator before every name after the first and the closing brace
 * once.
 */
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
    // MakeRow copies bytes, text and followed addresses because the step points into the cursor's
    // storage, which the next row reuses.
    void Row(const WalkStep& step) override { rows_.push_back(MakeRow(image_, step)); }

  private:
    const ImageBuffer& image_;
    std::vector<WalkRow>& rows_;
};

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
    // For 200 the fixed CompletedStatus text; for 50, "--> 50 lines disassembled !".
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
        // LoopRows 1 gives "...its last row forever", LoopRows 3 "...its last 3 rows forever",
        // with the address as AddressText writes it for mode.
        const std::string rows = outcome.LoopRows == 1 ? "row" : std::to_string(outcome.LoopRows) + " rows";
        return "--> Loop: back at " + AddressText(outcome.LoopAddress, mode) +
               ", the walk would repeat its last " + rows + " forever";
    }
    // A stopped walk carries a null Status and yields an empty text.
    return outcome.Status ? outcome.Status : "";
}

std::string ColourText(Colour colour) {
    char text[8];
    // Seven characters and the terminator fill the 8-byte buffer: Yellow gives "#FFFF00".
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.Red, colour.Green, colour.Blue);
    return text;
}

std::string BytesText(std::span<const uint8_t> bytes, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        // The separator goes only between pairs, so {0x0F, 0x85} with " " gives "0F 85", and no
        // bytes give an empty text.
        if (i) text += separator;
        text += pair;
    }
    return text;
}

namespace {

// The rows' JSON is written field by field into one string: a long walk prints millions of them.
class JsonObject {
  public:
    explicit JsonObject(size_t reserve) { out_.reserve(reserve); }

    JsonObject& Name(const char* name) {
        // An empty buffer means no field yet, so the first name also opens the brace; later names
        // are preceded by a comma.
        out_ += out_.empty() ? "{\"" : ", \"";
        out_ += name;
        out_ += "\": ";
        return *this;
    }
    JsonObject& Text(std::string_view text) {
        AppendJsonString(out_, text);
        return *this;
    }
    JsonObject& TextOrNull(std::string_view text) {
        if (text.empty()) {
            out_ += "null";
        } else {
            AppendJsonString(out_, text);
        }
        return *this;
    }
    JsonObject& Number(int64_t value) {
        out_ += std::to_string(value);
        return *this;
    }
    // An address as rows show it: 16 digits in 64-bit code, 8 else.
    JsonObject& Address(uint64_t address, uint32_t mode) {
        out_ += '"';
        // Fixed width with leading zeros: 0x401000 in 32-bit code is "00401000".
        Hex(address, mode == 64 ? 16 : 8);
        out_ += '"';
        return *this;
    }
    JsonObject& Bytes(std::span<const uint8_t> bytes) {
        out_ += '"';
        for (const uint8_t byte : bytes) Hex(byte, 2);
        out_ += '"';
        return *this;
    }
    JsonObject& Colour(vudu::Colour colour) {
        out_ += "\"#";
        Hex(colour.Red, 2);
        Hex(colour.Green, 2);
        Hex(colour.Blue, 2);
        out_ += '"';
        return *this;
    }
    JsonObject& Raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    std::string Close() {
        out_ += '}';
        // Moves the text out, so the object is spent once closed.
        return std::move(out_);
    }

  private:
    void Hex(uint64_t value, int digits) {
        static constexpr char Digits[] = "0123456789ABCDEF";
        // Writes exactly digits nibbles, highest first; bits above them are dropped, so Hex(0x1FF,
        // 2) gives "FF".
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out_ += Digits[(value >> shift) & 0xF];
    }

    std::string out_;
};

}  // namespace

std::string RowJson(const WalkRow& row, uint32_t mode) {
    // Reserves 320 bytes up front; a longer row still grows the string.
    JsonObject json(320);
    json.Name("address").Address(row.Address, mode).Name("bytes").Bytes(row.Bytes);
    json.Name("length").Number(static_cast<int64_t>(row.Bytes.size())).Name("text").Text(row.Text);
    json.Name("text_colour").Colour(row.TextColour).Name("back_colour").Colour(row.BackColour);
    json.Name("branch_kind").Number(row.BranchKind).Name("branch_condition").Number(row.BranchCondition);
    json.Name("branch_target");
    // A BranchTarget of 0 means no direct target and is written as null.
    if (row.BranchTarget) {
        json.Address(row.BranchTarget, mode);
    } else {
        json.Raw("null");
    }
    json.Name("followed").Raw("[");
    // Each followed jump's address is written in the row's address format, comma-separated, in the
    // order the jumps were followed.
    for (size_t i = 0; i < row.Followed.size(); ++i) json.Raw(i ? ", " : "").Address(row.Followed[i], mode);
    json.Raw("]").Name("label").TextOrNull(row.Label).Name("ref").TextOrNull(row.Ref);
    return json.Close();
}

std::string WalkEndJson(std::string_view status, WalkEnd end, uint64_t start, uint32_t mode,
                        InstructionSet isa) {
    // Only status and start go through JsonString; the end name from WalkEndName is a fixed
    // lower-case word placed between quotes as it is.
    return "{\"status\": " + JsonString(status) + ", \"end\": \"" + WalkEndName(end) +
           "\", \"start\": " + JsonString(AddressText(start, mode)) + ", \"isa\": \"" +
           InstructionSetName(isa) + "\"}";
}

std::string DecodedJson(const DecodedInstruction& instruction, const InstructionRecord& record, uint32_t mode,
                        InstructionSet isa) {
    JsonObject json(256);
    json.Name("address").Address(instruction.Address, mode).Name("bytes").Bytes(instruction.Bytes);
    json.Name("length").Number(static_cast<int64_t>(instruction.Bytes.size())).Name("text").Text(record.Text);
    json.Name("branch_kind")
        .Number(record.BranchKind)
        .Name("branch_condition")
        .Number(record.BranchCondition);
    json.Name("branch_target");
    // Here the decoded instruction's HasTarget decides, not whether BranchTarget is zero as in
    // RowJson.
    if (instruction.HasTarget) {
        json.Address(record.BranchTarget, mode);
    } else {
        json.Raw("null");
    }
    json.Name("isa").Text(InstructionSetName(isa));
    return json.Close();
}

}  // namespace vudu
