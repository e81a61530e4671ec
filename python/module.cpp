// The vudu Python module: the engine's decoders and the walk, for scripts. Values are Python's own
// (addresses as ints, bytes as bytes, branch kinds and conditions as IntEnums, None for what is not
// there), and every object has as_dict(), the JSON object the command line prints for it, so a
// script's results compare with `vudu decode --json`, `vudu walk --json` and `vudu info --json`
// field for field. Bad arguments raise ValueError or TypeError with the command line's words.
//
// Threads: walks run with the GIL released, and so does the rendering of their JSON; the Python
// objects of the rows are made only when a script asks for them, so two threads walking at once
// spend little time waiting for each other.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Disasm.h"
#include "pe/image_info.h"
#include "pe/image_loader.h"
#include "pe/pe_symbols.h"
#include "walk/address_text.h"
#include "walk/arguments.h"
#include "walk/decode_at.h"
#include "walk/decode_stream.h"
#include "walk/image_json.h"
#include "walk/instruction_detail.h"
#include "walk/walk.h"
#include "walk/walk_rows.h"
#include "python/analysis_bindings.h"
#include "python/detail_bindings.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// A list form of a walk holds every row: about 0.7 KB each with its JSON text (measured: some 260 bytes
// the walk's own row with its bytes and texts, 150 its Row object and list slot, 250 and more its share
// of rows_json). A million rows is some 700 MB, as much as a list should take of an analyst's machine;
// a walk asked for more is refused before it starts, and iter_walk() streams any number of rows in
// constant memory.
constexpr uint64_t MaxListRows = 1000000;

// Rows a streaming walk takes from the walker at a time, with the GIL released.
constexpr uint64_t StreamChunk = 256;

// ---------------------------------------------------------------------------------------------
// Enumerations: IntEnum classes made at import from the engine's values, their members looked up
// by value without a Python call.

struct EnumMember {
    // The member's Python name, which the IntEnum shows in reprs and accepts as BranchKind.NAME,
    // and the engine's number for it, which IntEnumType::Of maps back to the member.
    const char* Name;
    int Value;
};

// Listed in the order the IntEnum will list its members; each value is the engine's own constant,
// so a BranchKind member compares equal to the number the engine reports.
constexpr EnumMember BranchKinds[] = {{"NONE", VUDU_BRANCH_NONE},
                                      {"JUMP", VUDU_BRANCH_JUMP},
                                      {"CONDITIONAL", VUDU_BRANCH_CONDITIONAL},
                                      {"CALL", VUDU_BRANCH_CALL},
                                      {"RETURN", VUDU_BRANCH_RETURN},
                                      {"UNDEFINED", VUDU_BRANCH_UNDEFINED},
                                      {"LONE_REPEAT", VUDU_BRANCH_LONE_REPEAT},
                                      {"INVALID_IN_64", VUDU_BRANCH_INVALID_IN_64}};

// A negative condition is the negation of its positive one: jne reports -EQUAL.
constexpr EnumMember Conditions[] = {{"NONE", VUDU_CONDITION_NONE},
                                     {"OVERFLOW", VUDU_CONDITION_OVERFLOW},
                                     {"CARRY", VUDU_CONDITION_CARRY},
                                     {"EQUAL", VUDU_CONDITION_EQUAL},
                                     {"ABOVE", VUDU_CONDITION_ABOVE},
                                     {"SIGN", VUDU_CONDITION_SIGN},
                                     {"PARITY", VUDU_CONDITION_PARITY},
                                     {"LESS", VUDU_CONDITION_LESS},
                                     {"GREATER", VUDU_CONDITION_GREATER},
                                     {"CX_ZERO", VUDU_CONDITION_CX_ZERO},
                                     {"NOT_OVERFLOW", -VUDU_CONDITION_OVERFLOW},
                                     {"NOT_CARRY", -VUDU_CONDITION_CARRY},
                                     {"NOT_EQUAL", -VUDU_CONDITION_EQUAL},
                                     {"NOT_ABOVE", -VUDU_CONDITION_ABOVE},
                                     {"NOT_SIGN", -VUDU_CONDITION_SIGN},
                                     {"NOT_PARITY", -VUDU_CONDITION_PARITY},
                                     {"NOT_LESS", -VUDU_CONDITION_LESS},
                                     {"NOT_GREATER", -VUDU_CONDITION_GREATER},
                                     {"NOT_CX_ZERO", -VUDU_CONDITION_CX_ZERO}};

// Only the engine's negative results get members; a positive result is a length and reaches a
// script as a plain int.
constexpr EnumMember Results[] = {{"OUT_OF_BLOCK", VUDU_RESULT_OUT_OF_BLOCK},
                                  {"NOT_DECODED", VUDU_RESULT_NOT_DECODED}};

// An IntEnum class made through the enum module's functional API, plus a table of its members
// indexed by value plus Offset. The table lets Of find a member with one bounds check and no call
// into the enum machinery. Make must run before Of can return members: until then the table is
// empty and Of returns plain ints.
class IntEnumType {
  public:
    // Builds the class from (name, value) pairs, fills the lookup table and sets the class on the
    // module under name; it is meant to run once per type, at import.
    void Make(py::module_& m, const char* name, std::span<const EnumMember> members, const char* doc) {
        // The functional API takes a sequence of (name, value) pairs, built here in the order of
        // members.
        py::list pairs;
        for (const EnumMember& member : members) pairs.append(py::make_tuple(member.Name, member.Value));
        // module and qualname make the class name itself vudu.BranchKind (or Condition, Result) in
        // reprs and pickles, instead of whatever the enum module would infer for a class made from
        // C++.
        cls_ = py::module_::import("enum").attr("IntEnum")(name, pairs, "module"_a = "vudu",
                                                           "qualname"_a = name);
        cls_.attr("__doc__") = doc;
        for (const EnumMember& member : members) {
            // Each value is shifted by Offset so negative conditions get slots too: a value of -3
            // lands in slot 13, and 0 in slot 16.
            const size_t index = static_cast<size_t>(member.Value + Offset);
            // The table grows to the highest slot seen; slots no member fills stay null objects,
            // which Of treats as having no member.
            if (byValue_.size() <= index) byValue_.resize(index + 1);
            // Calling the class with a value returns its member, which is kept so every later
            // lookup hands back that same object.
            byValue_[index] = cls_(member.Value);
        }
        m.attr(name) = cls_;
    }

    // The member of that value; a plain int for a value the engine never gives.
    py::object Of(int value) const {
        // The same shift as in Make, done in int so a value far below -Offset stays negative and
        // fails the check below.
        const int index = value + Offset;
        // The slot must lie inside the table and hold a member; a value of 99 gives slot 115, past
        // the table, and comes back as int 99.
        if (index >= 0 && static_cast<size_t>(index) < byValue_.size() &&
            byValue_[static_cast<size_t>(index)])
            return byValue_[static_cast<size_t>(index)];
        // A value with no member still reaches the script, as a number.
        return py::int_(value);
    }

  private:
    static constexpr int Offset = 16;  // the most negative value the engine gives is -10
    // The class itself, and the members by shifted value, null where no member has that value.
    py::object cls_;
    std::vector<py::object> byValue_;
};

// Made once at import and kept for the process's life: they must outlive every object that uses
// them, and Python may still hold those when the interpreter shuts down.
IntEnumType& BranchKindEnum() {
    // Made with new and never deleted, so no destructor releases these Python objects at process
    // exit, when the interpreter may already be gone; the other two enumerations below are kept
    // the same way.
    static auto* type = new IntEnumType;
    return *type;
}
IntEnumType& ConditionEnum() {
    static auto* type = new IntEnumType;
    return *type;
}
IntEnumType& ResultEnum() {
    static auto* type = new IntEnumType;
    return *type;
}

// ---------------------------------------------------------------------------------------------
// Arguments, checked as the command line checks them, refused in its words.

