// Pictures of a graph: DOT text laid out and drawn by Graphviz's own library (gvc, cgraph).
#ifndef VUDU_ANALYSIS_CFG_PICTURE_H
#define VUDU_ANALYSIS_CFG_PICTURE_H

#include <string>

namespace vudu::analysis {

struct Picture {
    std::string Data;   // the file's bytes
    std::string Error;  // empty when drawn
};

// Lays out DOT text with the dot layout and draws it as format: "svg" or "png".
Picture RenderDot(const std::string& dot, const std::string& format);

// Whether this build can draw (it was built with Graphviz's library).
bool CanRender();

}  // namespace vudu::analysis

#endif
