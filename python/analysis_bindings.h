// The whole-image analysis's part of the Python module, kept apart from the module's own types: the
// module calls RegisterAnalysis at the end of its definition, with a way to reach an Image's buffer.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>

#include "pe/image_loader.h"

namespace vudu_python {

using BufferOf = std::function<std::shared_ptr<const vudu::ImageBuffer>(pybind11::handle image)>;

// Adds Image.functions, Image.cfg and Image.xrefs_to, and the Cfg class, to the module m, whose
// Image class is already defined.
void RegisterAnalysis(pybind11::module_& m, const BufferOf& bufferOf);

}  // namespace vudu_python