std::string Repr(const py::handle& value) { return py::repr(value).cast<std::string>(); }
// The type's name for error messages: a float argument reports "float".
std::string TypeName(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }
// Python's bool is a subclass of int, so this refuses True and False, which PyLong_Check alone
// would let through as 1 and 0.
bool IsInt(const py::handle& value) { return PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr()); }

// An address: an int from 0 to 2**64 - 1, or a text as the command line takes one ("0x" allowed).
uint64_t AddressArgument(const py::handle& value, const char* name) {
    // A str is parsed by the command line's own hexadecimal parser, so "0x401000" and "401000"
    // name the same address; text it refuses raises ValueError.
    if (py::isinstance<py::str>(value)) {
        if (const std::optional<uint64_t> address = vudu::ParseHexAddress(value.cast<std::string>()))
            return *address;
        throw py::value_error(vudu::BadAddressMessage(name, Repr(value)));
    }
    if (IsInt(value)) {
        // Negative ints and ints of 2**64 or more make this raise OverflowError and return all
        // ones; the error is checked and cleared at once, so the Python error is not left set
        // while the C++ exception is thrown.
        const unsigned long long address = PyLong_AsUnsignedLongLong(value.ptr());
        if (PyErr_Occurred()) {
            PyErr_Clear();
            throw py::value_error(std::string("bad address for ") + name + ": " + Repr(value) +
                                  " (0 to 0xFFFFFFFFFFFFFFFF)");
        }
        return address;
    }
    // Anything else, such as a float or bytes, is a TypeError naming its type.
    throw py::type_error(std::string(name) + " must be an int or a str of hexadecimal digits, not " +
                         TypeName(value));
}

// Accepts only 32 or 64 and returns the engine's encoding of the mode: 64 for 64-bit code and 0
// for 32-bit code. The properties below turn it back into 32 or 64.
uint32_t ModeArgument(const py::handle& value) {
    if (!IsInt(value)) throw py::type_error("mode must be an int (32 or 64), not " + TypeName(value));
    // With this call a huge int sets overflow instead of raising, so 2**100 gets the same
    // ValueError as 16 rather than an OverflowError.
    int overflow = 0;
    const long mode = PyLong_AsLongAndOverflow(value.ptr(), &overflow);
    if (overflow || (mode != 32 && mode != 64))
        throw py::value_error(vudu::BadModeMessage("mode", Repr(value)));
    // mode=32 becomes 0 here, the value every 32-bit decode and walk below carries.
    return mode == 64 ? 64 : 0;
}

// Only a str is accepted, and only a name ParseInstructionSet knows; anything else raises
// ValueError with the command line's message.
vudu::InstructionSet IsaArgument(const py::handle& value) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error("isa must be a str ('modern' or 'classic'), not " + TypeName(value));
    if (const std::optional<vudu::InstructionSet> isa = vudu::ParseInstructionSet(value.cast<std::string>()))
        return *isa;
    throw py::value_error(vudu::BadInstructionSetMessage("isa", Repr(value)));
}

// A count of rows for a list: 1 to MaxListRows.
uint64_t ListCountArgument(const py::handle& value) {
    // A count for Image.walk: an int, not a bool, from 1 to MaxListRows.
    if (!IsInt(value)) throw py::type_error("count must be an int, not " + TypeName(value));
    // Out-of-range ints raise OverflowError and return all ones, so the error flag, not the value,
    // tells whether the int fit.
    const unsigned long long count = PyLong_AsUnsignedLongLong(value.ptr());
    const bool negative = PyErr_Occurred() != nullptr;
    // Cleared before throwing, whether or not an error was set, so no Python error is pending when
    // the C++ exception crosses into Python.
    PyErr_Clear();
    // Negative counts, counts of 2**64 or more, and 0 all get the plain range message.
    if (negative || count == 0)
        throw py::value_error(vudu::CountRangeMessage("count", MaxListRows, Repr(value)));
    // A count that fits in 64 bits but exceeds the list limit, such as 1000001, gets the range
    // message plus a pointer to iter_walk().
    if (count > MaxListRows) {
        throw py::value_error(
            vudu::CountRangeMessage("count", MaxListRows, Repr(value)) +
            ": the rows would not fit in memory as a list; iter_walk() streams any number of them");
    }
    return count;
}

// A count of rows for a stream: at least 1, or None for no bound.
std::optional<uint64_t> StreamCountArgument(const py::handle& value) {
    // None is the unbounded stream: the walk runs until it ends by itself.
    if (value.is_none()) return std::nullopt;
    if (!IsInt(value)) throw py::type_error("count must be an int or None, not " + TypeName(value));
    const unsigned long long count = PyLong_AsUnsignedLongLong(value.ptr());
    if (PyErr_Occurred()) {
        PyErr_Clear();
        // More than 2**64 - 1 rows is no bound at all.
        if (PyObject_RichCompareBool(value.ptr(), py::int_(0).ptr(), Py_GT) == 1) return std::nullopt;
        // Cleared again in case the comparison itself set an error.
        PyErr_Clear();
        throw py::value_error("count must be None or at least 1, not " + Repr(value));
    }
    // Zero rows is refused like a negative count; only None means unbounded.
    if (count == 0) throw py::value_error("count must be None or at least 1, not " + Repr(value));
    return count;
}

// Bytes from any object with the buffer protocol, kept alive with the view.
struct ByteView {
    // Takes any object with the buffer protocol. The request made below holds the buffer, so the
    // bytes stay valid for as long as this view lives.
    explicit ByteView(const py::handle& data) {
        if (!PyObject_CheckBuffer(data.ptr())) {
            throw py::type_error("data must be bytes-like (bytes, bytearray, memoryview, ...), not " +
                                 TypeName(data));
        }
        // The buffer_info keeps the buffer acquired and releases it when it is destroyed, so
        // Bytes() is valid for this ByteView's lifetime.
        info = py::reinterpret_borrow<py::buffer>(data).request();
        // Only flat, one-byte, unit-stride data is read as bytes: a memoryview of an array of
        // 4-byte ints (itemsize 4) or a memoryview sliced with step 2 (stride 2) is refused.
        if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1)
            throw py::type_error("data must be contiguous bytes");
    }
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(info.ptr); }
    size_t Size() const { return static_cast<size_t>(info.size); }
    py::buffer_info info;
};

// Every as_dict parses the JSON text the command line prints, so a dict and `vudu ... --json`
// carry the same fields and values.
py::object JsonLoads(const std::string& text) { return py::module_::import("json").attr("loads")(text); }

// Names read from a file are bytes of any value; Latin-1 turns each into one character, never failing.
py::str Text(const std::string& bytes) {
    // The decoder returns a new reference, which reinterpret_steal takes over, so the str is
    // released exactly once.
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr));
}

// A name, or None when the file gives none.
py::object TextOrNone(const std::string& bytes) {
    // An empty name in the engine's tables means absent, so it reaches the script as None, not "".
    return bytes.empty() ? py::object(py::none()) : Text(bytes);
}

// ---------------------------------------------------------------------------------------------
// Decoding.

struct Instruction {
    // The instruction's address as decoded, 0 to 2**64 - 1.
    uint64_t Address = 0;
    // A copy of the instruction's bytes, so the Instruction stays usable after the buffer it came
    // from is freed.
    std::string Bytes;
    int32_t Result = 0;  // the engine's result: the length, or VUDU_RESULT_NOT_DECODED
    std::string Text;
    // The engine's BranchKind and Condition values, turned into enum members only when a script
    // reads them.
    int32_t BranchKind = 0;
    int32_t BranchCondition = 0;
    // Meaningful only when HasTarget is set: 0 is a valid target, so BranchTarget alone cannot say
    // whether there is one.
    uint64_t BranchTarget = 0;
    bool HasTarget = false;
    // The engine's encoding of the mode: 64 or 0, as ModeArgument returns it.
    uint32_t Mode = 0;
    vudu::InstructionSet Isa = vudu::InstructionSet::Modern;
    // Empty until Detail() is first called; as_dict(detail=True) and the detail attributes share
    // what it decodes.
    vudu_python::LazyDetail LazyDetail;

