// The whole-image analysis for scripts: Image.functions(), Image.cfg() and Image.xrefs_to(), with a
// graph's blocks, edges, DOT text, picture and networkx form. The graph's rows are the command line's
// own JSON, read back, so `vudu cfg --json` and a script always agree.
#include "python/analysis_bindings.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/cfg.h"
#include "analysis/cfg_output.h"
#include "analysis/cfg_picture.h"
#include "analysis/cross_references.h"
#include "analysis/functions.h"
#include "analysis/references.h"
#include "pe/image_info.h"
#include "walk/decode_at.h"

namespace py = pybind11;

namespace vudu_python {
namespace {

// Turns a script's isa string into the engine's instruction set; any name ParseInstructionSet
// rejects becomes a Python ValueError.
vudu::InstructionSet IsaNamed(const std::string& name) {
    if (const std::optional<vudu::InstructionSet> isa = vudu::ParseInstructionSet(name)) return *isa;
    throw py::value_error("isa must be 'classic' or 'modern', not '" + name + "'");
}

// Json and Dot are filled once, while the image facts exist; every Python-side view is derived
// later from Json alone.
struct Graph {
    uint64_t Start = 0;
    std::string Status;
    std::string Json;
    std::string Dot;
    // Null until first needed. Object() parses Json once and then returns the same dict, so
    // blocks, folded, edges and the repr share one parse.
    py::object Parsed;

    const py::object& Object() {
        if (!Parsed) Parsed = py::module_::import("json").attr("loads")(Json);
        return Parsed;
    }
    py::object Blocks() { return Object()["blocks"]; }
    py::object Folded() { return Object()["folded"]; }

    // (from, to, kind) for every successor of every block, addresses as the blocks show them.
    py::list Edges() {
        py::list edges;
        // Each successor yields one tuple, so a block with taken and not_taken successors gives
        // two edges with the same from address.
        for (py::handle block : Blocks()) {
            for (py::handle successor : block["successors"])
                edges.append(py::make_tuple(block["address"], successor["address"], successor["kind"]));
        }
        return edges;
    }

