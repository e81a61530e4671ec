// The enumerations are made at import from the engine's own names (VuduRegisterName, ...) and from
// the JSON's (walk/instruction_detail.h), so that a member's name is the JSON's text in upper case
// and no list of names is kept twice.
#include "python/detail_bindings.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "walk/instruction_detail.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace vudu_python {
namespace {

// A JSON name as a Python identifier: "sse4.1" is SSE4_1, "rn_sae" RN_SAE, "" NONE. The one name that
// starts with a digit, 3dnow, is AMD's and reads AMD3DNOW.
std::string MemberName(const char* name) {
    // The empty name, which MembersOf keeps for value 0, becomes NONE.
    if (!*name) return "NONE";
    std::string out = std::isdigit(static_cast<unsigned char>(*name)) ? "AMD" : "";
    // Letters are upper-cased and digits kept. Every other character becomes one underscore, so
    // two dots in a row give two underscores.
    for (const char* c = name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<char>(std::toupper(*c)) : '_';
    return out;
}

struct Member {
    std::string Name;
    uint32_t Value;
};

// An IntEnum or IntFlag class, its single members looked up by value without a Python call.
class EnumType {
  public:
    // base is the enum module's class to derive from, "IntEnum" or "IntFlag"; the class is built
    // through the enum module's functional API from (name, value) pairs.
    void Make(py::module_& m, const char* base, const char* name, const std::vector<Member>& members,
              const char* doc) {
        py::list pairs;
        for (const Member& member : members) pairs.append(py::make_tuple(member.Name, member.Value));
        // Setting module and qualname makes the class report itself as vudu's, so its repr and
        // pickling look for it there.
        cls_ = py::module_::import("enum").attr(base)(name, pairs, "module"_a = "vudu", "qualname"_a = name);
        cls_.attr("__doc__") = doc;
        for (const Member& member : members) {
            // Values of 1024 and above are not cached, which keeps the table small. Of still
            // builds such values by calling the class, while OfOrInt returns them as plain ints.
            if (member.Value >= 1024) continue;  // flags above the table are made on demand
            if (byValue_.size() <= member.Value) byValue_.resize(member.Value + 1);
            // Each cached member is made once here by calling the class. Slots for values that no
            // member has stay null, which Of and OfOrInt test.
            byValue_[member.Value] = cls_(member.Value);
        }
        // The class is also published as a module attribute under the same name.
        m.attr(name) = cls_;
    }

    // The member of that value; for a flag type, the combination of its members.
    py::object Of(uint32_t value) const {
        // A cached member is returned without calling Python. Otherwise calling the class gives,
        // for an IntFlag, the combination of its set bits (Access READ|CONDITIONAL_WRITE). For an
        // IntEnum, a value with no member makes Python raise ValueError.
        if (value < byValue_.size() && byValue_[value]) return byValue_[value];
        return cls_(value);
    }

    // The member of that value, or a plain int for a value the engine never gives.
    py::object OfOrInt(uint32_t value) const {
        // Unlike Of, no class call is made for an uncached value. So nothing is raised for a value
        // outside the enumeration, and a member of 1024 or more also comes back as an int.
        if (value < byValue_.size() && byValue_[value]) return byValue_[value];
        return py::int_(value);
    }

  private:
    py::object cls_;
    // Indexed by value; an empty object marks a value below 1024 that has no member.
    std::vector<py::object> byValue_;
};

// Made once at import and kept for the process's life, as the module's other enumerations.
struct Enums {
    // One EnumType per enumeration the module exposes; every getter below reaches them through
    // E().
    EnumType Register, OperandType, Access, Flag, Prefix, Category, IsaSet, Encoding, DetailKind, Rounding;
};
Enums& E() {
    // Allocated once and never freed, so the Python objects it holds are never released by a
    // static destructor at process exit.
    static auto* enums = new Enums;
    return *enums;
}

// Builds members from one of the JSON's name tables, each name turned into a Python identifier by
// MemberName.
std::vector<Member> MembersOf(std::span<const vudu::DetailName> table) {
    std::vector<Member> members;
    for (const vudu::DetailName& name : table) members.push_back({MemberName(name.Name), name.Value});
    return members;
}

// The members named by one of the engine's name functions, from 0 to end - 1.
std::vector<Member> MembersOf(const char* (*nameOf)(int32_t), int32_t end) {
    std::vector<Member> members;
    // Value 0 is always kept, named NONE when it has no name. Any other value with an empty name
    // is a gap and gets no member.
    for (int32_t value = 0; value < end; ++value)
        if (value == 0 || *nameOf(value))
            members.push_back({MemberName(nameOf(value)), static_cast<uint32_t>(value)});
    return members;
}

// These structs hold a copy of one operand or one memory address for Python; their properties read
// the C structs' fields.
struct Operand {
    VuduOperand Op;
};

struct Memory {
    VuduMemory M;
};

// Imports json on each call (Python caches the module) and parses the text into dicts and lists.
py::object JsonLoads(const std::string& text) { return py::module_::import("json").attr("loads")(text); }

// Whether a memory operand names its address outright: RIP-relative, or a displacement alone.
bool HasAbsolute(const VuduMemory& m) { return m.RipRelative || (!m.Base && !m.Index); }

// Takes at most capacity operands, even if count says more.
py::list Operands(const VuduOperand* operands, unsigned count, unsigned capacity) {
    py::list out;
    for (unsigned i = 0; i < count && i < capacity; ++i) out.append(py::cast(Operand{operands[i]}));
    return out;
}

py::list Registers(const uint64_t* set) {
    py::list out;
    // Starts at 1, so register 0 (NONE) never appears. A set register that has no member comes
    // back as an int.
    for (int32_t reg = 1; reg < VUDU_REG_COUNT; ++reg)
        if (VuduRegisterInSet(set, reg)) out.append(E().Register.OfOrInt(static_cast<uint32_t>(reg)));
    return out;
}

// Compares whole words, ignoring ASCII case; words of different lengths never match.
bool SameWordIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// These are words a disassembly text may put before the mnemonic: lock and repeat prefixes, bnd,
// notrack, the lock-elision hints and segment overrides.
bool IsPrefixWord(std::string_view word) {
    for (const char* prefix : {"lock", "rep", "repe", "repz", "repne", "repnz", "bnd", "notrack", "xacquire",
                               "xrelease", "cs", "ds", "es", "fs", "gs", "ss"})
        if (SameWordIgnoringCase(word, prefix)) return true;
    return false;
}

// Splits on spaces only, and runs of spaces give no empty words. Each word is a view into text, so
// text must outlive the result.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Capstone's op_str: the text after its prefixes and mnemonic. The mnemonic is the detail's where the
// text spells it so ("call far" is two words); else the first word after the prefixes (a classic text
// may spell the mnemonic its own way: je where the detail says jz).
std::string OpStr(std::string_view text, const char* mnemonic) {
    const std::vector<std::string_view> words = Words(text);
    const std::vector<std::string_view> name = Words(mnemonic);
    auto spelledAt = [&](size_t at) {
        if (name.empty() || at + name.size() > words.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (!SameWordIgnoringCase(words[at + i], name[i])) return false;
        return true;
    };
    size_t at = 0;
    while (at < words.size() && IsPrefixWord(words[at]) && !spelledAt(at)) ++at;
    // Example: "rep movsb byte ptr [rdi], byte ptr [rsi]" with mnemonic movsb stops at 1, finds it
    // spelled there and starts at 2. "je 0x401000" with mnemonic jz stops at 0, does not find it
    // spelled, and starts at 1, giving "0x401000".
    const size_t after = at + (spelledAt(at) ? name.size() : 1);
    // With no words after the mnemonic, as in a bare ret, the result is the empty string.
    if (after >= words.size()) return "";
    // Slicing text at the first operand word's own place keeps the operands' spacing and commas as
    // written; trailing spaces are then cut.
    std::string_view rest = text.substr(static_cast<size_t>(words[after].data() - text.data()));
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    return std::string(rest);
}

// Installs a read-only Python property, built from a C++ getter, on any class handle; it has no
// setter or deleter, only its docstring.
template <class Get>
void Property(py::handle cls, const char* name, Get get, const char* doc) {
    const py::object property = py::module_::import("builtins").attr("property");
    py::setattr(cls, name, property(py::cpp_function(std::move(get)), py::none(), py::none(), doc));
}

}  // namespace

// Decodes on the first call and caches the result; later calls ignore their arguments and return
// that first detail.
const VuduDetail& LazyDetail::Get(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode,
                                  vudu::InstructionSet isa, int32_t branchKind) const {
    if (!detail_)
        detail_ =
            std::make_shared<const VuduDetail>(vudu::DecodeDetail(bytes, address, mode, isa, branchKind));
    return *detail_;
}

// Must run before any getter from AddDetailAttributes is called, since those getters read the
// enumerations made here.
void RegisterDetailTypes(py::module_& m) {
    Enums& e = E();
    e.Register.Make(
        m, "IntEnum", "Register", MembersOf(VuduRegisterName, VUDU_REG_COUNT),
        "A register, named as the texts name it: RAX to R15B, the segment registers, RIP, FLAGS (the "
        "flags register at any width), the x87, MMX, mask, bound, tile and vector registers, control "
        "and debug registers, and system registers such as MXCSR, XCR0 and MSR (the model-specific "
        "register ecx names). NONE where an operand has none (a memory operand without a base).");
    e.OperandType.Make(
        m, "IntEnum", "OperandType", MembersOf(vudu::OperandKindNames()),
        "What an operand is: REG, MEM, IMM, REL (a branch's relative target, Operand.imm the "
        "address it goes to) or FAR (a far pointer: Operand.selector and Operand.imm, its offset).");
    // Access, Flag and Prefix are IntFlag, so combined bits come back through Of as one flag
    // value; the other enumerations are IntEnum.
    e.Access.Make(
        m, "IntFlag", "Access", MembersOf(vudu::AccessBitNames()),
        "How an instruction uses an operand: READ, WRITE, READ_WRITE, and CONDITIONAL_READ or "
        "CONDITIONAL_WRITE for a use under a condition (a mask, a repeat count, cmovcc, cmpxchg); bits "
        "that combine (READ|CONDITIONAL_WRITE).");
    e.Flag.Make(
        m, "IntFlag", "Flag", MembersOf(vudu::FlagNames()),
        "Flags of the flags register, as bits at their places in it: CF, PF, AF, ZF, SF, TF, IF, DF, OF. "
        "Instruction.flags_tested and the other flags_ attributes combine them.");
    e.Prefix.Make(m, "IntFlag", "Prefix", MembersOf(vudu::PrefixNames()),
                  "The prefixes that took effect on an instruction (a mandatory prefix, or a segment the "
                  "processor ignores, is not among them); SEGMENT with Instruction.segment naming it.");
    e.Category.Make(m, "IntEnum", "Category", MembersOf(VuduCategoryName, VUDU_CATEGORY_COUNT),
                    "What kind of instruction it is: DATA_TRANSFER, ARITHMETIC, LOGIC, SHIFT, BIT, COMPARE, "
                    "JUMP, CONDITIONAL_JUMP, CALL, RETURN, STACK, STRING, SYSTEM, X87, SSE, AVX, AVX512, ... "
                    "(AMD3DNOW is 3DNow!).");
    e.IsaSet.Make(
        m, "IntEnum", "IsaSet", MembersOf(VuduIsaSetName, VUDU_ISA_COUNT),
        "The extension that brought an instruction, as the processor's CPUID reports it: BASE, CMOV, "
        "X87, MMX, SSE to SSE4_2, AVX, AVX2, FMA, BMI1, BMI2, AVX512, ... (AMD3DNOW is 3DNow!).");
    e.Encoding.Make(m, "IntEnum", "Encoding", MembersOf(vudu::EncodingNames()),
                    "How an instruction is encoded: LEGACY, AMD3DNOW (3DNow!), VEX, EVEX or XOP.");
    e.DetailKind.Make(
        m, "IntEnum", "DetailKind", MembersOf(vudu::DetailKindNames()),
        "What the bytes were, for the detail: INSTRUCTION (every detail attribute filled), "
        "UNDEFINED (bytes that are no instruction), LONE_REPEAT and INVALID_IN_64 (the classic "
        "instruction set's), TEXT_ONLY (classic: decoded, but not as the modern tables take the "
        "bytes; the mnemonic and branch outputs alone); all but INSTRUCTION have no operands.");
    e.Rounding.Make(m, "IntEnum", "Rounding", MembersOf(vudu::RoundingNames()),
                    "An EVEX instruction's static rounding: RN_SAE, RD_SAE, RU_SAE, RZ_SAE, or SAE alone "
                    "(exceptions suppressed); NONE.");

    // Register numbers in Memory go through Register.OfOrInt, so a number without a member reads
    // as a plain int.
    py::class_<Memory>(
        m, "Memory", "A memory operand's address: segment:[base + index*scale + disp], as Capstone's op.mem.")
        .def_property_readonly(
            "segment", [](const Memory& x) { return E().Register.OfOrInt(x.M.Segment); },
            "The segment register the access goes through.")
        .def_property_readonly(
            "base", [](const Memory& x) { return E().Register.OfOrInt(x.M.Base); },
            "The base register, Register.RIP for a RIP-relative operand; Register.NONE without one.")
        .def_property_readonly(
            "index", [](const Memory& x) { return E().Register.OfOrInt(x.M.Index); },
            "The index register (a vector register for gathers and scatters); Register.NONE without one.")
        .def_property_readonly(
            "scale", [](const Memory& x) { return x.M.Scale; }, "1, 2, 4 or 8.")
        .def_property_readonly(
            "disp", [](const Memory& x) { return x.M.Displacement; },
            "The displacement as the processor adds it, signed (an EVEX disp8 already scaled).")
        .def_property_readonly(
            "disp_size", [](const Memory& x) { return x.M.DisplacementBytes; },
            "The displacement's width in bytes as encoded: 0, 1, 2 or 4 (8 for a 64-bit moffs).")
        .def_property_readonly(
            "address_size", [](const Memory& x) { return x.M.AddressBits; },
            "16, 32 or 64: the address's width.")
        .def_property_readonly(
            "rip_relative", [](const Memory& x) { return x.M.RipRelative != 0; },
            "Whether it is RIP-relative.")
        .def_property_readonly(
            "absolute",
            [](const Memory& x) {
                // absolute is given only when HasAbsolute holds; an operand with a base or index
                // register reads None.
                return HasAbsolute(x.M) ? py::object(py::int_(x.M.Absolute)) : py::object(py::none());
            },
            "The address itself where the operand names it: RIP-relative, or a displacement alone; else "
            "None.")
        .def_property_readonly(
            "broadcast", [](const Memory& x) { return x.M.BroadcastCount; },
            "EVEX {1toN}: N, the elements one read is broadcast to; 0 without a broadcast.")
        .def("__repr__", [](const Memory& x) { return "<Memory " + vudu::MemoryText(x.M) + ">"; });

    // Operand's accessors check Kind, so reg, mem, imm and selector each give NONE or None for an
    // operand of another kind.
    py::class_<Operand>(
        m, "Operand",
        "One operand of an instruction, as Capstone's: type, size, access, and reg, mem or imm "
        "by its type.")
        .def_property_readonly(
            "type", [](const Operand& o) { return E().OperandType.OfOrInt(o.Op.Kind); }, "Its OperandType.")
        .def_property_readonly(
            "size", [](const Operand& o) { return o.Op.SizeBits; },
            "Its width in bits, as the JSON's size (Capstone's op.size counts bytes); 0 where it has none "
            "(lea's address).")
        .def_property_readonly(
            "access", [](const Operand& o) { return E().Access.Of(o.Op.Access); },
            "How it is used: an Access.")
        .def_property_readonly(
            "reg",
            [](const Operand& o) {
                // Non-register operands pass 0, which Register maps to its NONE member.
                return E().Register.OfOrInt(o.Op.Kind == VUDU_OPERAND_REGISTER ? o.Op.Register : 0);
            },
            "The Register of a register operand; Register.NONE for others.")
        .def_property_readonly(
            "mem",
            [](const Operand& o) {
                // The Memory wraps a copy of the operand's memory struct as a new Python object.
                return o.Op.Kind == VUDU_OPERAND_MEMORY ? py::cast(Memory{o.Op.Memory})
                                                        : py::object(py::none());
            },
            "The Memory of a memory operand; None for others.")
        .def_property_readonly(
            "imm",
            [](const Operand& o) -> py::object {
                switch (o.Op.Kind) {
                    case VUDU_OPERAND_IMMEDIATE:
                        // An immediate is read as signed 64-bit, so 0xFFFFFFFFFFFFFFFF shows as
                        // -1; relative targets and far offsets stay unsigned.
                        return py::int_(static_cast<int64_t>(o.Op.ImmediateExtended));
                    case VUDU_OPERAND_RELATIVE:
                    case VUDU_OPERAND_FAR_POINTER:
                        return py::int_(o.Op.ImmediateExtended);
                    default:
                        return py::none();
                }
            },
            "An immediate's value as the instruction uses it (sign-extended, signed); a relative branch's "
            "target address; a far pointer's offset; None for register and memory operands.")
        .def_property_readonly(
            "imm_encoded", [](const Operand& o) { return o.Op.ImmediateEncoded; },
            "An immediate's, relative displacement's or far offset's bytes as read, zero-extended.")
        .def_property_readonly(
            "imm_size", [](const Operand& o) { return o.Op.ImmediateBytes; },
            "The width in bytes of what imm_encoded was read from; 0 for register and memory operands.")
        .def_property_readonly(
            "selector",
            [](const Operand& o) {
                return o.Op.Kind == VUDU_OPERAND_FAR_POINTER ? py::object(py::int_(o.Op.Selector))
                                                             : py::object(py::none());
            },
            "A far pointer's selector; None for other operands.")
        .def(
            "as_dict", [](const Operand& o) { return JsonLoads(vudu::OperandJson(o.Op)); },
            "The object `vudu decode --detail --json` prints for it.")
        .def("__repr__", [](const Operand& o) { return "<Operand " + vudu::OperandText(o.Op) + ">"; });
}

// Adds the detail attributes to a class the module defines. detailOf gives an instance's detail
// and textOf its disassembly text, and both are called afresh on every attribute read.
void AddDetailAttributes(py::handle cls, DetailOf detailOf, TextOf textOf) {
    // Builds a getter for one flag-set field of VuduDetail, chosen by pointer to member, so the
    // five flags_ properties share one body.
    auto flags = [detailOf](uint32_t VuduDetail::*field) {
        return [detailOf, field](py::handle self) { return E().Flag.Of(detailOf(self).*field); };
    };
    Property(
        cls, "detail_kind",
        [detailOf](py::handle self) { return E().DetailKind.OfOrInt(detailOf(self).Kind); },
        "What the bytes were: DetailKind.INSTRUCTION, or bytes with no operands (UNDEFINED, ...).");
    Property(
        cls, "mnemonic", [detailOf](py::handle self) { return std::string(detailOf(self).Mnemonic); },
        "The mnemonic without prefixes, the same in both instruction sets ('' for bytes that are no "
        "instruction); the text may spell a classic one its own way (je for jz).");
    Property(
        cls, "mnemonic_id", [detailOf](py::handle self) { return detailOf(self).MnemonicId; },
        "The mnemonic's number, stable across versions; 0 for none.");
    // op_str needs both the text and the detail's mnemonic, because OpStr finds where the mnemonic
    // ends in the text.
    Property(
        cls, "op_str",
        [detailOf, textOf](py::handle self) { return OpStr(textOf(self), detailOf(self).Mnemonic); },
        "The text's operands: what follows its prefixes and mnemonic, as Capstone's op_str.");
    Property(
        cls, "operands",
        [detailOf](py::handle self) {
            const VuduDetail& d = detailOf(self);
            // Named operands and implicit ones have separate capacities, each bounding how many
            // are read.
            return Operands(d.Operands, d.OperandCount, VUDU_DETAIL_MAX_OPERANDS);
        },
        "The operands the text names, in its order: a list of Operand.");
    Property(
        cls, "implicit_operands",
        [detailOf](py::handle self) {
            const VuduDetail& d = detailOf(self);
            return Operands(d.Implicit, d.ImplicitCount, VUDU_DETAIL_MAX_IMPLICIT);
        },
        "The operands it uses without naming them (push's stack pointer and stack memory, cpuid's eax to "
        "edx, a string instruction's rsi, rdi and rcx, ...): a list of Operand.");
    // Registers come from the detail's register bit sets, one list entry per set bit above 0.
    Property(
        cls, "regs_read", [detailOf](py::handle self) { return Registers(detailOf(self).RegistersRead); },
        "Every Register it reads, named or not, address registers included; Register.FLAGS when it reads a "
        "flag.");
    Property(
        cls, "regs_written",
        [detailOf](py::handle self) { return Registers(detailOf(self).RegistersWritten); },
        "Every Register it writes, named or not; Register.FLAGS when it writes a flag.");
    // The flags_ properties go through Flag.Of, so several flags come back combined as one IntFlag
    // value.
    Property(cls, "flags_tested", flags(&VuduDetail::FlagsTested), "The Flags it reads.");
    Property(cls, "flags_modified", flags(&VuduDetail::FlagsModified),
             "The Flags it sets or clears by its result.");
    Property(cls, "flags_set", flags(&VuduDetail::FlagsSet1), "The Flags it sets to 1 whatever its result.");
    Property(cls, "flags_cleared", flags(&VuduDetail::FlagsSet0),
             "The Flags it clears to 0 whatever its result.");
    Property(cls, "flags_undefined", flags(&VuduDetail::FlagsUndefined), "The Flags it leaves undefined.");
    Property(
        cls, "category",
        [detailOf](py::handle self) { return E().Category.OfOrInt(detailOf(self).Category); },
        "Its Category.");
    Property(
        cls, "isa_set", [detailOf](py::handle self) { return E().IsaSet.OfOrInt(detailOf(self).IsaSet); },
        "The IsaSet, the extension that brought it.");
    Property(
        cls, "encoding",
        [detailOf](py::handle self) { return E().Encoding.OfOrInt(detailOf(self).Encoding); },
        "Its Encoding.");
    // prefixes uses Of, so several prefix bits combine into one Prefix value; unlike OfOrInt, it
    // never returns a plain int.
    Property(
        cls, "prefixes", [detailOf](py::handle self) { return E().Prefix.Of(detailOf(self).Prefixes); },
        "The Prefix bits that took effect.");
    Property(
        cls, "segment",
        [detailOf](py::handle self) {
            const VuduDetail& d = detailOf(self);
            // The Segment field is shown only when the SEGMENT prefix bit is set; otherwise 0
            // gives Register.NONE.
            return E().Register.OfOrInt((d.Prefixes & VUDU_PREFIX_SEGMENT) ? d.Segment : 0);
        },
        "The segment override that took effect, a Register; Register.NONE without one.");
    Property(
        cls, "operand_size", [detailOf](py::handle self) { return detailOf(self).OperandBits; },
        "The effective operand size in bits: 16, 32 or 64 (0 for bytes that are no instruction).");
    Property(
        cls, "address_size", [detailOf](py::handle self) { return detailOf(self).AddressBits; },
        "The effective address size in bits: 16, 32 or 64 (0 for bytes that are no instruction).");
    Property(
        cls, "vector_size", [detailOf](py::handle self) { return detailOf(self).VectorBits; },
        "VEX, EVEX and XOP: the vector length in bits, 128, 256 or 512; else 0.");
    Property(
        cls, "mask",
        [detailOf](py::handle self) { return E().Register.OfOrInt(detailOf(self).MaskRegister); },
        "EVEX: the mask Register, K1 to K7; Register.NONE without one.");
    Property(
        cls, "zeroing", [detailOf](py::handle self) { return detailOf(self).Zeroing != 0; },
        "EVEX: whether masked-off elements are zeroed ({z}) rather than kept.");
    Property(
        cls, "rounding",
        [detailOf](py::handle self) { return E().Rounding.OfOrInt(detailOf(self).Rounding); },
        "EVEX: its Rounding; Rounding.NONE without one.");
}

}  // namespace vudu_python
