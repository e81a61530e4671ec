// The program's window: a modal dialog with the owner-painted listing, its scroll bar and status bar.
// Everything here turns window messages into calls of the platform-free viewer code and its drawing
// operations into GDI calls; the walks run on the FlowWalker's worker threads.
#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

// windows.h maps LoadImage to its own LoadImageA; the viewer's image loader keeps the name.
#undef LoadImage

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "viewer/clipboard_text.h"
#include "viewer/flow_walker.h"
#include "viewer/win32/gdi_painter.h"
#include "pe/image_loader.h"
#include "viewer/listing_commands.h"
#include "viewer/listing_layout.h"
#include "viewer/load_status.h"
#include "viewer/listing_selection.h"
#include "viewer/navigation_history.h"
#include "resource_ids.h"
#include "viewer/row_names.h"
#include "viewer/row_references.h"
#include "viewer/walk_targets.h"
#include "viewer/win32/wine_fonts.h"
#include "walk/address_text.h"

namespace {

using namespace vudu;
using vudu::ui::ReplayDrawOps;

constexpr const char* ReadyStatus = "--> Ready to disassemble pallidorium thanks to Gravocore 2.1...";
constexpr const char* WindowTitle = "VuDudivizedu for pallidorium";

// Messages the walk's worker threads send to the dialog; both are handled synchronously.
constexpr UINT WalkStatusMessage = WM_APP + 1;   // lParam: the status text
constexpr UINT WalkRepaintMessage = WM_APP + 2;  // repaint the listing

// The window's place and outer size on the screen, and the listing's font, in pixels.
constexpr int WindowX = 400;
constexpr int WindowY = 50;
constexpr int WindowWidth = 584;
constexpr int WindowHeight = 400;
constexpr int ListingFontHeight = 13;
constexpr int ListingFontWeight = 300;

constexpr int ScrollBarId = 3000;
constexpr int StatusBarId = 3001;
constexpr int FileNameLength = 300;

struct Viewer {
    HINSTANCE Instance = nullptr;
    HWND Dialog = nullptr;
    HWND ScrollBar = nullptr;
    HWND StatusBar = nullptr;
    HDC WindowDc = nullptr;  // kept for the dialog's life, for the separator drawn after mouse moves
    HFONT Font = nullptr;
    HCURSOR DefaultCursor = nullptr;
    HCURSOR ResizeCursor = nullptr;

    HHOOK KeyHook = nullptr;

    ListingLayout Layout;
    ListingPointer Pointer;
    Listing* Rows = nullptr;
    FlowWalker* Walker = nullptr;
    NavigationHistory History;
    std::string LastStatus;   // the last status message
    bool NamesShown = false;  // the status bar shows a row's names instead
    int ContextRow = 0;       // the row the context menu was opened on
    // The decoder of every walk, chosen from the context menu; it stays for the session.
    InstructionSet Isa = InstructionSet::Classic;
    std::string WalkText;  // the address text the listing was walked from, to walk it again

