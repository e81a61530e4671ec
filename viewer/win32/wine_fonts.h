// Under wine, the fonts the dialog is designed for.
#pragma once

namespace vudu {

// Under wine, makes wine's own fonts (MS Sans Serif, Tahoma, Marlett) known to this process,
// from wine's data folder on the host. Does nothing on Windows.
void LoadWineFonts();

}  // namespace vudu