    // Decodes the detail from the kept bytes, address, mode, instruction set and branch kind the
    // first time it is asked for; later calls return the same detail.
    const VuduDetail& Detail() const {
        return LazyDetail.Get(std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()),
                              Address, Mode, Isa, BranchKind);
    }

    // Rebuilds the engine's DecodedInstruction and InstructionRecord from the kept fields, so
    // DecodedJson prints the object `vudu decode --json` prints for the same bytes.
    std::string Json() const {
        vudu::DecodedInstruction decoded{
            Address, std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()), Result,
            HasTarget};
        // Zero-initialised, so every field of the record not set below is 0.
        InstructionRecord record{};
        record.BranchKind = BranchKind;
        record.BranchCondition = BranchCondition;
        record.BranchTarget = BranchTarget;
        record.Mode = Mode;
        // The text is cut to fit the record's fixed buffer with room for the terminating 0: a
        // buffer of N bytes keeps at most N - 1 characters.
        const size_t length = std::min(Text.size(), sizeof record.Text - 1);
        std::copy_n(Text.data(), length, record.Text);
        record.Text[length] = 0;
        return vudu::DecodedJson(decoded, record, Mode, Isa);
    }
};

// Copies what the decoder produced into an Instruction. The bytes become an owned std::string,
// because the decoder's span points into the caller's buffer; LazyDetail starts empty.
Instruction MakeInstruction(const vudu::DecodedInstruction& decoded, const InstructionRecord& record,
                            vudu::InstructionSet isa) {
    return Instruction{decoded.Address,
                       std::string(reinterpret_cast<const char*>(decoded.Bytes.data()), decoded.Bytes.size()),
                       decoded.Result,
                       record.Text,
                       record.BranchKind,
                       record.BranchCondition,
                       record.BranchTarget,
                       decoded.HasTarget,
                       record.Mode,
                       isa,
                       {}};
}

// Decode arguments already checked and converted: the engine's mode, the instruction set and a
// start address that fits the mode.
struct DecodeArguments {
    uint32_t Mode;
    vudu::InstructionSet Isa;
    uint64_t Address;
};

DecodeArguments ReadDecodeArguments(const py::handle& address, const py::handle& mode,
                                    const py::handle& isa) {
    // Braced initialisation evaluates left to right, so a bad mode is reported before a bad isa,
    // and both before the address, which needs the mode for its default.
    DecodeArguments arguments{ModeArgument(mode), IsaArgument(isa), 0};
    // None takes the mode's default address, the one the command line uses.
    arguments.Address =
        address.is_none() ? vudu::DefaultDecodeAddress(arguments.Mode) : AddressArgument(address, "address");
    // In 32-bit code (mode 0) an address must fit in 32 bits: 0x100000000 is refused here, before
    // any byte is decoded.
    if (arguments.Mode != 64 && arguments.Address > 0xFFFFFFFFull)
        throw py::value_error(vudu::AddressPast32BitsMessage("address", arguments.Address));
    return arguments;
}

// decode_all's iterator: decodes one instruction per step, so a large buffer never turns into a
// large list unless the script asks for one.
class DecodeIterator {
  public:
    // Holds a reference to the Python data so its buffer outlives the iterator. The members are
    // initialised in declaration order (data_, view_, isa_, stream_), and stream_ reads view_'s
    // bytes, so that order must stay.
    DecodeIterator(const py::handle& data, const DecodeArguments& arguments)
        : data_(py::reinterpret_borrow<py::object>(data)),
          view_(data_),
          isa_(arguments.Isa),
          stream_(std::span(view_.Bytes(), view_.Size()), arguments.Address, arguments.Mode, arguments.Isa) {}

    // One instruction per call; when the stream has nothing more to give (the bytes are used up or
    // end inside an instruction), py::stop_iteration ends the Python for loop.
    Instruction Next() {
        vudu::DecodedInstruction decoded;
        if (!stream_.Next(decoded)) throw py::stop_iteration();
        return MakeInstruction(decoded, stream_.Record(), isa_);
    }

    // Reports where the next decode starts and how many bytes are left, in the command line's
    // address format.
    std::string Repr() const {
        return "<DecodeIterator at " + vudu::AddressText(stream_.Address(), stream_.Record().Mode) + ", " +
               std::to_string(stream_.Left()) + " bytes left>";
    }

  private:
    // Keeps the buffer's owner alive while view_ and stream_ read its bytes.
    py::object data_;
    ByteView view_;
    vudu::InstructionSet isa_;
    // The decoding position; it advances by one instruction on each Next.
    vudu::DecodeStream stream_;
};

// ---------------------------------------------------------------------------------------------
// Walks.

using SharedRow = std::shared_ptr<const vudu::WalkRow>;

// The viewer's text and background colours for a row, as #RRGGBB texts.
struct Colours {
    std::string Text;
    std::string Back;
};

// One walk row as Python sees it. The WalkRow is shared, so a Walk's list, an iterator and the Row
// objects point at one copy. Mode and Isa are kept here because the detail decode needs them and
// the row itself does not carry them.
struct Row {
    SharedRow R;
    uint32_t Mode = 0;
    vudu::InstructionSet Isa = vudu::InstructionSet::Modern;
    vudu_python::LazyDetail LazyDetail;

    // Decodes the detail lazily from the row's own bytes, address and branch kind, as
    // Instruction::Detail does.
    const VuduDetail& Detail() const {
        return LazyDetail.Get(R->Bytes, R->Address, Mode, Isa, R->BranchKind);
    }

    // Lets the bindings write r->Address and *r for the shared WalkRow.
    const vudu::WalkRow& operator*() const { return *R; }
    const vudu::WalkRow* operator->() const { return R.get(); }
};

// Keeps each row as the walk hands it over; runs with the GIL released.
class SharedRowSink final : public vudu::RowSink {
  public:
    // Holds references only: the image and the rows vector must outlive the sink, which each
    // caller keeps inside a single scope.
    SharedRowSink(const vudu::ImageBuffer& image, std::vector<SharedRow>& rows)
        : image_(image), rows_(rows) {}
    // Called once per walk step; builds the row from the image and that step and appends it. It
    // touches no Python object, so it runs without the GIL.
    void Row(const vudu::WalkStep& step) override {
        rows_.push_back(std::make_shared<const vudu::WalkRow>(vudu::MakeRow(image_, step)));
    }

  private:
    const vudu::ImageBuffer& image_;
    std::vector<SharedRow>& rows_;
};

// The rows as the command line prints them, in one JSON array; runs with the GIL released.
std::string RowsJson(const std::vector<SharedRow>& rows, uint32_t mode) {
    // Rows joined by commas inside one array; no rows gives "[]".
    std::string json = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) json += ",";
        json += vudu::RowJson(*rows[i], mode);
    }
    return json + "]";
}

// The result of one list walk: all its rows, how and why it ended, and two Python objects, the Row
// list and the JSON text, each made on first use and then kept.
struct WalkResult {
    uint64_t Start = 0;
    uint32_t Mode = 0;
    vudu::InstructionSet Isa = vudu::InstructionSet::Modern;
    vudu::WalkEnd End = vudu::WalkEnd::Stopped;
    std::string Status;
    std::vector<SharedRow> Rows;
    py::object RowList;   // the Row objects, made on first use
    py::object JsonText;  // rows_json, rendered on first use

    // Builds the list of Row objects the first time .rows is read and returns that same list
    // afterwards, so each read gives the same list object and its Row objects.
    py::object List() {
        if (!RowList) {
            py::list list(Rows.size());
            // Each Row shares the walk's row rather than copying it; its detail starts undecoded.
            for (size_t i = 0; i < Rows.size(); ++i) list[i] = py::cast(Row{Rows[i], Mode, Isa, {}});
            RowList = std::move(list);
        }
        return RowList;
    }

