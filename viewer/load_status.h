// How the window words a failed load in its status bar.
#ifndef VUDU_VIEWER_LOAD_STATUS_H
#define VUDU_VIEWER_LOAD_STATUS_H

#include <string>

#include "pe/image_loader.h"

namespace vudu {

// "--> " and what the error means, as every status text of the window starts.
std::string LoadStatus(LoadError error);

}  // namespace vudu

#endif