    std::shared_ptr<const ImageBuffer> Image;
    bool FileLoaded = false;
    uint32_t Mode = 0;  // decoding mode of the last image loaded; picks the address width shown
    char FileName[FileNameLength] = {};
};

Viewer viewer;

// The dialog's handle as the worker threads see it; cleared before the dialog goes away.
std::atomic<HWND> dialogForWorkers{nullptr};

RECT ListingRect() {
    const ListingLayout& l = viewer.Layout;
    return RECT{l.ListLeft, l.ListTop, l.ListRight, l.ListBottom};
}

void RepaintListing() {
    const RECT rect = ListingRect();
    InvalidateRect(viewer.Dialog, &rect, FALSE);
}

void SetStatusBarText(const char* text) {
    SendMessageA(viewer.StatusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

// A status message: it stays until the next one, though the names of a selected row may cover it.
void ShowStatus(const char* text) {
    viewer.LastStatus = text;
    viewer.NamesShown = false;
    SetStatusBarText(text);
}

// The names of the row just selected, or the last message again when it has none.
void ShowSelectedRowNames() {
    std::string names;
    if (viewer.FileLoaded) {
        const std::optional<int> row = viewer.Rows->WithRows([](std::span<ListingRow> rows) {
            return CurrentRow(std::span<const ListingRow>(rows), viewer.Pointer);
        });
        if (row) {
            const ListingRow copy = viewer.Rows->Row(*row);
            names = RowNamesStatus(copy, viewer.Mode, NamesOf(copy, *viewer.Image));
        }
    }
    if (!names.empty()) {
        SetStatusBarText(names.c_str());
        viewer.NamesShown = true;
    } else if (viewer.NamesShown) {
        SetStatusBarText(viewer.LastStatus.c_str());
        viewer.NamesShown = false;
    }
}

// Waits for the walks to end while serving the status and repaint messages their workers send to
// this thread; a plain wait would deadlock with a worker blocked in SendMessage.
void WaitForWalks() {
    while (!viewer.Walker->WaitUntilIdle(std::chrono::milliseconds(10))) {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void SetTopRow(int topRow) {
    viewer.Layout.TopRow = topRow;
    SetScrollPos(viewer.ScrollBar, SB_CTL, topRow, TRUE);
}

ViewState CurrentView() {
    return viewer.Rows->WithRows([](std::span<ListingRow> rows) {
        return CaptureView(std::span<const ListingRow>(rows), viewer.Pointer, viewer.Layout.TopRow);
    });
}

void StartWalk() {
    char box[AddressBoxLength + 1] = {};
    GetDlgItemTextA(viewer.Dialog, IDC_ADDRESS_BOX, box, sizeof box);
    // Only a start the walk can make is remembered: a text that is no address, or an address outside
    // the image, ends with its message and leaves nothing to come back to.
    const std::optional<uint64_t> address = ParseAddress(box);
    if (address && viewer.Image && MapAddress(*viewer.Image, *address)) {
        viewer.History.Record(*address, CurrentView());
        viewer.WalkText = box;
    }
    SetTopRow(0);
    // The box is read here, on the dialog's thread, and handed to the worker with the image it walks.
    viewer.Walker->Start(viewer.Image, box, {}, viewer.Isa);
}

// A walk from address, which the address box shows.
void WalkFrom(uint64_t address) {
    SetDlgItemTextA(viewer.Dialog, IDC_ADDRESS_BOX, AddressText(address, viewer.Mode).c_str());
    StartWalk();
}

void StepHistory(bool back) {
    if (!viewer.FileLoaded) return;
    const ViewState leaving = CurrentView();
    const std::optional<HistoryEntry> entry =
        back ? viewer.History.Back(leaving) : viewer.History.Forward(leaving);
    if (!entry) return;
    const std::string text = AddressText(entry->Address, viewer.Mode);
    SetDlgItemTextA(viewer.Dialog, IDC_ADDRESS_BOX, text.c_str());
    viewer.WalkText = text;
    viewer.Walker->Start(viewer.Image, text, HistoryStepStatus(back, text), viewer.Isa);
    viewer.Rows->WithRows(
        [&](std::span<ListingRow> rows) { RestoreSelection(rows, viewer.Pointer, entry->View); });
    SetTopRow(entry->View.TopRow);
    RepaintListing();
}

// Switches between the classic and the modern instruction set and walks the listing again from where
// it was walked, in place: the same start, scroll position and selection, no new history entry.
void ToggleModernIsa() {
    viewer.Isa = viewer.Isa == InstructionSet::Modern ? InstructionSet::Classic : InstructionSet::Modern;
    if (viewer.FileLoaded && !viewer.WalkText.empty())
        viewer.Walker->Start(viewer.Image, viewer.WalkText, {}, viewer.Isa);
}

// Lets the image go before another is loaded, and with it the walk that reads it and the history
// of walks through it.
void ReleaseImage() {
    if (!viewer.FileLoaded) return;
    // The running walk keeps its own reference to the image; it is stopped because its rows
    // belong to the file being closed.
    viewer.Walker->RequestStop();
    viewer.Image.reset();
    viewer.FileLoaded = false;
    viewer.History.Clear();
    viewer.WalkText.clear();
}

// Loads the file named by viewer.FileName and walks from its entry point.
void LoadAndWalk() {
    const LoadResult result = LoadImage(viewer.FileName);
    if (!result.Image) {
        ShowStatus(LoadStatus(result.Error).c_str());
        return;
    }
    viewer.Image = result.Image;
    viewer.Mode = result.Image->Mode;
    viewer.FileLoaded = true;
    SetDlgItemTextA(viewer.Dialog, IDC_ADDRESS_BOX, AddressText(result.Image->EntryAddress, viewer.Mode).c_str());
    StartWalk();
}

// Opens a file named outside the open-file dialog: dropped on the window or given on the command line.
void OpenNamedFile(const char* path) {
    ReleaseImage();
    std::strncpy(viewer.FileName, path, sizeof viewer.FileName - 1);
    viewer.FileName[sizeof viewer.FileName - 1] = '\0';
    LoadAndWalk();
}

void OpenFile() {
    ReleaseImage();

    char chosen[FileNameLength];
    std::memcpy(chosen, viewer.FileName, sizeof chosen);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    // Owned by the dialog, so that it is not hidden behind the always-on-top main window.
    ofn.hwndOwner = viewer.Dialog;
    ofn.lpstrFile = chosen;
    ofn.nMaxFile = sizeof chosen;
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameA(&ofn)) std::memcpy(viewer.FileName, chosen, sizeof chosen);
    LoadAndWalk();
}

void DropFiles(HDROP drop) {
    char path[FileNameLength] = {};
    const UINT length = DragQueryFileA(drop, 0, path, sizeof path);
    DragFinish(drop);
    // A path that does not fit the file name's 300 characters would open some other file.
    if (length == 0 || length >= sizeof path) {
        ShowStatus(LoadStatus(LoadError::CannotOpen).c_str());
        return;
    }
    OpenNamedFile(path);
}

void PutTextOnClipboard(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!block) return;
    void* bytes = GlobalLock(block);
    if (!bytes) {
        GlobalFree(block);
        return;
    }
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    // The dialog owns the clipboard: opened without an owner, EmptyClipboard leaves it ownerless and
    // SetClipboardData may then fail.
    if (!OpenClipboard(viewer.Dialog)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
    CloseClipboard();
}

void CopyInstructions() {
    const std::string text = viewer.Rows->WithRows(
        [](std::span<ListingRow> rows) { return CopyInstructionsText(std::span<const ListingRow>(rows)); });
    PutTextOnClipboard(text);
}

void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(viewer.Dialog, &ps);
    RECT client;
    GetClientRect(viewer.Dialog, &client);
    const std::vector<DrawOp> ops = viewer.Rows->WithRows([](std::span<ListingRow> rows) {
        return PaintListing(viewer.Layout, std::span<const ListingRow>(rows), viewer.Mode);
    });

    // Painted off screen and copied in one piece, so that the listing does not flicker.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HGDIOBJ oldFont = SelectObject(memory, viewer.Font);
    SetBkMode(memory, TRANSPARENT);
    ReplayDrawOps(memory, ops);
    const RECT list = ListingRect();
    BitBlt(dc, list.left, list.top, list.right - list.left, list.bottom - list.top, memory, list.left,
           list.top, SRCCOPY);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(viewer.Dialog, &ps);
}

void Scroll(WPARAM wParam) {
    ScrollRequest request = ScrollRequest::Other;
    switch (LOWORD(wParam)) {
        case SB_TOP:
            request = ScrollRequest::Top;
            break;
        case SB_BOTTOM:
            request = ScrollRequest::Bottom;
            break;
        case SB_LINEUP:
            request = ScrollRequest::LineUp;
            break;
        case SB_LINEDOWN:
            request = ScrollRequest::LineDown;
            break;
        case SB_PAGEUP:
            request = ScrollRequest::PageUp;
            break;
        case SB_PAGEDOWN:
            request = ScrollRequest::PageDown;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            request = ScrollRequest::Thumb;
            break;
        default:
            break;
    }
    const std::optional<int> top =
        ScrollTopRow(viewer.Layout.TopRow, request, static_cast<int>(static_cast<short>(HIWORD(wParam))));
    if (!top) return;
    viewer.Layout.TopRow = *top;
    SetScrollPos(viewer.ScrollBar, SB_CTL, *top, TRUE);
    RepaintListing();
}

void MouseMoved(WPARAM wParam) {
    POINT cursor;
    RECT window;
    GetCursorPos(&cursor);
    GetWindowRect(viewer.Dialog, &window);
    const MouseMoveEffect effect =
        MouseMove(viewer.Layout, viewer.Pointer, cursor.x - window.left, (wParam & MK_LBUTTON) != 0);
    if (effect.ChangeCursor) {
        SetCursor(effect.Cursor == CursorShape::HorizontalResize ? viewer.ResizeCursor
                                                                 : viewer.DefaultCursor);
    }
    if (effect.RepaintListing) RepaintListing();
    const DrawOp line = SeparatorLine(viewer.Layout);
    ReplayDrawOps(viewer.WindowDc, std::span<const DrawOp>(&line, 1));
}

// The listing takes the keyboard focus when it is clicked: the dialog itself holds it, so that no
// control sees the keys, and the key filter below gives them to the listing.
void TakeFocus() {
    if (GetFocus() != viewer.Dialog) SetFocus(viewer.Dialog);
}

void LeftButtonDown(WPARAM wParam, LPARAM lParam) {
    if (viewer.Pointer.SeparatorHot) {
        SetCursor(viewer.ResizeCursor);
        // Captured, so that the drag keeps its moves when the mouse leaves the window.
        SetCapture(viewer.Dialog);
        return;
    }
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    if (InListingArea(viewer.Layout, x, y)) {
        TakeFocus();
        const int row = RowAt(viewer.Layout, y);
        viewer.Rows->WithRows([&](std::span<ListingRow> rows) {
            ClickRow(rows, viewer.Pointer, row, (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0);
        });
        ShowSelectedRowNames();
    }
    RepaintListing();
}

void FollowRow(int row) {
    if (!viewer.FileLoaded) return;
    const std::optional<uint64_t> target = FollowTarget(viewer.Rows->Row(row), *viewer.Image);
    if (target) WalkFrom(*target);
}

void LeftButtonDoubleClick(LPARAM lParam) {
    if (viewer.Pointer.SeparatorHot) return;  // a double-click on the separator only grabs it
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    if (CommandForDoubleClick(viewer.Layout, x, y) == ListingCommand::Follow)
        FollowRow(RowAt(viewer.Layout, y));
}

void RightButtonDown(LPARAM lParam) {
    if (!InListingArea(viewer.Layout, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) return;
    TakeFocus();
    viewer.ContextRow = RowAt(viewer.Layout, GET_Y_LPARAM(lParam));
    const ListingRow row = viewer.Rows->Row(viewer.ContextRow);
    const bool hasTarget = viewer.FileLoaded && FollowTarget(row, *viewer.Image);
    const bool hasAddress = viewer.FileLoaded && RowAddress(row);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, IDM_COPY_INSTRUCTIONS, "Copy instructions");
    AppendMenuA(menu, MF_STRING, IDM_DUMP_MEMORY, "Dump memory");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | (hasTarget ? 0 : MF_GRAYED), IDM_WALK_FROM_TARGET, "Walk from target");
    AppendMenuA(menu, MF_STRING | (hasAddress ? 0 : MF_GRAYED), IDM_WALK_FROM_ROW, "Walk from this row");
    AppendMenuA(menu, MF_STRING | (hasAddress ? 0 : MF_GRAYED), IDM_REFERENCES, "References to this row");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | (viewer.Isa == InstructionSet::Modern ? MF_CHECKED : MF_UNCHECKED),
                IDM_MODERN_ISA, "Modern instruction set");
    POINT cursor;
    GetCursorPos(&cursor);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, viewer.Dialog, nullptr);
    DestroyMenu(menu);
}

// The rows of the image's functions that refer to the context row's address, in a menu of their own;
// the one chosen is walked from. The whole image is analysed on the dialog's thread, under the wait
// cursor: it takes about a second for the largest DLLs.
void ShowReferences() {
    const std::optional<uint64_t> address = RowAddress(viewer.Rows->Row(viewer.ContextRow));
    if (!viewer.FileLoaded || !address) return;
    const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    const RowReferences references = ReferencesTo(*viewer.Image, *address, viewer.Isa);
    SetCursor(previous);
    ShowStatus(references.Status.c_str());
    if (references.Rows.empty()) return;
    HMENU menu = CreatePopupMenu();
    for (size_t i = 0; i < references.Rows.size(); ++i)
        AppendMenuA(menu, MF_STRING, IDM_REFERENCE_FIRST + i, references.Rows[i].Text.c_str());
    POINT cursor;
    GetCursorPos(&cursor);
    const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, cursor.x,
                                      cursor.y, 0, viewer.Dialog, nullptr);
    DestroyMenu(menu);
    const int index = chosen - IDM_REFERENCE_FIRST;
    if (index >= 0 && index < static_cast<int>(references.Rows.size()))
        WalkFrom(references.Rows[index].Address);
}