    // Renders rows_json the first time it is asked for and keeps the str for later reads and for
    // as_dict.
    py::object RowsJsonText() {
        if (!JsonText) {
            // Two threads may render it at once; each keeps the GIL out of the way while it does.
            std::string json;
            {
                // The GIL is released only around the rendering, which touches no Python object.
                py::gil_scoped_release unlocked;
                json = RowsJson(Rows, Mode);
            }
            // Checked again after the GIL is back, because another thread may have stored the text
            // meanwhile; the first stored text is kept and a later render is dropped.
            if (!JsonText) JsonText = py::str(json);
        }
        return JsonText;
    }

    // The closing object of `vudu walk --json` (status, end, start, isa), without the rows.
    std::string EndJson() const { return vudu::WalkEndJson(Status, End, Start, Mode, Isa); }
};

// A walk handed out in chunks of StreamChunk rows. Next serves rows from pending_ and calls Fill
// when pending_ is empty; Fill advances the cursor with the GIL released and records the ending
// once the walk stops. The status and end stay None until then.
class WalkIterator {
  public:
    // cursor_ is built from *image_, which is why image_ is declared, and so initialised, before
    // it.
    WalkIterator(std::shared_ptr<const vudu::ImageBuffer> image, uint64_t start,
                 std::optional<uint64_t> count, vudu::InstructionSet isa)
        : image_(std::move(image)), cursor_(*image_, start, isa), start_(start), isa_(isa), count_(count) {}

    // Returns the next row, walking on for another chunk when none is waiting.
    Row Next() {
        // busy_ is set while Fill runs without the GIL, so a second thread calling Next meanwhile
        // gets this ValueError instead of using the cursor at the same time.
        if (busy_) throw py::value_error("this walk is already being iterated in another thread");
        // With nothing pending, an ended walk stops the iteration; otherwise Fill walks on, and if
        // even that gives no row, the walk ended with none and iteration stops too.
        if (pending_.empty()) {
            if (ended_) throw py::stop_iteration();
            Fill();
            if (pending_.empty()) throw py::stop_iteration();
        }
        // The mode comes from the image, since every row of one walk shares it.
        Row row{std::move(pending_.front()), image_->Mode, isa_, {}};
        pending_.pop_front();
        // Counts rows handed to the script, which trail the cursor's count by the rows still
        // pending.
        ++rowsDone_;
        return row;
    }

    uint64_t Start() const { return start_; }
    const char* Isa() const { return vudu::InstructionSetName(isa_); }
    uint64_t RowsDone() const { return rowsDone_; }
    // None until the walk has ended; after that, the status text computed in Fill.
    py::object Status() const { return ended_ ? py::object(py::str(status_)) : py::object(py::none()); }
    py::object End() const {
        return ended_ ? py::object(py::str(vudu::WalkEndName(ended_->End))) : py::object(py::none());
    }
    py::object EndDict() const {
        if (!ended_) return py::none();
        // Built from the same fields as Walk.as_dict without rows, so a finished stream reports
        // the same closing object.
        return JsonLoads(vudu::WalkEndJson(status_, ended_->End, start_, image_->Mode, isa_));
    }

    // Before the end it shows the rows given so far; after it, the way the walk ended.
    std::string Repr() const {
        const std::string from = "<WalkIterator from " + vudu::AddressText(start_, image_->Mode) + ": ";
        if (!ended_) return from + std::to_string(rowsDone_) + " rows so far>";
        return from + std::to_string(rowsDone_) + " rows, " + vudu::WalkEndName(ended_->End) + ">";
    }

  private:
    // Walks on for a chunk of rows with the GIL released; at the walk's end, keeps how it ended.
    void Fill() {
        // Sets busy_ for the whole of Fill and clears it in its destructor, so the flag is cleared
        // even if Continue throws.
        struct Busy {
            bool& flag;
            explicit Busy(bool& f) : flag(f) { flag = true; }
            ~Busy() { flag = false; }
        } busy(busy_);
        // The cursor's own count includes rows still pending, which is what the bound applies to.
        const uint64_t listed = cursor_.RowsDone();
        // A chunk, cut short at the count: with count 600 and 512 rows walked, want is min(256,
        // 88) = 88.
        const uint64_t want = count_ ? std::min(StreamChunk, *count_ - listed) : StreamChunk;
        std::vector<SharedRow> rows;
        {
            py::gil_scoped_release unlocked;
            SharedRowSink sink(*image_, rows);
            // Continue returns an outcome only when the walk ends by itself; nullopt means it
            // stopped after want rows and can go on. want is 0 only when the count was already
            // reached.
            if (want > 0) ended_ = cursor_.Continue(want, sink);
            // Reaching the count without the walk ending ends the stream as Completed: with count
            // 300, the second Fill walks 44 rows, the cursor's count reaches 300, and this outcome
            // is set.
            if (!ended_ && count_ && cursor_.RowsDone() >= *count_)
                ended_ = vudu::WalkOutcome{vudu::WalkEnd::Completed, vudu::CompletedStatus, true, 0};
            // The status is computed once, at the end; an unbounded walk passes a count of 0.
            if (ended_) status_ = vudu::StatusOf(*ended_, count_.value_or(0), image_->Mode);
        }
        // The chunk joins the pending rows in walk order once the GIL is held again.
        for (SharedRow& row : rows) pending_.push_back(std::move(row));
    }

    std::shared_ptr<const vudu::ImageBuffer> image_;  // before the cursor, which reads it
    // The walk's position; it carries its own count of rows walked.
    vudu::WalkCursor cursor_;
    uint64_t start_;
    vudu::InstructionSet isa_;
    // None walks until the walk ends; otherwise the total number of rows to give.
    std::optional<uint64_t> count_;
    // Rows walked but not yet returned by Next, oldest first.
    std::deque<SharedRow> pending_;
    // Set once, when the walk ends or the count is reached; after that Next only drains pending_.
    std::optional<vudu::WalkOutcome> ended_;
    std::string status_;
    uint64_t rowsDone_ = 0;
    bool busy_ = false;
};

// ---------------------------------------------------------------------------------------------
// Images.

// What a failed load says in full ("x.exe: not a PE file: no MZ signature") and without the input's
// name ("not a PE file: no MZ signature", or the system's reason a file cannot be read).
struct ImageError : std::runtime_error {
    // message is the full text the exception carries; reason is kept apart and set on the Python
    // exception as its reason attribute.
    ImageError(const std::string& message, std::string reason)
        : std::runtime_error(message), Reason(std::move(reason)) {}
    std::string Reason;
};

using SharedImage = std::shared_ptr<const vudu::ImageBuffer>;

// A section header as ReadSections gave it, copied into the Python object.
struct Section {
    vudu::SectionInfo Info;
};

// An export as an index into the image's export table, with a shared owner of the image, so the
// entry stays valid as long as the Export object does.
struct Export {
    SharedImage Image;
    size_t Index = 0;
    // Reads the entry from the table on each access rather than holding a copy.
    const vudu::ExportSymbol& operator*() const { return Image->Symbols.Exports[Index]; }
};

struct Import {
    SharedImage Image;
    size_t Index = 0;
    const vudu::ImportSymbol& operator*() const { return Image->Symbols.Imports[Index]; }
};

struct Symbol {
    SharedImage Image;
    size_t Index = 0;
    const vudu::CoffSymbol& operator*() const { return Image->Symbols.Coff[Index]; }
};

