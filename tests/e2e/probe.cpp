// A small Windows console program that the end-to-end test runs beside the viewer, under the same
// wine desktop, to read what a screenshot cannot: control texts, positions and the clipboard's bytes.
//
//   probe window            "x y" of the viewer's client area on the screen (exit 1: no window)
//   probe control ID        "x y w h" of the dialog control ID, on the screen
//   probe status            the status bar's text
//   probe address           the address box's text
//   probe scrollpos         the listing scroll bar's position
//   probe clipboard         the clipboard's text bytes in hexadecimal, up to its zero
//   probe wintitle TITLE    exit 0 when a top-level window of that title exists
//   probe font              "height average-width" of the listing's font as this system renders it
//   probe scrollmetrics     "arrow thumb": heights of a vertical scroll bar's arrow and thumb
//   probe close             asks the viewer to close
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND Viewer() { return FindWindowA(nullptr, "VuDudivizedu for pallidorium"); }

void PrintText(HWND control) {
    char text[512] = {};
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    std::printf("%s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* command = argv[1];
    if (std::strcmp(command, "wintitle") == 0) return argc > 2 && FindWindowA(nullptr, argv[2]) ? 0 : 1;
    if (std::strcmp(command, "clipboard") == 0) {
        if (!OpenClipboard(nullptr)) return 1;
        HANDLE data = GetClipboardData(CF_TEXT);
        const auto* bytes = data ? static_cast<const unsigned char*>(GlobalLock(data)) : nullptr;
        if (bytes) {
            for (const unsigned char* p = bytes; *p; ++p) std::printf("%02X", *p);
            GlobalUnlock(data);
        }
        std::printf("\n");
        CloseClipboard();
        return bytes ? 0 : 1;
    }
    if (std::strcmp(command, "font") == 0) {
        HDC dc = GetDC(nullptr);
        HFONT font = CreateFontA(13, 0, 0, 0, 300, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        std::printf("%ld %ld\n", metrics.tmHeight, metrics.tmAveCharWidth);
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(nullptr, dc);
        return 0;
    }
    if (std::strcmp(command, "scrollmetrics") == 0) {
        std::printf("%d %d\n", GetSystemMetrics(SM_CYVSCROLL), GetSystemMetrics(SM_CYVTHUMB));
        return 0;
    }
    HWND viewer = Viewer();
    if (!viewer) return 1;
    if (std::strcmp(command, "window") == 0) {
        POINT origin{0, 0};
        ClientToScreen(viewer, &origin);
        RECT window;
        GetWindowRect(viewer, &window);
        std::printf("%ld %ld %ld\n", origin.x, origin.y, window.left);
    } else if (std::strcmp(command, "control") == 0 && argc > 2) {
        HWND control = GetDlgItem(viewer, std::atoi(argv[2]));
        if (!control) return 1;
        RECT rect;
        GetWindowRect(control, &rect);
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    } else if (std::strcmp(command, "status") == 0) {
        HWND status = GetDlgItem(viewer, 3001);
        if (!status) return 1;
        PrintText(status);
    } else if (std::strcmp(command, "address") == 0) {
        PrintText(GetDlgItem(viewer, 101));
    } else if (std::strcmp(command, "scrollpos") == 0) {
        HWND bar = GetDlgItem(viewer, 3000);
        if (!bar) return 1;
        std::printf("%d\n", static_cast<int>(SendMessageA(bar, SBM_GETPOS, 0, 0)));
    } else if (std::strcmp(command, "close") == 0) {
        PostMessageA(viewer, WM_CLOSE, 0, 0);
    } else {
        return 2;
    }
    return 0;
}
