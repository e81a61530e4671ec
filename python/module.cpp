// The vudu Python module: the engine's Disasm and the viewer's walk, for scripts. The names and their
// meaning are the ones the command line uses, so a script's results compare with `vudu decode --json`
// and `vudu walk --json` line for line.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Disasm.h"
#include "walk/address_text.h"
#include "walk/decode_at.h"
#include "walk/decode_stream.h"
#include "walk/walk.h"
#include "pe/image_info.h"
#include "pe/image_loader.h"
#include "pe/pe_symbols.h"
#include "walk/walk_rows.h"
#include "python/analysis_bindings.h"

namespace py = pybind11;

namespace {

// One decoded instruction, as `vudu decode` reports it.
struct Instruction {
    uint64_t Address = 0;
    std::string Bytes;
    int32_t Result = 0;  // Disasm's result: the length, or -1 for bytes that are not an instruction
    std::string Text;
    int32_t BranchKind = 0;
    int32_t BranchCondition = 0;
    uint64_t BranchTarget = 0;
    bool Wide = false;  // 64-bit code: addresses show 16 digits

    int Length() const { return static_cast<int>(Bytes.size()); }
};

uint32_t EngineMode(int mode) {
    if (mode == 32) return 0;
    if (mode == 64) return 64;
    throw py::value_error("mode must be 32 or 64, not " + std::to_string(mode));
}

vudu::InstructionSet Isa(const std::string& name) {
    if (const std::optional<vudu::InstructionSet> isa = vudu::ParseInstructionSet(name)) return *isa;
    throw py::value_error("isa must be 'classic' or 'modern', not '" + name + "'");
}

uint64_t StartAddress(std::optional<uint64_t> address, uint32_t engineMode) {
    const bool wide = engineMode == 64;
    const uint64_t va = address.value_or(vudu::DefaultDecodeAddress(engineMode));
    if (!wide && va > 0xFFFFFFFFull) throw py::value_error("address does not fit 32-bit code");
    return va;
}

Instruction MakeInstruction(const vudu::DecodedInstruction& decoded, const InstructionRecord& record) {
    return Instruction{decoded.Address,
                       std::string(reinterpret_cast<const char*>(decoded.Bytes.data()), decoded.Bytes.size()),
                       decoded.Result,
                       record.Text,
                       record.BranchKind,
                       record.BranchCondition,
                       record.BranchTarget,
                       record.Mode == 64};
}

// Bytes from any object with the buffer protocol, kept alive with the view.
struct ByteView {
    explicit ByteView(const py::buffer& data) : info(data.request()) {
        if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1)
            throw py::type_error("data must be contiguous bytes");
    }
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(info.ptr); }
    size_t Size() const { return static_cast<size_t>(info.size); }
    py::buffer_info info;
};

// decode_all's iterator: decodes one instruction per step, so a large buffer never turns into a
// large list unless the script asks for one.
class DecodeIterator {
  public:
    DecodeIterator(py::buffer data, uint64_t address, uint32_t engineMode, vudu::InstructionSet isa)
        : data_(std::move(data)),
          view_(data_),
          stream_(std::span(view_.Bytes(), view_.Size()), address, engineMode, isa) {}

    Instruction Next() {
        vudu::DecodedInstruction decoded;
        if (!stream_.Next(decoded)) throw py::stop_iteration();
        return MakeInstruction(decoded, stream_.Record());
    }

  private:
    py::buffer data_;
    ByteView view_;
    vudu::DecodeStream stream_;
};

const char* EndName(vudu::WalkEnd end) {
    switch (end) {
        case vudu::WalkEnd::Completed:
            return "completed";
        case vudu::WalkEnd::BadAddress:
            return "bad_address";
        case vudu::WalkEnd::OutOfRange:
            return "out_of_range";
        case vudu::WalkEnd::Unreadable:
            return "unreadable";
        case vudu::WalkEnd::JumpCycle:
            return "jump_cycle";
        case vudu::WalkEnd::Stopped:
            break;
    }
    return "stopped";
}

struct WalkResult {
    std::string Start;  // the address text the walk started from
    std::string Status;
    std::string End;
    std::string Isa;
    std::string RowsJson = "[]";  // the rows as the command line prints them, in one JSON array
    py::object Rows;              // RowsJson read, on first use

    const py::object& ParsedRows() {
        // The rows are the command line's own JSON, read back: the two can never drift apart.
        if (!Rows) Rows = py::module_::import("json").attr("loads")(RowsJson);
        return Rows;
    }
};

// Names read from a file are bytes of any value; Latin-1 turns each into one character, never failing.
py::str Text(const std::string& bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr));
}

// A name, or None when the file gives none.
py::object TextOrNone(const std::string& bytes) {
    return bytes.empty() ? py::object(py::none()) : Text(bytes);
}

struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Image {
  public:
    explicit Image(vudu::LoadResult loaded) {
        if (!loaded.Image) {
            std::string message = vudu::Describe(loaded.Error);
            if (!loaded.Reason.empty()) message += ": " + loaded.Reason;
            throw ImageError(message);
        }
        image_ = std::move(loaded.Image);
    }

    static Image Open(const py::object& path, std::optional<py::buffer> data) {
        if (path.is_none() == !data.has_value())
            throw py::type_error("Image takes a path or data=, one of them");
        if (!path.is_none()) {
            const std::string name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
            vudu::LoadResult loaded;
            {
                py::gil_scoped_release unlocked;
                loaded = vudu::LoadImage(name);
            }
            return Image(std::move(loaded));
        }
        const ByteView view(*data);
        return Image(vudu::LoadImageFromBytes(std::span<const uint8_t>(view.Bytes(), view.Size())));
    }

    const std::shared_ptr<const vudu::ImageBuffer>& Buffer() const { return image_; }
    int Mode() const { return image_->Mode == 64 ? 64 : 32; }
    std::string Format() const { return vudu::FormatName(*image_); }
    uint64_t ImageBase() const { return image_->ImageBase; }
    uint64_t Entry() const { return image_->EntryAddress; }

    py::list Sections() const {
        py::list out;
        for (const vudu::SectionInfo& section : vudu::ReadSections(*image_)) {
            py::dict item;
            item["name"] = Text(section.Name);
            item["virtual_address"] = section.VirtualAddress;  // relative to the image base, as in the file
            item["virtual_size"] = section.VirtualSize;
            item["raw_offset"] = section.PointerToRawData;
            item["raw_size"] = section.SizeOfRawData;
            item["flags"] = section.Characteristics;
            out.append(std::move(item));
        }
        return out;
    }

    py::list Exports() const {
        py::list out;
        for (const vudu::ExportSymbol& symbol : image_->Symbols.Exports) {
            py::dict item;
            item["name"] = TextOrNone(symbol.Name);
            item["ordinal"] = symbol.Ordinal;
            item["address"] = vudu::ExportAddress(*image_, symbol);
            item["forwarder"] = TextOrNone(symbol.Forwarder);
            out.append(std::move(item));
        }
        return out;
    }

    py::list Imports() const {
        py::list out;
        for (const vudu::ImportSymbol& symbol : image_->Symbols.Imports) {
            py::dict item;
            item["dll"] = Text(symbol.Dll);
            item["name"] = TextOrNone(symbol.Name);
            item["ordinal"] =
                symbol.Name.empty() ? py::object(py::int_(symbol.Ordinal)) : py::object(py::none());
            item["slot"] = vudu::SlotAddress(*image_, symbol);
            out.append(std::move(item));
        }
        return out;
    }

    // at: None for the entry point, an address, or a text read as the viewer's address box reads it.
    WalkResult Walk(const py::object& at, int count, const std::string& isaName) const {
        if (count < 1) throw py::value_error("count must be at least 1");
        const vudu::InstructionSet isa = Isa(isaName);
        WalkResult result;
        result.Isa = vudu::InstructionSetName(isa);
        uint64_t start = image_->EntryAddress;
        if (py::isinstance<py::str>(at)) {
            const std::string boxText = at.cast<std::string>();
            const std::optional<uint64_t> parsed = vudu::ParseAddress(boxText);
            if (!parsed) {
                result.Start = boxText;
                result.Status = vudu::EnterAddressStatus;
                result.End = EndName(vudu::WalkEnd::BadAddress);
                return result;
            }
            start = *parsed;
        } else if (!at.is_none()) {
            start = at.cast<uint64_t>();
        }
        vudu::WalkReport report;
        std::string rowsJson = "[";
        {
            py::gil_scoped_release unlocked;
            report = vudu::WalkRows(*image_, start, count, nullptr, isa);
            for (size_t i = 0; i < report.Rows.size(); ++i) {
                if (i) rowsJson += ",";
                rowsJson += vudu::RowJson(report.Rows[i], image_->Mode);
            }
        }
        rowsJson += "]";
        result.Start = vudu::AddressText(start, image_->Mode);
        result.Status = report.Status;
        result.End = EndName(report.End);
        result.RowsJson = std::move(rowsJson);
        return result;
    }

  private:
    std::shared_ptr<const vudu::ImageBuffer> image_;
};

}  // namespace