// The keyboard commands, carried out.
void RunCommand(ListingCommand command) {
    switch (command) {
        case ListingCommand::SelectPrevious:
        case ListingCommand::SelectNext: {
            const int step = command == ListingCommand::SelectNext ? 1 : -1;
            SetTopRow(viewer.Rows->WithRows([&](std::span<ListingRow> rows) {
                return MoveSelection(rows, viewer.Pointer, viewer.Layout, step);
            }));
            ShowSelectedRowNames();
            break;
        }
        case ListingCommand::PageUp:
        case ListingCommand::PageDown:
        case ListingCommand::ScrollHome:
        case ListingCommand::ScrollEnd:
            SetTopRow(KeyScrollTopRow(viewer.Layout.TopRow, command, viewer.Layout));
            break;
        case ListingCommand::CopyInstructions:
            CopyInstructions();
            return;
        case ListingCommand::SelectAll:
            viewer.Rows->WithRows([](std::span<ListingRow> rows) { SelectAllRows(rows, viewer.Pointer); });
            ShowSelectedRowNames();
            break;
        case ListingCommand::GoToAddressBox: {
            HWND box = GetDlgItem(viewer.Dialog, IDC_ADDRESS_BOX);
            SetFocus(box);
            SendMessageA(box, EM_SETSEL, 0, -1);
            return;
        }
        case ListingCommand::OpenFile:
            // Posted, so that the open-file dialog runs its own loop outside the key filter.
            PostMessageA(viewer.Dialog, WM_COMMAND, IDC_OPEN_FILE, 0);
            return;
        case ListingCommand::Follow: {
            const std::optional<int> row = viewer.Rows->WithRows([](std::span<ListingRow> rows) {
                return CurrentRow(std::span<const ListingRow>(rows), viewer.Pointer);
            });
            if (row) FollowRow(*row);
            return;
        }
        case ListingCommand::Back:
        case ListingCommand::Forward:
            StepHistory(command == ListingCommand::Back);
            return;
        case ListingCommand::None:
            return;
    }
    RepaintListing();
}