    void Render(const std::string& path, std::optional<std::string> format) {
        // An explicit format wins. Otherwise the text after the path's last dot is lower-cased, so
        // "graph.SVG" renders svg, while a path without a dot fails below.
        std::string kind = format.value_or("");
        if (kind.empty()) {
            const size_t dot = path.rfind('.');
            kind = dot == std::string::npos ? "" : path.substr(dot + 1);
            std::transform(kind.begin(), kind.end(), kind.begin(),
                           [](unsigned char c) { return std::tolower(c); });
        }
        std::string data;
        // dot and gv write the stored Graphviz text unchanged; only svg and png go through
        // RenderDot, and its error text becomes a RuntimeError.
        if (kind == "dot" || kind == "gv") {
            data = Dot;
        } else if (kind == "svg" || kind == "png") {
            const vudu::analysis::Picture picture = vudu::analysis::RenderDot(Dot, kind);
            if (!picture.Error.empty()) throw std::runtime_error(picture.Error);
            data = picture.Data;
        } else {
            throw py::value_error("render writes dot, svg or png; give format= or a path ending in one");
        }
        // Binary mode lets png bytes pass unchanged. A failure to open or to write is caught by
        // the stream check after the write.
        std::ofstream out(path, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }

    // networkx is imported only here, so the rest of the module works without it until to_networkx
    // is called.
    py::object NetworkX() {
        const py::object graph = py::module_::import("networkx").attr("DiGraph")();
        // Graph-level attributes carry the start as the JSON shows it and the status string.
        graph.attr("graph")["start"] = Object()["start"];
        graph.attr("graph")["status"] = Status;
        // All nodes are added before any edge, each with its rows. An edge to an address that is
        // no block still makes networkx create that node, without rows.
        for (py::handle block : Blocks())
            graph.attr("add_node")(block["address"], py::arg("rows") = block["rows"]);
        for (py::handle block : Blocks()) {
            for (py::handle successor : block["successors"])
                graph.attr("add_edge")(block["address"], successor["address"],
                                       py::arg("kind") = successor["kind"]);
        }
        return graph;
    }
};

// An empty name becomes None, as functions() documents for a function without an export.
py::object NameOrNone(const std::string& name) {
    return name.empty() ? py::object(py::none()) : py::str(name);
}

}  // namespace

// Attaches methods to the module's existing Image class. bufferOf turns the Python self into the
// shared image buffer each method reads.
void RegisterAnalysis(py::module_& m, const BufferOf& bufferOf) {
    py::class_<Graph>(m, "Cfg", "The control-flow graph of one function.")
        .def_readonly("start", &Graph::Start, "The address of the function's first instruction.")
        .def_readonly("status", &Graph::Status, "'complete', or why the graph stopped short (a limit met).")
        .def_property_readonly("blocks", &Graph::Blocks,
                               "dicts: address, rows (as `vudu walk --json` prints them), successors "
                               "(address, kind: taken, not_taken, jump, fallthrough, folded)")
        .def_property_readonly("edges", &Graph::Edges, "(from, to, kind) tuples")
        .def_property_readonly("folded", &Graph::Folded, "dicts: address, reason")
        .def_readonly("json", &Graph::Json, "the graph as `vudu cfg --format json` prints it")
        .def(
            "to_dot", [](const Graph& g) { return g.Dot; }, "the graph in Graphviz's language")
        .def("render", &Graph::Render, py::arg("path"), py::arg("format") = py::none(),
             "Writes the graph laid out by Graphviz as svg or png, or as dot text; the format by default "
             "from the path's ending.")
        .def("__repr__",
             [](Graph& g) {
                 // Reading start from the parsed JSON means the first repr also triggers the
                 // parse.
                 return "<Cfg " + g.Object()["start"].cast<std::string>() + ": " +
                        std::to_string(py::len(g.Blocks())) + " blocks, " + g.Status + ">";
             })
        .def("to_networkx", &Graph::NetworkX,
             "A networkx.DiGraph: nodes are block addresses with their rows, edges carry their kind.");

    // Each method is a cpp_function marked is_method(image) and set as an attribute, so Python
    // passes the Image as self.
    py::object image = m.attr("Image");
    image.attr("functions") = py::cpp_function(
        [bufferOf](py::handle self, bool noPdata, bool fold, const std::string& isa) {
            // Holding the shared pointer keeps the buffer alive for the whole call, including the
            // part run without the GIL.
            const std::shared_ptr<const vudu::ImageBuffer> buffer = bufferOf(self);
            vudu::analysis::ImageAnalysis analysis;
            {
                // The analysis runs with the GIL released, so other Python threads can proceed.
                // Its results become Python objects only after the GIL is taken back.
                py::gil_scoped_release unlocked;
                const vudu::analysis::ImageFacts facts(*buffer, IsaNamed(isa), !noPdata);
                vudu::analysis::AnalysisOptions options;
                // The negated no_pdata goes both to the facts and to the options.
                options.UsePdata = !noPdata;
                options.Fold = fold;
                analysis = vudu::analysis::AnalyseImage(facts, options);
            }
            py::list out;
            for (const vudu::analysis::FunctionInfo& f : analysis.Functions) {
                py::dict item;
                item["address"] = f.Address;
                item["name"] = NameOrNone(f.Name);
                item["blocks"] = f.Blocks;
                item["instructions"] = f.Instructions;
                item["calls"] = f.Calls;
                item["callers"] = f.Callers;
                // found is the text name of where the function's start came from.
                item["found"] = vudu::analysis::StartSourceName(f.Source);
                out.append(std::move(item));
            }
            return out;
        },
        py::is_method(image), py::kw_only(), py::arg("no_pdata") = false, py::arg("fold") = false,
        py::arg("isa") = "modern",
        "The functions recursive traversal finds, as `vudu functions --json` lists them: dicts with "
        "address, name (None: no export), blocks, instructions, calls, callers, found (where the start "
        "came from).");

    image.attr("cfg") = py::cpp_function(
        [bufferOf](py::handle self, std::optional<uint64_t> at, std::optional<std::string> name, bool fold,
                   const std::string& isa) {
            const std::shared_ptr<const vudu::ImageBuffer> buffer = bufferOf(self);
            // at and name exclude each other; with neither given, the graph starts at the image's
            // entry address.
            if (at && name) throw py::value_error("give at= or name=, not both");
            uint64_t start = buffer->EntryAddress;
            if (at) start = *at;
            if (name) {
                bool found = false;
                // The first export of that name that is not a forwarder wins. A name matched only
                // by forwarders raises KeyError, like an unknown name.
                for (const vudu::ExportSymbol& e : buffer->Symbols.Exports) {
                    if (e.Name == *name && e.Forwarder.empty()) {
                        start = vudu::ExportAddress(*buffer, e);
                        found = true;
                        break;
                    }
                }
                if (!found) throw py::key_error("no export named '" + *name + "'");
            }
            Graph graph;
            {
                py::gil_scoped_release unlocked;
                const vudu::analysis::ImageFacts facts(*buffer, IsaNamed(isa));
                vudu::analysis::CfgOptions options;
                options.Fold = fold;
                // The graph builder uses this to ask whether an address is another named start. It
                // holds facts by reference and is used only by BuildCfg inside this block, where
                // facts lives.
                options.IsOtherStart = [&facts](uint64_t address) { return facts.IsNamedStart(address); };
                const vudu::analysis::Cfg cfg = vudu::analysis::BuildCfg(facts, start, options);
                graph.Start = cfg.Start;
                graph.Status = cfg.Status;
                // The JSON and DOT text are made here, while facts lives, because the Graph
                // outlives it and builds its other views from Json.
                graph.Json = vudu::analysis::CfgJson(facts, cfg);
                graph.Dot = vudu::analysis::CfgDot(facts, cfg);
            }
            return graph;
        },
        py::is_method(image), py::arg("at") = py::none(), py::arg("name") = py::none(), py::kw_only(),
        py::arg("fold") = false, py::arg("isa") = "modern",
        "The control-flow graph of the function at at= (an address) or name= (an export), the entry "
        "point by default; fold=True folds opaque predicates, as `vudu cfg --fold`.");

    image.attr("xrefs_to") = py::cpp_function(
        [bufferOf](py::handle self, uint64_t address, bool noPdata, const std::string& isa) {
            const std::shared_ptr<const vudu::ImageBuffer> buffer = bufferOf(self);
            std::vector<vudu::analysis::CrossReference> found;
            std::vector<std::string> rows;
            {
                py::gil_scoped_release unlocked;
                // Row JSON is built without the GIL and kept as strings; parsing them into Python
                // objects waits until the GIL is back.
                const vudu::analysis::ImageFacts facts(*buffer, IsaNamed(isa), !noPdata);
                vudu::analysis::AnalysisOptions options;
                options.UsePdata = !noPdata;
                found = vudu::analysis::FindCrossReferences(facts, address, options).Found;
                // One row is pushed per reference, so rows[i] belongs to found[i] in the loop
                // below.
                for (const vudu::analysis::CrossReference& f : found)
                    rows.push_back(vudu::analysis::ShownRowJson(
                        vudu::analysis::MakeShownRow(facts, f.From, {}), buffer->Mode));
            }
            // json.loads is looked up once and reused for every row.
            const py::object loads = py::module_::import("json").attr("loads");
            py::list out;
            for (size_t i = 0; i < found.size(); ++i) {
                py::dict item;
                item["address"] = found[i].From;
                item["kind"] = vudu::analysis::RefKindName(found[i].Kind);
                item["function"] = found[i].Function;
                item["row"] = loads(rows[i]);
                out.append(std::move(item));
            }
            return out;
        },
        py::is_method(image), py::arg("address"), py::kw_only(), py::arg("no_pdata") = false,
        py::arg("isa") = "modern",
        "Every instruction of the image's functions that refers to address, as `vudu xrefs --json` lists "
        "them: dicts with address, kind (call, jump, branch, read, write, address), function and row.");
}

}  // namespace vudu_python
