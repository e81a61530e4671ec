/*
 * Turns a function's graph into the forms the front ends show. Each row is decoded again from the
 * image at its own address and made into a walk row, plus the string whose address it takes. Rows,
 * successors and folded branches are then written as one line of JSON, or as DOT text in which
 * blocks become HTML-table nodes and successors become coloured edges. Addresses are written in
 * the image's mode, except in node names, which are built with mode 64 whatever the image is.
 * FunctionJson writes one function's summary the same way.
 */
#include "analysis/cfg_output.h"

#include "analysis/references.h"
#include "walk/address_text.h"
#include "walk/json_text.h"

namespace vudu::analysis {
namespace {

std::string Quoted(uint64_t address, uint32_t mode) { return JsonString(AddressText(address, mode)); }

std::string AddressList(const std::vector<uint64_t>& addresses, uint32_t mode) {
    std::string out = "[";
    // A separator goes before every element but the first, so an empty list gives "[]".
    for (size_t i = 0; i < addresses.size(); ++i) out += (i ? ", " : "") + Quoted(addresses[i], mode);
    return out + "]";
}

// Escapes the four characters that HTML-like labels give meaning to. Every control byte and every
// byte from 0x7F up becomes '?', so each byte of a multi-byte UTF-8 character turns into its own
// '?'.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                    out += '?';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Jumps and folded branches share one colour; CfgDot tells folded ones apart by a dashed style.
// Fall-through, and any value outside the enum, come out black.
const char* EdgeColour(EdgeKind kind) {
    switch (kind) {
        case EdgeKind::Taken:
            return "#008000";
        case EdgeKind::NotTaken:
            return "#FF0000";
        case EdgeKind::Jump:
        case EdgeKind::Folded:
            return "#0000FF";
        case EdgeKind::Fallthrough:
            break;
    }
    return "#000000";
}

// Always built from the 64-bit text, so a block's node name is the same whatever the image's mode;
// the quotes make it a DOT quoted ID.
std::string NodeName(uint64_t address) { return "\"b" + AddressText(address, 64) + "\""; }

}  // namespace

ShownRow MakeShownRow(const ImageFacts& facts, uint64_t address, const std::vector<uint64_t>& followed) {
    ShownRow shown;
    Instruction in;
    InstructionRecord record{};
    // An address that no longer decodes still yields a row, with only its address and the hidden
    // jumps before it, no text and no string.
    if (!facts.Decode(address, in, record)) {
        shown.Row.Address = address;
        shown.Row.Followed = followed;
        return shown;
    }
    // The step points into in's bytes, so MakeRow has to run while in is still in scope.
    const WalkStep step{address, in.Bytes.data(), in.Length, record, followed};
    shown.Row = MakeRow(facts.Image(), step);
    shown.String = StringTakenBy(facts, in, record);
    return shown;
}

std::vector<ShownRow> BlockRows(const ImageFacts& facts, const CfgBlock& block) {
    std::vector<ShownRow> rows;
    rows.reserve(block.Rows.size());
    for (const CfgRow& row : block.Rows) rows.push_back(MakeShownRow(facts, row.Address, row.Followed));
    return rows;
}

std::string ShownRowJson(const ShownRow& row, uint32_t mode) {
    std::string json = RowJson(row.Row, mode);
    // RowJson's object is taken to end with its closing brace: the field goes just before it, so
    // {..., "text": ...} becomes {..., "text": ..., "string": "..."}.
    if (row.String) json.insert(json.size() - 1, ", \"string\": " + JsonString(*row.String));
    return json;
}

// Writes only start, blocks, folded and status; calls, tables and the other lists of the graph are
// left out. Each block's rows are decoded again as they are written.
std::string CfgJson(const ImageFacts& facts, const Cfg& cfg) {
    const uint32_t mode = facts.Image().Mode;
    std::string out = "{\"start\": " + Quoted(cfg.Start, mode) + ", \"blocks\": [";
    for (size_t b = 0; b < cfg.Blocks.size(); ++b) {
        const CfgBlock& block = cfg.Blocks[b];
        out +=
            (b ? ", " : "") + std::string("{\"address\": ") + Quoted(block.Address, mode) + ", \"rows\": [";
        const std::vector<ShownRow> rows = BlockRows(facts, block);
        for (size_t r = 0; r < rows.size(); ++r) out += (r ? ", " : "") + ShownRowJson(rows[r], mode);
        out += "], \"successors\": [";
        for (size_t s = 0; s < block.Successors.size(); ++s) {
            out += (s ? ", " : "") + std::string("{\"address\": ") +
                   Quoted(block.Successors[s].Address, mode) + ", \"kind\": \"" +
                   EdgeKindName(block.Successors[s].Kind) + "\"}";
        }
        out += "]}";
    }
    out += "], \"folded\": [";
    for (size_t f = 0; f < cfg.Folded.size(); ++f) {
        out += (f ? ", " : "") + std::string("{\"address\": ") + Quoted(cfg.Folded[f].Address, mode) +
               ", \"reason\": " + JsonString(cfg.Folded[f].Reason) + "}";
    }
    return out + "], \"status\": " + JsonString(cfg.Status) + "}";
}

std::string CfgDot(const ImageFacts& facts, const Cfg& cfg) {
    const uint32_t mode = facts.Image().Mode;
    // The graph's title is the function's address and its status, quoted by JsonString.
    std::string out =
        "digraph cfg {\n"
        "  graph [fontname=\"Courier\", label=" +
        JsonString("function " + AddressText(cfg.Start, mode) + ": " + cfg.Status) +
        ", labelloc=t];\n"
        "  node [shape=plaintext, fontname=\"Courier\", fontsize=10];\n"
        "  edge [penwidth=1.5];\n";
    // Successor addresses that start no block of this graph, each kept once, so each gets a single
    // dashed box.
    std::vector<uint64_t> outside;
    for (const CfgBlock& block : cfg.Blocks) {
        out += "  " + NodeName(block.Address) +
               " [label=<<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"1\">";
        for (const ShownRow& shown : BlockRows(facts, block)) {
            const WalkRow& row = shown.Row;
            // One line per row: the address, two blanks and the text, then the reference and the
            // quoted string after " ; ". The whole line is escaped at once.
            std::string text = AddressText(row.Address, mode) + "  " + row.Text;
            if (!row.Ref.empty()) text += " ; " + row.Ref;
            if (shown.String) text += " ; \"" + *shown.String + "\"";
            out += "<TR><TD ALIGN=\"LEFT\" BGCOLOR=\"" + ColourText(row.BackColour) + "\"><FONT COLOR=\"" +
                   ColourText(row.TextColour) + "\">" + Html(text) + "</FONT></TD></TR>";
        }
        out += "</TABLE>>];\n";
    }
    // Edges are written after every node. Each successor is checked against every block by a
    // linear search, so the cost grows with blocks times edges.
    for (const CfgBlock& block : cfg.Blocks) {
        for (const CfgSuccessor& s : block.Successors) {
            bool inside = false;
            for (const CfgBlock& other : cfg.Blocks) inside = inside || other.Address == s.Address;
            // An outside node is declared just before the first edge that reaches it, and never
            // again.
            if (!inside && std::find(outside.begin(), outside.end(), s.Address) == outside.end()) {
                outside.push_back(s.Address);
                out += "  " + NodeName(s.Address) + " [shape=box, style=dashed, label=\"" +
                       AddressText(s.Address, mode) + "\"];\n";
            }
            out += "  " + NodeName(block.Address) + " -> " + NodeName(s.Address) + " [color=\"" +
                   EdgeColour(s.Kind) + "\"" + (s.Kind == EdgeKind::Folded ? ", style=dashed" : "") + "];\n";
        }
    }
    return out + "}\n";
}

// An empty name is written as null, not as an empty string.
std::string FunctionJson(const FunctionInfo& f, uint32_t mode) {
    return "{\"address\": " + Quoted(f.Address, mode) +
           ", \"name\": " + (f.Name.empty() ? std::string("null") : JsonString(f.Name)) +
           ", \"blocks\": " + std::to_string(f.Blocks) +
           ", \"instructions\": " + std::to_string(f.Instructions) +
           ", \"calls\": " + AddressList(f.Calls, mode) + ", \"callers\": " + AddressList(f.Callers, mode) +
           "}";
}

}  // namespace vudu::analysis