Key KeyOf(WPARAM virtualKey) {
    switch (virtualKey) {
        case VK_UP:
            return Key::Up;
        case VK_DOWN:
            return Key::Down;
        case VK_PRIOR:
            return Key::PageUp;
        case VK_NEXT:
            return Key::PageDown;
        case VK_HOME:
            return Key::Home;
        case VK_END:
            return Key::End;
        case VK_RETURN:
            return Key::Enter;
        case VK_BACK:
            return Key::Backspace;
        case VK_LEFT:
            return Key::Left;
        case VK_RIGHT:
            return Key::Right;
        case 'A':
            return Key::A;
        case 'C':
            return Key::C;
        case 'G':
            return Key::G;
        case 'O':
            return Key::O;
        default:
            return Key::Other;
    }
}

Focus CurrentFocus() {
    HWND focus = GetFocus();
    if (focus == viewer.Dialog) return Focus::Listing;
    if (focus == GetDlgItem(viewer.Dialog, IDC_ADDRESS_BOX)) return Focus::AddressBox;
    return Focus::OtherControl;
}

// The dialog's own message loop hands every message to this hook before the dialog manager sees it,
// so the listing's keys are taken here, ahead of the default button, Tab and the edit box.
LRESULT CALLBACK KeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) &&
        (msg->hwnd == viewer.Dialog || IsChild(viewer.Dialog, msg->hwnd))) {
        KeyModifiers modifiers;
        modifiers.Control = GetKeyState(VK_CONTROL) < 0;
        modifiers.Alt = GetKeyState(VK_MENU) < 0;
        modifiers.Shift = GetKeyState(VK_SHIFT) < 0;
        const ListingCommand command = CommandForKey(KeyOf(msg->wParam), modifiers, CurrentFocus());
        if (command != ListingCommand::None) {
            RunCommand(command);
            // An Alt combination still goes on to the window's default handling, which then knows that
            // Alt was not pressed alone; otherwise releasing Alt would open the system menu.
            return msg->message == WM_KEYDOWN;
        }
    }
    return CallNextHookEx(viewer.KeyHook, code, wParam, lParam);
}