// A loaded PE image, shared with every Walk, iterator, Export, Import and Symbol made from it. It
// is constructed only through Open, and the private constructor raises ImageError when loading
// fails, so every Image holds a loaded image.
class Image {
  public:
    // Exactly one of path and data must be given. A path goes through os.fspath, so str and
    // os.PathLike both work, and the file is loaded with the GIL released; data is read through a
    // ByteView, which the GIL-held load uses while it is alive.
    static Image Open(const py::object& path, const py::object& data) {
        // Both None or both given are refused with one message.
        if (path.is_none() == data.is_none())
            throw py::type_error("Image takes a path or data=, one of them");
        if (!path.is_none()) {
            // os.fspath turns a pathlib.Path into its str, and raises TypeError for objects that
            // are neither.
            const std::string name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
            vudu::LoadResult loaded;
            {
                py::gil_scoped_release unlocked;
                loaded = vudu::LoadImage(name);
            }
            return Image(std::move(loaded), name);
        }
        // The view lives until the load below returns.
        const ByteView view(data);
        return Image(vudu::LoadImageFromBytes(std::span<const uint8_t>(view.Bytes(), view.Size())),
                     std::nullopt);
    }

    const vudu::ImageBuffer& Buffer() const { return *image_; }
    const SharedImage& Shared() const { return image_; }
    // The path exactly as given, or None for data=.
    py::object Path() const { return path_ ? py::object(py::str(*path_)) : py::object(py::none()); }
    // The image keeps the engine's encoding of the mode, 64 or 0; scripts see 64 or 32.
    int Mode() const { return image_->Mode == 64 ? 64 : 32; }
    // An AddressOfEntryPoint of 0 is read as no entry point, so the property is None rather than
    // the image base.
    py::object EntryPoint() const {
        return image_->AddressOfEntryPoint ? py::object(py::int_(image_->EntryAddress))
                                           : py::object(py::none());
    }

    // Section headers are read again on each access, so each read gives a new list of new Section
    // objects.
    py::list Sections() const {
        py::list out;
        for (vudu::SectionInfo& info : vudu::ReadSections(*image_))
            out.append(py::cast(Section{std::move(info)}));
        return out;
    }
    // One list-builder for exports, imports and COFF symbols: each Item holds the shared image and
    // its index into that table.
    template <class Item, class Table>
    py::list Items(const Table& table) const {
        py::list out;
        for (size_t i = 0; i < table.size(); ++i) out.append(py::cast(Item{image_, i}));
        return out;
    }

    // Where a walk starts: None is the entry point.
    uint64_t WalkStart(const py::handle& at) const {
        if (!at.is_none()) return AddressArgument(at, "at");
        if (image_->AddressOfEntryPoint == 0) {
            throw py::value_error((path_ ? *path_ : std::string("data")) +
                                  ": no entry point (AddressOfEntryPoint is 0); give at=");
        }
        return image_->EntryAddress;
    }

    // The arguments are checked before any walking, in this order: isa, count, then at. The walk
    // itself then runs without the GIL, appending rows through a SharedRowSink into the result.
    WalkResult Walk(const py::handle& at, const py::handle& count, const py::handle& isaName) const {
        const vudu::InstructionSet isa = IsaArgument(isaName);
        const uint64_t rows = ListCountArgument(count);
        WalkResult result;
        result.Start = WalkStart(at);
        result.Mode = image_->Mode;
        result.Isa = isa;
        {
            py::gil_scoped_release unlocked;
            SharedRowSink sink(*image_, result.Rows);
            // The reserve is capped at LineCount, so a large count such as 1000000 does not
            // reserve room for a million rows a walk may never reach.
            result.Rows.reserve(static_cast<size_t>(std::min<uint64_t>(rows, vudu::LineCount)));
            vudu::WalkCursor cursor(*image_, result.Start, isa);
            // A walk that gives all the rows asked for without ending returns nullopt; it is
            // recorded as Completed, as an iterator that reaches its count is.
            const std::optional<vudu::WalkOutcome> ended = cursor.Continue(rows, sink);
            const vudu::WalkOutcome outcome =
                ended ? *ended : vudu::WalkOutcome{vudu::WalkEnd::Completed, vudu::CompletedStatus, true, 0};
            result.End = outcome.End;
            // The status is made with the count asked for, as the command line makes it.
            result.Status = vudu::StatusOf(outcome, rows, image_->Mode);
        }
        return result;
    }

    // Checks the arguments now but walks nothing: the first row is walked on the iterator's first
    // next().
    WalkIterator IterWalk(const py::handle& at, const py::handle& count, const py::handle& isaName) const {
        const vudu::InstructionSet isa = IsaArgument(isaName);
        const std::optional<uint64_t> rows = StreamCountArgument(count);
        return WalkIterator(image_, WalkStart(at), rows, isa);
    }

    // ImageJson is given an empty file name for data=, and that field is then replaced by None.
    py::object AsDict() const {
        py::object dict = JsonLoads(vudu::ImageJson(*image_, path_.value_or("")));
        if (!path_) dict["file"] = py::none();
        return dict;
    }

    // The path is shown with Python's repr so quotes and odd characters read as in Python; data=
    // shows "(data)".
    std::string Repr() const {
        std::string text = "<Image " + (path_ ? ::Repr(py::str(*path_)) : std::string("(data)")) + " " +
                           vudu::FormatName(*image_) + " " + vudu::MachineName(image_->Machine) +
                           ", entry point ";
        text += image_->AddressOfEntryPoint ? vudu::AddressText(image_->EntryAddress, image_->Mode) : "none";
        return text + ">";
    }

  private:
    // Throws ImageError when nothing was loaded. Its message names the path or "data", and its
    // reason is the loader's own text or, when that is empty, the description of its error code.
    Image(vudu::LoadResult loaded, std::optional<std::string> path) : path_(std::move(path)) {
        if (!loaded.Image) {
            throw ImageError(vudu::LoadFailureMessage(loaded, path_.value_or("data")),
                             loaded.Reason.empty() ? vudu::Describe(loaded.Error) : loaded.Reason);
        }
        image_ = std::move(loaded.Image);
    }

    // Shared with every object made from this image, so those objects keep it alive.
    SharedImage image_;
    std::optional<std::string> path_;  // as given; none for data=
};

// Shows the two colour texts in the form of a constructor call.
std::string ColoursRepr(const Colours& c) { return "Colours(text='" + c.Text + "', back='" + c.Back + "')"; }

// Address and text, plus the reference after " ; " when the row has one, as the viewer shows it.
std::string RowRepr(const Row& row) {
    std::string text = "<Row " + vudu::AddressText(row->Address, row.Mode) + " " + row->Text;
    if (!row->Ref.empty()) text += " ; " + row->Ref;
    return text + ">";
}

}  // namespace

