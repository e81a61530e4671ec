/*
 * Prefixes the error's description with the status marker.
 */
#include "viewer/load_status.h"

namespace vudu {

std::string LoadStatus(LoadError error) { return std::string("--> ") + Describe(error); }

}  // namespace vudu