void InitDialog(HWND dialog) {
    viewer.Dialog = dialog;
    dialogForWorkers = dialog;
    SendMessageA(dialog, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconA(viewer.Instance, MAKEINTRESOURCEA(IDI_VUDU_ICON))));
    SetWindowPos(dialog, HWND_TOPMOST, WindowX, WindowY, WindowWidth, WindowHeight, SWP_SHOWWINDOW);

    SetClassLongPtrA(dialog, GCLP_HCURSOR, 0);
    viewer.DefaultCursor = LoadCursorA(viewer.Instance, MAKEINTRESOURCEA(IDC_VUDU_CURSOR));
    viewer.ResizeCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32644));  // IDC_SIZEWE
    SetCursor(viewer.DefaultCursor);

    viewer.WindowDc = GetDC(dialog);
    viewer.Font = CreateFontA(ListingFontHeight, 0, 0, 0, ListingFontWeight, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
    SelectObject(viewer.WindowDc, viewer.Font);
    SetBkMode(viewer.WindowDc, TRANSPARENT);
    TEXTMETRICA metrics{};
    GetTextMetricsA(viewer.WindowDc, &metrics);
    viewer.Layout = MakeListingLayout(metrics.tmHeight, metrics.tmAveCharWidth);

    viewer.ScrollBar =
        CreateWindowExA(0, "SCROLLBAR", nullptr, WS_CHILD | WS_VISIBLE | SBS_VERT, ScrollBarLeft,
                        ScrollBarTop, ScrollBarWidth, ScrollBarHeight, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ScrollBarId)), viewer.Instance, nullptr);
    SetScrollRange(viewer.ScrollBar, SB_CTL, 0, LineCount, FALSE);
    SetScrollPos(viewer.ScrollBar, SB_CTL, 0, TRUE);
    viewer.StatusBar =
        CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(StatusBarId)), viewer.Instance, nullptr);
    ShowStatus(ReadyStatus);

    viewer.KeyHook = SetWindowsHookExA(WH_MSGFILTER, KeyFilter, nullptr, GetCurrentThreadId());
    DragAcceptFiles(dialog, TRUE);
}