// The module's setup. The enumerations are made first, because the Instruction and Row properties
// look their members up. The detail attributes are added after the Instruction and Row classes
// exist, since they are set on those classes.
PYBIND11_MODULE(_vudu, m) {
    m.doc() = "The vudu x86 / x86-64 decoder and the flow-following walk of PE files.";
    // The list limit and the default walk length, exposed so scripts can size their requests.
    m.attr("MAX_LIST_ROWS") = MaxListRows;
    m.attr("LINE_COUNT") = vudu::LineCount;

    // Each Make is called once here, filling the table that Of reads for the rest of the process.
    BranchKindEnum().Make(
        m, "BranchKind", BranchKinds,
        "What kind of transfer of control an instruction is: NONE for none, JUMP, CONDITIONAL "
        "(conditional jumps, loop, loope, loopne, jecxz, xbegin), CALL, RETURN (returns, and "
        "leave), UNDEFINED (bytes that are no instruction), LONE_REPEAT (F2 or F3 before a byte "
        "it does not accept) and INVALID_IN_64 (an opcode 64-bit code does not have).");
    ConditionEnum().Make(m, "Condition", Conditions,
                         "The condition under which a conditional transfer is taken; NOT_ before one is its "
                         "negation (jne is NOT_EQUAL, the negative value). loop and loope are EQUAL, loopne "
                         "NOT_EQUAL; NONE for everything else.");
    ResultEnum().Make(
        m, "Result", Results,
        "What the engine returns besides a length: NOT_DECODED for bytes that are no instruction "
        "(Instruction.result is then NOT_DECODED and length 1); OUT_OF_BLOCK, bytes that end "
        "inside the instruction, never reaches a script: decode gives None then.");

    // A function-level static, so the translator below can use it without capturing it and it
    // lasts for the process.
    static py::exception<ImageError> imageError(m, "ImageError");
    imageError.attr("__doc__") =
        "A file or data that cannot be loaded as a PE32 or PE32+ image. The message is vudu's own, as the "
        "command line gives it after 'vudu walk: ' (the path, or 'data', first); reason is the same without "
        "the name ('not a PE file: no MZ signature', or why the file cannot be read).";
    // A class-level default, so an ImageError raised other than through the translator still has a
    // reason attribute.
    imageError.attr("reason") = py::none();
    // Handles ImageError only: any other exception escapes this lambda, and pybind11 passes it to
    // its other translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const ImageError& error) {
            // The instance is made with the full message, given its reason, and then raised as
            // that object, so a script's except clause sees both.
            py::object instance = py::handle(imageError.ptr())(error.what());
            instance.attr("reason") = error.Reason;
            PyErr_SetObject(imageError.ptr(), instance.ptr());
        }
    });

    // Register, Flag, Operand and the rest of the instruction detail (python/detail_bindings.cpp).
    vudu_python::RegisterDetailTypes(m);

    // Each Instruction is an independent copy of one decode; its detail attributes are added at
    // the end of the module setup.
    py::class_<Instruction>(m, "Instruction", "One decoded instruction, as `vudu decode --json` reports it.")
        .def_readonly("address", &Instruction::Address, "Its address.")
        .def_property_readonly(
            "bytes", [](const Instruction& i) { return py::bytes(i.Bytes); },
            "Its bytes; one byte for bytes that are no instruction.")
        .def_property_readonly(
            "length", [](const Instruction& i) { return i.Bytes.size(); }, "How many bytes it covers.")
        .def_property_readonly(
            "result",
            [](const Instruction& i) {
                // A negative result is an engine code and becomes its Result member; a
                // non-negative one is a length and stays an int.
                return i.Result < 0 ? ResultEnum().Of(i.Result) : py::int_(i.Result);
            },
            "The engine's result: the length, or Result.NOT_DECODED for bytes that are no instruction.")
        .def_readonly("text", &Instruction::Text, "Its text in Intel syntax.")
        .def_property_readonly(
            "branch_kind", [](const Instruction& i) { return BranchKindEnum().Of(i.BranchKind); },
            "Its BranchKind.")
        .def_property_readonly(
            "branch_condition", [](const Instruction& i) { return ConditionEnum().Of(i.BranchCondition); },
            "The Condition of a conditional transfer; Condition.NONE for others.")
        .def_property_readonly(
            "branch_target",
            [](const Instruction& i) {
                // HasTarget, not the target's value, decides, so a direct branch to address 0
                // reports 0.
                return i.HasTarget ? py::object(py::int_(i.BranchTarget)) : py::object(py::none());
            },
            "The address a direct branch goes to (0 is an address), or None.")
        .def_property_readonly(
            "mode", [](const Instruction& i) { return i.Mode == 64 ? 64 : 32; },
            "32 or 64: how it was decoded.")
        .def_property_readonly(
            "isa", [](const Instruction& i) { return vudu::InstructionSetName(i.Isa); },
            "The instruction set it was decoded in: 'modern' or 'classic'.")
        .def(
            "as_dict",
            [](const Instruction& i, bool detail) {
                // With detail=True the detail is decoded here if it was not already, and its
                // fields are added to the JSON object.
                return JsonLoads(detail ? vudu::WithDetailJson(i.Json(), i.Detail()) : i.Json());
            },
            py::kw_only(), py::arg("detail") = false,
            "The object `vudu decode --json` prints for it, field for field; with detail=True, that of "
            "`vudu decode --json --detail`.")
        .def("__repr__", [](const Instruction& i) {
            // Shows the address in the command line's format for the instruction's mode.
            return "<Instruction " + vudu::AddressText(i.Address, i.Mode) + " " + i.Text + ">";
        });

    // The iterator returns itself from __iter__, so a for loop can use it directly and it can be
    // consumed only once.
    py::class_<DecodeIterator>(m, "DecodeIterator", "decode_all's instructions, one at a time.")
        .def("__iter__", [](DecodeIterator& it) -> DecodeIterator& { return it; })
        .def("__next__", &DecodeIterator::Next)
        .def("__repr__", &DecodeIterator::Repr);

    // Decodes one instruction. Arguments are checked before the data, so a bad mode raises even
    // for empty data. Empty data gives None, as do bytes that end inside the first instruction.
    m.def(
        "decode",
        [](const py::handle& data, const py::handle& address, const py::handle& mode,
           const py::handle& isa) -> std::optional<Instruction> {
            const DecodeArguments arguments = ReadDecodeArguments(address, mode, isa);
            const ByteView view(data);
            // Empty data returns None without building a stream.
            if (view.Size() == 0) return std::nullopt;
            vudu::DecodeStream stream(std::span(view.Bytes(), view.Size()), arguments.Address, arguments.Mode,
                                      arguments.Isa);
            vudu::DecodedInstruction decoded;
            // False here means the bytes end inside the first instruction.
            if (!stream.Next(decoded)) return std::nullopt;
            return MakeInstruction(decoded, stream.Record(), arguments.Isa);
        },
        py::arg("data"), py::arg("address") = py::none(), py::arg("mode") = 32, py::kw_only(),
        py::arg("isa") = "modern",
        "Decodes the instruction at the start of data (bytes-like), as lying at address (an int, or "
        "hexadecimal "
        "text; None: 401000 in 32-bit code, 140001000 in 64-bit code) in mode 32 or 64. None when the bytes "
        "end "
        "inside the instruction; bytes that are no instruction give a one-byte Instruction. isa is 'modern' "
        "(today's instruction set and texts, the default) or 'classic' (the viewer's texts).");

    // The arguments are checked at once, so a bad mode raises when decode_all is called, not at
    // the first next().
    m.def(
        "decode_all",
        [](const py::handle& data, const py::handle& address, const py::handle& mode, const py::handle& isa) {
            // The iterator keeps data alive itself; no decoding happens until the first next().
            const DecodeArguments arguments = ReadDecodeArguments(address, mode, isa);
            return DecodeIterator(data, arguments);
        },
        py::arg("data"), py::arg("address") = py::none(), py::arg("mode") = 32, py::kw_only(),
        py::arg("isa") = "modern",
        "Decodes one instruction after another, as `vudu decode` does: a byte that is no instruction is "
        "stepped over alone, and the iterator stops where the bytes end inside an instruction. The arguments "
        "are decode's.");

    // Made fresh for each read of Row.colours.
    py::class_<Colours>(m, "Colours", "The colours the viewer paints a row in, as #RRGGBB texts.")
        .def_readonly("text", &Colours::Text, "The text's colour.")
        .def_readonly("back", &Colours::Back, "The colour behind the text.")
        .def("__repr__", &ColoursRepr);

    // Each Row shares its walk's row, so many Row objects cost one copy of the walk's data.
    py::class_<Row>(m, "Row", "One row of a walk: an instruction, with what the walk knows about it.")
        .def_property_readonly(
            "address", [](const Row& r) { return r->Address; }, "Its address.")
        .def_property_readonly(
            "bytes",
            [](const Row& r) {
                // Copies the row's bytes into a new bytes object on each read.
                return py::bytes(reinterpret_cast<const char*>(r->Bytes.data()), r->Bytes.size());
            },
            "Its bytes; one byte for bytes that are no instruction.")
        .def_property_readonly(
            "length", [](const Row& r) { return r->Bytes.size(); }, "How many bytes it covers.")
        .def_property_readonly(
            "text", [](const Row& r) { return r->Text; }, "Its text in Intel syntax.")
        .def_property_readonly(
            "branch_kind", [](const Row& r) { return BranchKindEnum().Of(r->BranchKind); }, "Its BranchKind.")
        .def_property_readonly(
            "branch_condition", [](const Row& r) { return ConditionEnum().Of(r->BranchCondition); },
            "The Condition of a conditional transfer; Condition.NONE for others.")
        .def_property_readonly(
            "branch_target",
            [](const Row& r) {
                // Rows carry no separate flag, so a target of 0 reads as None, unlike
                // Instruction.branch_target.
                return r->BranchTarget ? py::object(py::int_(r->BranchTarget)) : py::object(py::none());
            },
            "The address a direct branch goes to, or None.")
        .def_property_readonly(
            "followed",
            [](const Row& r) {
                // A new list on each read: the addresses of the jumps hidden before this row, in
                // the walk's order.
                py::list out;
                for (const uint64_t address : r->Followed) out.append(address);
                return out;
            },
            "The addresses of the jumps the walk followed, and so hid, just before this row.")
        .def_property_readonly(
            "label", [](const Row& r) { return TextOrNone(r->Label); },
            "The name of the export or COFF symbol at its address, or None.")
        .def_property_readonly(
            "ref", [](const Row& r) { return TextOrNone(r->Ref); },
            "What it refers to: an import slot it calls through or reads (DLL!Name), or the export or symbol "
            "a direct branch goes to; None for nothing.")
        .def_property_readonly(
            "colours",
            [](const Row& r) {
                // Turns the row's stored colours into #RRGGBB texts for each read.
                return Colours{vudu::ColourText(r->TextColour), vudu::ColourText(r->BackColour)};
            },
            "The colours the viewer paints it in.")
        .def(
            "as_dict",
            [](const Row& r, bool detail) {
                // Rendered from the shared row with the walk's mode, so it matches the element at
                // the same index of rows_json.
                const std::string json = vudu::RowJson(*r, r.Mode);
                return JsonLoads(detail ? vudu::WithDetailJson(json, r.Detail()) : json);
            },
            py::kw_only(), py::arg("detail") = false,
            "The object `vudu walk --json` prints for it, field for field; with detail=True, that of "
            "`vudu walk --json --detail`.")
        .def("__repr__", &RowRepr);

    // A list walk's result; rows and rows_json are each built on first read and kept.
    py::class_<WalkResult>(m, "Walk", "One walk: its rows, and how it ended.")
        .def_readonly("start", &WalkResult::Start, "The address it started from.")
        .def_readonly("status", &WalkResult::Status, "The status text, as the viewer shows it.")
        .def_property_readonly(
            "end", [](const WalkResult& w) { return vudu::WalkEndName(w.End); },
            "How it ended: 'completed' (all the rows asked for), 'out_of_range' (the start is not mapped), "
            "'unreadable' (the code runs into the file's end), 'jump_cycle' (jumps and no row) or 'loop' "
            "(past "
            "200 rows, it came back to a row it listed and would repeat its rows forever).")
        .def_property_readonly(
            "isa", [](const WalkResult& w) { return vudu::InstructionSetName(w.Isa); },
            "The instruction set it decoded: 'modern' or 'classic'.")
        .def_property_readonly("rows", &WalkResult::List, "Its rows, a list of Row.")
        .def_property_readonly("rows_json", &WalkResult::RowsJsonText,
                               "The rows as one JSON array, as text: the objects `vudu walk --json` prints.")
        .def(
            "as_dict",
            [](WalkResult& w, bool rows) {
                // The closing object first; the rows, when asked for, come from the cached
                // rows_json text, so repeated calls render the JSON only once.
                py::object dict = JsonLoads(w.EndJson());
                // The cached str is parsed into a new list of dicts on each call, so changing the
                // dict does not change rows_json.
                if (rows) dict["rows"] = py::module_::import("json").attr("loads")(w.RowsJsonText());
                return dict;
            },
            py::arg("rows") = true,
            "The object that ends `vudu walk --json` (status, end, start, isa), with the rows' objects under "
            "'rows' unless rows=False.")
        .def("__len__", [](const WalkResult& w) { return w.Rows.size(); })
        .def("__repr__", [](const WalkResult& w) {
            // Counts the walk's rows without making their Row objects.
            return "<Walk from " + vudu::AddressText(w.Start, w.Mode) + ": " + std::to_string(w.Rows.size()) +
                   " rows, " + vudu::WalkEndName(w.End) + ">";
        });

    // The iterator returns itself from __iter__, so it can be consumed once; status, end and
    // as_dict stay None until the walk has ended.
    py::class_<WalkIterator>(m, "WalkIterator",
                             "A walk's rows one at a time, in constant memory; how it ended once it has.")
        .def("__iter__", [](WalkIterator& it) -> WalkIterator& { return it; })
        .def("__next__", &WalkIterator::Next)
        .def_property_readonly("start", &WalkIterator::Start, "The address it starts from.")
        .def_property_readonly("isa", &WalkIterator::Isa,
                               "The instruction set it decodes: 'modern' or 'classic'.")
        .def_property_readonly("rows_done", &WalkIterator::RowsDone, "How many rows it has given so far.")
        .def_property_readonly("status", &WalkIterator::Status,
                               "The status text once it has ended, else None.")
        .def_property_readonly("end", &WalkIterator::End,
                               "How it ended (as Walk.end) once it has, else None.")
        .def("as_dict", &WalkIterator::EndDict,
             "Once it has ended, the object that ends `vudu walk --json` (status, end, start, isa); else "
             "None.")
        .def("__repr__", &WalkIterator::Repr);

    // A copy of one section header; its fields are the header's values as read.
    py::class_<Section>(m, "Section", "A section header, its long name read from the COFF string table.")
        .def_property_readonly(
            "name", [](const Section& s) { return Text(s.Info.Name); }, "Its name.")
        .def_property_readonly(
            "rva", [](const Section& s) { return s.Info.VirtualAddress; },
            "Where it lies, relative to the image base.")
        .def_property_readonly(
            "virtual_size", [](const Section& s) { return s.Info.VirtualSize; }, "Its size in memory.")
        .def_property_readonly(
            "raw_offset", [](const Section& s) { return s.Info.PointerToRawData; },
            "Where its bytes lie in the file.")
        .def_property_readonly(
            "raw_size", [](const Section& s) { return s.Info.SizeOfRawData; },
            "How many bytes the file holds of it.")
        .def_property_readonly(
            "flags", [](const Section& s) { return s.Info.Characteristics; }, "Its Characteristics.")
        .def_property_readonly(
            "flag_names",
            [](const Section& s) {
                // Only the flags SectionFlagNames picks out, in the order it gives them.
                py::list out;
                for (const char* name : vudu::SectionFlagNames(s.Info.Characteristics)) out.append(name);
                return out;
            },
            "The flags a reader looks for first, by name: code, data, bss, discardable, shared, execute, "
            "read, "
            "write.")
        .def(
            "as_dict", [](const Section& s) { return JsonLoads(vudu::SectionJson(s.Info)); },
            "The object `vudu info --json` prints for it.")
        .def("__repr__", [](const Section& s) {
            // The same flag names as flag_names, each preceded by a space, after the address and
            // size.
            std::string flags;
            for (const char* name : vudu::SectionFlagNames(s.Info.Characteristics))
                flags += std::string(" ") + name;
            // The rva and size are shown as eight hexadecimal digits each.
            return "<Section " + s.Info.Name + " rva " + vudu::HexDigits(s.Info.VirtualAddress, 8) +
                   " size " + vudu::HexDigits(s.Info.VirtualSize, 8) + flags + ">";
        });

    // Reads its entry from the shared image's export table on each access.
    py::class_<Export>(m, "Export", "An entry of the export table.")
        .def_property_readonly(
            "name", [](const Export& e) { return TextOrNone((*e).Name); },
            "Its name; None when exported by ordinal only.")
        .def_property_readonly(
            "ordinal", [](const Export& e) { return (*e).Ordinal; }, "Its ordinal, as importers name it.")
        .def_property_readonly(
            "address", [](const Export& e) { return vudu::ExportAddress(*e.Image, *e); },
            "The exported address; for a forwarder, where its text lies.")
        .def_property_readonly(
            "forwarder", [](const Export& e) { return TextOrNone((*e).Forwarder); },
            "The DLL.Name it forwards to, or None.")
        .def(
            "as_dict", [](const Export& e) { return JsonLoads(vudu::ExportJson(*e.Image, *e)); },
            "The object `vudu info --json` prints for it.")
        .def("__repr__", [](const Export& e) {
            // Shows the export's name, then its ordinal after "#".
            const vudu::ExportSymbol& symbol = *e;
            std::string text = "<Export " + vudu::ExportName(symbol) + " #" + std::to_string(symbol.Ordinal);
            // A forwarder shows where it forwards to; its address would only point at that text.
            if (!symbol.Forwarder.empty()) return text + " -> " + symbol.Forwarder + ">";
            return text + " " + vudu::AddressText(vudu::ExportAddress(*e.Image, symbol), e.Image->Mode) + ">";
        });

    // Reads its entry from the shared image's import table on each access.
    py::class_<Import>(m, "Import", "An entry of the import table.")
        .def_property_readonly(
            "dll", [](const Import& i) { return Text((*i).Dll); }, "The DLL it comes from.")
        .def_property_readonly(
            "name", [](const Import& i) { return TextOrNone((*i).Name); },
            "Its name; None when imported by ordinal.")
        .def_property_readonly(
            "ordinal",
            [](const Import& i) {
                // Named imports report None here, because only an import by ordinal is identified
                // by its ordinal.
                return (*i).Name.empty() ? py::object(py::int_((*i).Ordinal)) : py::object(py::none());
            },
            "Its ordinal when imported by ordinal, else None.")
        .def_property_readonly(
            "slot", [](const Import& i) { return vudu::SlotAddress(*i.Image, *i); },
            "The address of the import address table slot the loader fills in.")
        .def(
            "as_dict", [](const Import& i) { return JsonLoads(vudu::ImportJson(*i.Image, *i)); },
            "The object `vudu info --json` prints for it.")
        .def("__repr__", [](const Import& i) {
            return "<Import " + vudu::ImportName(*i) + " slot " +
                   vudu::AddressText(vudu::SlotAddress(*i.Image, *i), i.Image->Mode) + ">";
        });

    // Reads its entry from the shared image's COFF symbol list on each access.
    py::class_<Symbol>(m, "Symbol",
                       "A COFF symbol an unstripped image kept: an external one, or a static function.")
        .def_property_readonly(
            "name", [](const Symbol& s) { return Text((*s).Name); }, "Its name.")
        .def_property_readonly(
            "address", [](const Symbol& s) { return s.Image->ImageBase + (*s).Rva; }, "Its address.")
        .def(
            "as_dict", [](const Symbol& s) { return JsonLoads(vudu::CoffSymbolJson(*s.Image, *s)); },
            "The object `vudu info --json` prints for it.")
        .def("__repr__", [](const Symbol& s) {
            // The address is the image base plus the symbol's RVA, the same value the address
            // property gives.
            return "<Symbol " + (*s).Name + " " +
                   vudu::AddressText(s.Image->ImageBase + (*s).Rva, s.Image->Mode) + ">";
        });

    // Image(path) or Image(data=...); a file that cannot be loaded raises ImageError from the
    // constructor.
    py::class_<Image>(m, "Image", "A PE32 or PE32+ file, loaded and checked: Image(path) or Image(data=...).")
        .def(py::init(&Image::Open), py::arg("path") = py::none(), py::kw_only(),
             py::arg("data") = py::none(),
             "Loads the file at path (str or os.PathLike), or the bytes-like data; raises ImageError with "
             "vudu's message for what is no PE image.")
        .def_property_readonly("path", &Image::Path, "The path it was loaded from, or None for data=.")
        .def_property_readonly(
            "format", [](const Image& i) { return vudu::FormatName(i.Buffer()); }, "'PE32+' or 'PE32'.")
        .def_property_readonly("mode", &Image::Mode, "64 for PE32+, 32 for PE32: how its code decodes.")
        .def_property_readonly(
            "machine", [](const Image& i) { return i.Buffer().Machine; }, "The file header's Machine.")
        .def_property_readonly(
            "machine_name", [](const Image& i) { return vudu::MachineName(i.Buffer().Machine); },
            "The Machine by name ('i386', 'x86-64', ...; 'unknown').")
        .def_property_readonly(
            "image_base", [](const Image& i) { return i.Buffer().ImageBase; }, "Its ImageBase.")
        .def_property_readonly("entry_point", &Image::EntryPoint, "Its entry point's address, or None.")
        .def_property_readonly(
            "size_of_image", [](const Image& i) { return i.Buffer().SizeOfImage; }, "Its SizeOfImage.")
        .def_property_readonly("sections", &Image::Sections, "Its section headers, a list of Section.")
        .def_property_readonly(
            "dll_name", [](const Image& i) { return TextOrNone(i.Buffer().Symbols.DllName); },
            "The name its export table gives it, or None.")
        .def_property_readonly(
            "exports", [](const Image& i) { return i.Items<Export>(i.Buffer().Symbols.Exports); },
            "Its export table, a list of Export.")
        .def_property_readonly(
            "imports", [](const Image& i) { return i.Items<Import>(i.Buffer().Symbols.Imports); },
            "Its import table, a list of Import.")
        .def_property_readonly(
            "symbols", [](const Image& i) { return i.Items<Symbol>(i.Buffer().Symbols.Coff); },
            "The COFF symbols it kept, a list of Symbol (empty for a stripped image).")
        .def_property_readonly(
            "symbol_fault", [](const Image& i) { return TextOrNone(i.Buffer().Symbols.Fault); },
            "The first damage met in its symbol tables, or None.")
        .def("walk", &Image::Walk, py::arg("at") = py::none(), py::arg("count") = vudu::LineCount,
             py::kw_only(), py::arg("isa") = "modern",
             "Walks as the viewer does from at (an address, as an int or hexadecimal text; None: the entry "
             "point), for count rows (1 to MAX_LIST_ROWS), and returns the Walk with its rows. isa is "
             "'modern' "
             "(the default) or 'classic'; jumps are followed alike in both.")
        .def("iter_walk", &Image::IterWalk, py::arg("at") = py::none(), py::arg("count") = py::none(),
             py::kw_only(), py::arg("isa") = "modern",
             "The same walk as a WalkIterator of Row, in constant memory; count None walks until the walk "
             "ends (every walk does: past 200 rows one that comes back to a row it listed ends as a loop).")
        .def("as_dict", &Image::AsDict,
             "The object `vudu info --json` prints for it ('file' the path, None for data=).")
        .def("__repr__", &Image::Repr);

    // The detail's attributes on decoded instructions and on rows: mnemonic, operands, regs_read, ...
    vudu_python::AddDetailAttributes(
        m.attr("Instruction"),
        [](py::handle self) -> const VuduDetail& { return self.cast<const Instruction&>().Detail(); },
        [](py::handle self) { return std::string_view(self.cast<const Instruction&>().Text); });
    // Rows get the same detail attributes as Instruction, reading their text from the shared row.
    vudu_python::AddDetailAttributes(
        m.attr("Row"), [](py::handle self) -> const VuduDetail& { return self.cast<const Row&>().Detail(); },
        [](py::handle self) { return std::string_view(self.cast<const Row&>()->Text); });

    // Whole-image analysis: Image.functions, Image.cfg, Image.xrefs_to (python/analysis_bindings.cpp).
    vudu_python::RegisterAnalysis(m, [](py::handle image) { return image.cast<const Image&>().Shared(); });
}
