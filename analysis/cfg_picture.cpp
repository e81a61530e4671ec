/*
 * Draws DOT text into SVG or PNG bytes through Graphviz's library when the build includes it.
 * Otherwise it reports that it cannot draw. Every failure comes back as a Picture with an Error
 * and no Data.
 */
#include "analysis/cfg_picture.h"

#include <mutex>

#ifdef VUDU_HAVE_GRAPHVIZ
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#endif

namespace vudu::analysis {

#ifdef VUDU_HAVE_GRAPHVIZ

bool CanRender() { return true; }

// Steps in order: check the format, make a context, read the graph, lay it out, draw it. Whatever
// was made is freed in reverse order on every path, and only one call runs at a time.
Picture RenderDot(const std::string& dot, const std::string& format) {
    // Graphviz keeps global state: one drawing at a time.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    Picture picture;
    // The format is checked before Graphviz is touched, so a bad name costs no context.
    if (format != "svg" && format != "png") {
        picture.Error = "unknown picture format '" + format + "'";
        return picture;
    }
    agseterr(AGMAX);  // warnings about fonts and sizes would go to stderr
    GVC_t* context = gvContext();
    if (!context) {
        picture.Error = "Graphviz could not be started";
        return picture;
    }
    Agraph_t* graph = agmemread(dot.c_str());
    if (!graph) {
        picture.Error = "Graphviz could not read the graph";
        gvFreeContext(context);
        return picture;
    }
    if (gvLayout(context, graph, "dot") != 0) {
        picture.Error = "Graphviz could not lay out the graph";
    } else {
        char* data = nullptr;
        unsigned int length = 0;
        if (gvRenderData(context, graph, format.c_str(), &data, &length) != 0 || !data) {
            picture.Error = "Graphviz could not draw " + format + " (is its plugin installed?)";
        } else {
            // The drawn bytes are copied into Data before Graphviz's buffer is freed just below.
            picture.Data.assign(data, length);
        }
        if (data) gvFreeRenderData(data);
        gvFreeLayout(context, graph);
    }
    agclose(graph);
    gvFreeContext(context);
    return picture;
}

#else

bool CanRender() { return false; }

// Both arguments are ignored; the result is always an error with empty Data.
Picture RenderDot(const std::string&, const std::string&) {
    return Picture{{}, "this build has no Graphviz library (install libgraphviz-dev and build again)"};
}

#endif

}  // namespace vudu::analysis