void Close(HWND dialog) {
    // Closing while a walk runs: stop it and let it end before the window goes away.
    viewer.Walker->RequestStop();
    WaitForWalks();
    dialogForWorkers = nullptr;
    EndDialog(dialog, 0);
}

void Destroyed() {
    if (viewer.KeyHook) UnhookWindowsHookEx(viewer.KeyHook);
    viewer.KeyHook = nullptr;
    if (viewer.WindowDc) ReleaseDC(viewer.Dialog, viewer.WindowDc);
    if (viewer.Font) DeleteObject(viewer.Font);
    viewer.WindowDc = nullptr;
    viewer.Font = nullptr;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            // A file given on the command line opens as if chosen with Open File.
            if (lParam) OpenNamedFile(reinterpret_cast<const char*>(lParam));
            return TRUE;
        case WM_PAINT:
            Paint();
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_OPEN_FILE:
                    OpenFile();
                    return TRUE;
                case IDC_DISASSEMBLE:
                    if (viewer.FileLoaded) StartWalk();
                    return TRUE;
                case IDM_COPY_INSTRUCTIONS:
                    CopyInstructions();
                    return TRUE;
                case IDM_DUMP_MEMORY:
                    PutTextOnClipboard(DumpMemoryText);
                    return TRUE;
                case IDM_WALK_FROM_TARGET:
                    FollowRow(viewer.ContextRow);
                    return TRUE;
                case IDM_WALK_FROM_ROW:
                    if (const std::optional<uint64_t> address =
                            RowAddress(viewer.Rows->Row(viewer.ContextRow));
                        address && viewer.FileLoaded) {
                        WalkFrom(*address);
                    }
                    return TRUE;
                case IDM_MODERN_ISA:
                    ToggleModernIsa();
                    return TRUE;
                case IDM_REFERENCES:
                    ShowReferences();
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_VSCROLL:
            if (reinterpret_cast<HWND>(lParam) != viewer.ScrollBar) return FALSE;
            Scroll(wParam);
            return TRUE;
        case WM_MOUSEMOVE:
            MouseMoved(wParam);
            return TRUE;
        case WM_LBUTTONDOWN:
            LeftButtonDown(wParam, lParam);
            return TRUE;
        case WM_LBUTTONDBLCLK:
            LeftButtonDoubleClick(lParam);
            return TRUE;
        case WM_SETFOCUS:
            // The dialog itself holds the focus while the listing has it; the default would hand it
            // straight back to the last control.
            return TRUE;
        case WM_DROPFILES:
            DropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_LBUTTONUP:
            if (GetCapture() == dialog) ReleaseCapture();
            return TRUE;
        case WM_RBUTTONDOWN:
            RightButtonDown(lParam);
            return TRUE;
        case WalkStatusMessage:
            ShowStatus(reinterpret_cast<const char*>(lParam));
            return TRUE;
        case WalkRepaintMessage:
            RepaintListing();
            return TRUE;
        case WM_CLOSE:
            Close(dialog);
            return TRUE;
        case WM_DESTROY:
            Destroyed();
            return FALSE;
        default:
            return FALSE;
    }
}