PYBIND11_MODULE(_vudu, m) {
    m.doc() = "The vudu x86 / x86-64 decoder and the flow-following walk of PE files.";

    py::class_<Instruction>(m, "Instruction", "One decoded instruction.")
        .def_readonly("address", &Instruction::Address)
        .def_property_readonly("bytes", [](const Instruction& i) { return py::bytes(i.Bytes); })
        .def_property_readonly("length", &Instruction::Length)
        .def_readonly("result", &Instruction::Result,
                      "the engine's result: the length, or -1 for undefined bytes")
        .def_readonly("text", &Instruction::Text)
        .def_readonly("branch_kind", &Instruction::BranchKind)
        .def_readonly("branch_condition", &Instruction::BranchCondition)
        .def_readonly("branch_target", &Instruction::BranchTarget)
        .def("__repr__", [](const Instruction& i) {
            return "<Instruction " + vudu::AddressText(i.Address, i.Wide ? 64 : 0) + " " + i.Text + ">";
        });

    py::class_<DecodeIterator>(m, "DecodeIterator")
        .def("__iter__", [](DecodeIterator& it) -> DecodeIterator& { return it; })
        .def("__next__", &DecodeIterator::Next);

    m.def(
        "decode",
        [](const py::buffer& data, std::optional<uint64_t> address, int mode,
           const std::string& isa) -> std::optional<Instruction> {
            const uint32_t engineMode = EngineMode(mode);
            const vudu::InstructionSet instructionSet = Isa(isa);
            const ByteView view(data);
            if (view.Size() == 0) return std::nullopt;
            vudu::DecodeStream stream(std::span(view.Bytes(), view.Size()), StartAddress(address, engineMode),
                                      engineMode, instructionSet);
            vudu::DecodedInstruction decoded;
            if (!stream.Next(decoded)) return std::nullopt;
            return MakeInstruction(decoded, stream.Record());
        },
        py::arg("data"), py::arg("address") = py::none(), py::arg("mode") = 32, py::kw_only(),
        py::arg("isa") = "classic",
        "Decodes the instruction at the start of data; None when the bytes end inside it. isa is "
        "'classic' (the viewer's texts, the default) or 'modern' (today's extensions and texts).");

    m.def(
        "decode_all",
        [](py::buffer data, std::optional<uint64_t> address, int mode, const std::string& isa) {
            const uint32_t engineMode = EngineMode(mode);
            const vudu::InstructionSet instructionSet = Isa(isa);
            return DecodeIterator(std::move(data), StartAddress(address, engineMode), engineMode,
                                  instructionSet);
        },
        py::arg("data"), py::arg("address") = py::none(), py::arg("mode") = 32, py::kw_only(),
        py::arg("isa") = "classic",
        "Decodes one instruction after another, stepping one byte over bytes that are not an "
        "instruction, and stops where the bytes end inside an instruction. isa is 'classic' (the "
        "default) or 'modern', as for decode.");

    py::register_exception<ImageError>(m, "ImageError");

    py::class_<WalkResult>(m, "Walk", "One walk: its rows and its status text.")
        .def_readonly("start", &WalkResult::Start, "the address text the walk started from")
        .def_readonly("status", &WalkResult::Status)
        .def_readonly("end", &WalkResult::End,
                      "how it ended: completed, bad_address, out_of_range, unreadable or jump_cycle")
        .def_readonly("isa", &WalkResult::Isa, "the instruction set it decoded: classic or modern")
        .def_property_readonly("rows", &WalkResult::ParsedRows,
                               "one dict per row, with the fields and values of `vudu walk --json`")
        .def_readonly("rows_json", &WalkResult::RowsJson, "the rows as one JSON array, as text");

    py::class_<Image>(m, "Image", "A PE32 or PE32+ file, loaded and checked.")
        .def(py::init(&Image::Open), py::arg("path") = py::none(), py::kw_only(),
             py::arg("data") = py::none())
        .def_property_readonly("mode", &Image::Mode)
        .def_property_readonly("format", &Image::Format)
        .def_property_readonly("image_base", &Image::ImageBase)
        .def_property_readonly("entry", &Image::Entry)
        .def_property_readonly(
            "sections", &Image::Sections,
            "dicts: name, virtual_address (relative to the image base), virtual_size, raw_offset, "
            "raw_size, flags")
        .def_property_readonly("exports", &Image::Exports,
                               "dicts: name (None: by ordinal), ordinal, address, "
                               "forwarder (None, or the DLL.Name it forwards to)")
        .def_property_readonly("imports", &Image::Imports,
                               "dicts: dll, name (None: by ordinal), ordinal (None: by name), slot")
        .def("walk", &Image::Walk, py::arg("at") = py::none(), py::arg("count") = vudu::LineCount,
             py::kw_only(), py::arg("isa") = "classic",
             "Walks as the viewer does from at (None: the entry point), decoding with isa: 'classic' "
             "(the default) or 'modern'; jumps are followed alike in both.");

    // Whole-image analysis: Image.functions, Image.cfg, Image.xrefs_to (python/analysis_bindings.cpp).
    vudu_python::RegisterAnalysis(m, [](py::handle image) { return image.cast<const Image&>().Buffer(); });
}
