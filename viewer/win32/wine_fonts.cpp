// Debian's wine does not find the fonts it installs itself, and then draws the dialog in the host's
// sans-serif, whose wider letters stretch every control sized in dialog units past the listing.
// Loading wine's fonts into the process gives the dialog the metrics it has on Windows. Wine tells
// where its data lies in WINEDATADIR; Windows has no such variable, so there nothing happens.
#include "viewer/win32/wine_fonts.h"

#include <windows.h>

#include <string>

namespace vudu {

void LoadWineFonts() {
    char data[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("WINEDATADIR", data, sizeof data);
    if (length == 0 || length >= sizeof data) return;
    std::string folder = data;  // "\??\Z:\usr\share\wine": an NT path
    if (folder.rfind("\\??\\", 0) == 0) folder.erase(0, 4);
    folder += "\\fonts\\";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            AddFontResourceExA((folder + found.cFileName).c_str(), FR_PRIVATE, nullptr);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace vudu
