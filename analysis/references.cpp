/*
 * Works out what one decoded instruction refers to, and which string lies at an address it takes.
 * ReferencesOf combines three sources: the engine's direct branch target, the operand address
 * named in the engine's text, and addresses held in the instruction's own bytes. The operand's
 * access kind comes from ShapeOf and MemoryAccess, using the mnemonic and operand order. The held
 * addresses come from base relocations when the image has them, and otherwise from a push or mov
 * immediate. StringTakenBy passes the first taken address to StringAt, which tries ASCII and then
 * ASCII-range UTF-16, and escapes the result through Shown.
 */
#include "analysis/references.h"

#include <algorithm>
#include <string_view>

#include "analysis/instruction_bytes.h"
#include "walk/text_numbers.h"

namespace vudu::analysis {
namespace {

// The mnemonic of an engine text, and whether its first operand is the memory operand.
struct TextShape {
    std::string_view Mnemonic;
    bool MemoryFirst = false;
};

TextShape ShapeOf(std::string_view text) {
    TextShape shape;
    const size_t space = text.find(' ');
    // With no space, find gives npos and the whole text is the mnemonic.
    shape.Mnemonic = text.substr(0, space);
    // A segment word or a prefix stands before some mnemonics ("rep stosd", "fs lodsb").
    if (shape.Mnemonic == "rep" || shape.Mnemonic == "repe" || shape.Mnemonic == "repne" ||
        shape.Mnemonic == "lock") {
        const size_t next = text.find(' ', space + 1);
        // "rep stosd" gives substr(4, npos) = "stosd"; "lock add [x], 1" gives substr(5, 3) =
        // "add".
        shape.Mnemonic = text.substr(space + 1, next == std::string_view::npos ? next : next - space - 1);
    }
    const size_t open = text.find('[');
    const size_t comma = text.find(',');
    // "mov [rbx], eax" has '[' before the comma and counts as memory-first; "mov eax, [rbx]" does
    // not.
    shape.MemoryFirst = open != std::string_view::npos && (comma == std::string_view::npos || open < comma);
    return shape;
}

RefKind MemoryAccess(const TextShape& shape) {
    const std::string_view m = shape.Mnemonic;
    if (m == "lea") return RefKind::Address;
    if (m == "call") return RefKind::Call;
    if (m == "jmp") return RefKind::Jump;
    // A memory operand that is not first is a source. A first one is written, unless the mnemonic
    // is one that only reads its first operand.
    if (!shape.MemoryFirst) return RefKind::Read;
    static constexpr std::string_view readers[] = {
        "cmp",      "test",        "push",       "bt",         "comiss",     "comisd",  "ucomiss",
        "ucomisd",  "fld",         "fild",       "fcom",       "fcomp",      "ficom",   "ficomp",
        "prefetch", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2", "clflush", "lgdt",
        "lidt",     "fldcw",       "fldenv",     "frstor",     "fbld",       "cvtps2pd"};
    if (std::find(std::begin(readers), std::end(readers), m) != std::end(readers)) return RefKind::Read;
    return RefKind::Write;
}

void AddOnce(std::vector<Reference>& refs, uint64_t to, RefKind kind) {
    for (const Reference& r : refs)
        if (r.To == to && r.Kind == kind) return;
    refs.push_back(Reference{to, kind});
}

// An immediate that holds an address in an image without relocations: push imm32, mov r, imm.
std::optional<uint64_t> PlainImmediate(const Instruction& in, bool wide) {
    const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, wide);
    // A 66 prefix would shrink the immediate to two bytes, too short for an address.
    if (!op || op->TwoByte || op->OperandSize) return std::nullopt;
    const uint8_t code = op->Opcode;
    if (code == 0x68) return ReadUnsigned(in.Bytes, op->ModRmAt, 4);
    // B8+r carries an imm64 with REX.W and an imm32 otherwise; C7 in register form carries an
    // imm32 after the ModRM.
    if (code >= 0xB8 && code <= 0xBF) return ReadUnsigned(in.Bytes, op->ModRmAt, (op->Rex & 8) ? 8 : 4);
    if (code == 0xC7) {
        const std::optional<ModRm> rm = ReadModRm(in.Bytes, *op, wide);
        if (rm && rm->Mod == 3) return ReadUnsigned(in.Bytes, rm->End, 4);
    }
    return std::nullopt;
}

// The address an instruction takes without reading there: lea's operand, or an immediate address.
std::optional<uint64_t> AddressTaken(const ImageFacts& facts, const Instruction& in,
                                     const InstructionRecord& record) {
    for (const Reference& r : ReferencesOf(facts, in, record))
        if (r.Kind == RefKind::Address) return r.To;
    return std::nullopt;
}

std::string Shown(const std::string& text, bool cut) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    // Escaping happens after the cut, so the result can be longer than ShownStringLength
    // characters.
    return cut ? out + "..." : out;
}