void SendToDialog(UINT message, LPARAM lParam) {
    if (HWND dialog = dialogForWorkers.load()) SendMessageA(dialog, message, 0, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    viewer.Instance = instance;
    InitCommonControls();
    LoadWineFonts();

    // The listing storage exists before the dialog, so a failure here has no status bar to go to.
    std::unique_ptr<Listing> rows;
    std::unique_ptr<FlowWalker> walker;
    try {
        rows = std::make_unique<Listing>();
        walker = std::make_unique<FlowWalker>(
            *rows,
            [](const char* status) { SendToDialog(WalkStatusMessage, reinterpret_cast<LPARAM>(status)); },
            [] { SendToDialog(WalkRepaintMessage, 0); });
    } catch (const std::bad_alloc&) {
        MessageBoxA(nullptr, "--> memory allocation error", WindowTitle, MB_OK | MB_ICONERROR);
        return 1;
    }
    viewer.Rows = rows.get();
    viewer.Walker = walker.get();

    // VuDudivizedu.exe FILE opens FILE at start-up.
    const char* file = __argc > 1 ? __argv[1] : nullptr;
    const INT_PTR result =
        DialogBoxParamA(instance, "HAZELNUTS", nullptr, DialogProc, reinterpret_cast<LPARAM>(file));
    dialogForWorkers = nullptr;
    walker.reset();  // waits for any worker; the window is gone, so none of them can block on it
    return static_cast<int>(result);
}