bool Printable(uint32_t c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

const char* RefKindName(RefKind kind) {
    switch (kind) {
        case RefKind::Call:
            return "call";
        case RefKind::Jump:
            return "jump";
        case RefKind::Branch:
            return "branch";
        case RefKind::Read:
            return "read";
        case RefKind::Write:
            return "write";
        case RefKind::Address:
            return "address";
    }
    return "";
}

std::vector<Reference> ReferencesOf(const ImageFacts& facts, const Instruction& in,
                                    const InstructionRecord& record) {
    std::vector<Reference> refs;
    // An instruction that failed to decode or decoded as undefined refers to nothing.
    if (in.Result <= 0) return refs;
    // BranchTarget 0 means no direct target; other branch kinds add nothing here.
    if (in.BranchTarget != 0) {
        if (in.BranchKind == VUDU_BRANCH_CALL) AddOnce(refs, in.BranchTarget, RefKind::Call);
        if (in.BranchKind == VUDU_BRANCH_JUMP) AddOnce(refs, in.BranchTarget, RefKind::Jump);
        if (in.BranchKind == VUDU_BRANCH_CONDITIONAL) AddOnce(refs, in.BranchTarget, RefKind::Branch);
    }
    const TextShape shape = ShapeOf(record.Text);
    // The engine's text names an absolute or RIP-relative operand's address outright; nothing else in
    // the record does.
    const std::optional<uint64_t> operand = AbsoluteOperand(record.Text);
    if (operand) AddOnce(refs, *operand, MemoryAccess(shape));
    const uint32_t width = facts.Wide() ? 8 : 4;
    if (facts.Relocations().Present) {
        // Each relocated place inside the instruction holds an address: its displacement (the operand
        // above) or an immediate.
        uint64_t from = in.Address;
        // Each found relocation moves from past its place, so every place inside the instruction
        // is visited once.
        while (from < in.Address + in.Length) {
            const std::optional<uint32_t> rva =
                facts.RelocationIn(from, static_cast<uint32_t>(in.Address + in.Length - from));
            if (!rva) break;
            const uint64_t at = facts.Image().ImageBase + *rva;
            if (const std::optional<uint64_t> value = facts.ReadValue(at, width)) {
                // In 32-bit images only the low four bytes are the address.
                const uint64_t v = facts.Wide() ? *value : *value & 0xFFFFFFFFu;
                // An address already listed as the operand, with its access kind, is not listed
                // again as Address.
                if (!operand || v != *operand) AddOnce(refs, v, RefKind::Address);
            }
            from = at + 1;
        }
    } else if (const std::optional<uint64_t> immediate = PlainImmediate(in, facts.Wide())) {
        // Without relocations, only an immediate that maps into the image counts, so small
        // constants are not taken for addresses.
        if (facts.IsMapped(*immediate) && (!operand || *immediate != *operand))
            AddOnce(refs, *immediate, RefKind::Address);
    }
    return refs;
}

std::optional<std::string> StringAt(const ImageFacts& facts, uint64_t address) {
    const uint8_t* p = MapAddress(facts.Image(), address);
    if (!p) return std::nullopt;
    // room is the number of bytes left in the file buffer from p.
    const size_t room = static_cast<size_t>(facts.Image().FileEnd - p);
    std::string text;
    // ASCII
    size_t n = 0;
    while (n < room && n <= MaxStringLength && p[n] != 0 && Printable(p[n])) ++n;
    // A terminated run needs MinStringLength characters: "abc" followed by a zero gives n = 3 and
    // is refused. A 90-character string shows 80 characters and then "...".
    if (n < room && p[n] == 0 && n >= MinStringLength) {
        text.assign(reinterpret_cast<const char*>(p), std::min<size_t>(n, ShownStringLength));
        return Shown(text, n > ShownStringLength);
    }
    // A run that reaches 257 characters is shown cut, without looking for its terminator.
    if (n > MaxStringLength && n >= MinStringLength) {
        text.assign(reinterpret_cast<const char*>(p), ShownStringLength);
        return Shown(text, true);
    }
    // UTF-16, little-endian, characters of the ASCII range only.
    size_t k = 0;
    while (2 * k + 1 < room && k <= MaxStringLength && p[2 * k + 1] == 0 && p[2 * k] != 0 &&
           Printable(p[2 * k])) {
        if (k < ShownStringLength) text += static_cast<char>(p[2 * k]);
        ++k;
    }
    const bool ended = 2 * k + 1 < room && p[2 * k] == 0 && p[2 * k + 1] == 0;
    // "ABCD" stored as 41 00 42 00 43 00 44 00 00 00 gives k = 4 and ended, so it is shown as
    // ABCD.
    if (k >= MinStringLength && (ended || k > MaxStringLength)) return Shown(text, k > ShownStringLength);
    return std::nullopt;
}

std::optional<std::string> StringTakenBy(const ImageFacts& facts, const Instruction& in,
                                         const InstructionRecord& record) {
    const std::optional<uint64_t> address = AddressTaken(facts, in, record);
    if (!address) return std::nullopt;
    return StringAt(facts, *address);
}

}  // namespace vudu::analysis
