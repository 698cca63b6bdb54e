// ui_gallery: one tool window showing every control of the toolkit in each
// of its states, live (the buttons answer the mouse), or rendered to an
// image with --screenshot FILE.png (or .bmp), which exits once written.
//
//   ui_gallery.exe [--screenshot FILE] [--piece progress|notice|menu|chooser]
//
// With --piece the screenshot is of that piece alone (dialog_pieces.h).
//
// The screenshot is read back from the window's own device context (what
// the screen shows): PrintWindow leaves its bitmap black under Wine.
#include "dialog_pieces.h"
#include "property_panel.h"
#include "ui/gdi_objects.h"
#include "ui/image_button.h"
#include "ui/screen_scale.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sk;

// Sizes at 96 pixels per inch; the window and its controls grow with the
// screen's resolution (scaled). The client area; the window's own caption
// and frame come around it.
constexpr int kWidth = 670, kHeight = 284;
// The property panel takes the window's right part, the full height less
// the margins (it follows the window's height).
constexpr int kPanelLeft = 430, kPanelWidth = 230;
constexpr int kTop = 8, kRow = 34, kLabelWidth = 112, kButton = 26;
// The row names' column: at least kLabelWidth, and as wide as the widest
// name and a margin in the toolkit's font.
constexpr int kLabelMargin = 16;
// Positions in the glyph strip. kColourTable is indexed the same way, so its fourth entry belongs
// to kPencil; entries not written out there are zero.
constexpr int kArrow = 2, kPencil = 3, kBrush = 4, kBucket = 5, kEraser = 6, kMagnifier = 7, kText = 8,
              kLine = 9, kRectangle = 10, kEllipse = 11, kDropper = 12, kHand = 13;

// The pencil's checked look has a colour of its own.
const uint32_t kColourTable[kGlyphCount] = {0, 0, 0, 0x0080E0FF};

// Indexed by Control::row. The last name has no entry in kControls: its row holds the roll-out
// headers.
const char* const kRowNames[] = {"Push", "Toggle", "Radio run", "Flat", "Disabled", "Text", "Colour", "Roll-out"};

// Every control's state lives as long as the window, at a fixed address
// (the windows hold pointers to them): the table's controls and two headers.
constexpr size_t kHeaders = 2;
std::vector<ImageButtonState> g_states;
HWND g_window = nullptr;
HWND g_panel = nullptr;
HWND g_lastFocus = nullptr;

int rowTop(int row) { return scaled(kTop + row * kRow); }

int labelWidth() {
    return std::max<int>(scaled(kLabelWidth),
                         gallery::widestText(kRowNames, std::size(kRowNames)) + scaled(kLabelMargin));
}

// A host for one roll-out header: answers the header's "expanded?" with
// the value in its user data.
LRESULT CALLBACK headerHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRolloutIsExpanded)
        return ::GetWindowLongPtrA(window, GWLP_USERDATA);
    // Flips the stored value between 0 and 1, then repaints the children too, so that the header
    // is drawn again for its new state.
    if (message == kRolloutToggle) {
        ::SetWindowLongPtrA(window, GWLP_USERDATA, !::GetWindowLongPtrA(window, GWLP_USERDATA));
        ::InvalidateRect(window, nullptr, FALSE);
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND addButton(HWND parent, size_t stateIndex, int x, int y, int width, int height, const char* text) {
    ImageButtonState& s = g_states[stateIndex];
    // Tab reaches every button that takes clicks, in the table's order.
    const DWORD style = WS_CHILD | ((s.flags & kButtonDisabled) == 0 ? WS_TABSTOP : 0);
    HWND button = createToolkitWindow(0, kImageButtonClass, text, style, x, y, width, height, parent,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.controlId)), toolkitModule(),
                                      nullptr);
    ::SetWindowLongPtrA(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    ::SendMessageA(button, kControlInitialise, 0, 0);
    ::ShowWindow(button, SW_SHOWNA);
    return button;
}

struct Control {
    int row;
    int image;        // -1: text
    uint16_t flags;
    uint32_t colour;
    const char* text;
    int width;        // 0: a square button
    uint16_t shownFlags;  // looks set after initialising (hot, pressed), shown still in a picture
};

// Live, the pointer shows the hot and pressed looks: one held there would
// stay framed or pressed beside the one under the pointer.
bool g_showHeldLooks = false;

// A row number here must stay below the size of the offset array in buildControls.
const Control kControls[] = {
    {0, kArrow, 0, 0, "", 0, 0},
    {0, kPencil, 0, 0, "", 0, kButtonHot},
    {0, kBrush, 0, 0, "", 0, kButtonPressed},
    {0, kBucket, kButtonActOnPress, 0, "", 0, 0},
    {1, kLine, kButtonToggle, 0, "", 0, 0},
    {1, kRectangle, kButtonToggle | kButtonChecked, 0, "", 0, 0},
    {1, kPencil, kButtonToggle | kButtonChecked, 0, "", 0, 0},
    {2, kBrush, kButtonRadio, 0, "", 0, 0},
    {2, kEraser, kButtonRadio | kButtonChecked, 0, "", 0, 0},
    {2, kMagnifier, kButtonRadio, 0, "", 0, 0},
    {2, kDropper, kButtonRadio, 0, "", 0, 0},
    {3, kHand, kButtonFlat, 0, "", 0, 0},
    {3, kText, kButtonFlat, 0, "", 0, kButtonHot},
    {3, kEllipse, kButtonFlat | kButtonToggle | kButtonChecked, 0, "", 0, 0},
    {4, kArrow, kButtonDisabled, 0, "", 0, 0},
    {4, kBucket, kButtonDisabled, 0, "", 0, 0},
    {4, kMagnifier, kButtonDisabled | kButtonFlat, 0, "", 0, 0},
    {4, kText, kButtonDisabled, 0, "", 0, 0},
    {5, -1, 0, 0, "Apply", 70, 0},
    {5, -1, kButtonCentreText, 0, "Centred", 80, 0},
    {5, -1, kButtonToggle | kButtonChecked | kButtonCentreText, 0, "On", 44, 0},
    {6, 0, kButtonSwatch, 0x002040E0, "", 0, 0},
    {6, 0, kButtonSwatch, 0x00C07020, "", 0, 0},
    {6, 0, kButtonAlphaSwatch, 0x8020C040, "", 40, 0},
    {6, 0, kButtonAlphaSwatch, 0x30FF4000, "", 40, 0},
    {6, 0, kButtonSwatch | kButtonDisabled, 0x002040E0, "", 0, 0},
};

void buildControls(HWND window) {
    g_states.reserve(std::size(kControls) + kHeaders);
    int x[8] = {};
    int id = 1000;
    const int labels = labelWidth(), button = scaled(kButton);
    for (const Control& c : kControls) {
        ImageButtonState s{};
        s.controlId = ++id;
        s.imageIndex = c.image;
        s.flags = c.flags;
        s.colour = c.colour;
        g_states.push_back(s);
        const int width = scaled(c.width > 0 ? c.width : kButton);
        const int left = labels + x[c.row];
        // The radio run sits edge to edge, as a tool palette does.
        x[c.row] += width + (c.row == 2 ? 0 : scaled(6));
        HWND made = addButton(window, g_states.size() - 1, left, rowTop(c.row), width, button, c.text);
        if (c.shownFlags != 0 && g_showHeldLooks) {
            g_states.back().flags |= c.shownFlags;
            ::InvalidateRect(made, nullptr, FALSE);
        }
    }
    // Roll-out headers, expanded and collapsed, each over a host that says so.
    WNDCLASSEXA host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = &headerHostProc;
    host.hInstance = ::GetModuleHandleA(nullptr);
    host.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    host.lpszClassName = "skGalleryHeaderHost";
    ::RegisterClassExA(&host);
    const char* titles[2] = {"Brush settings", "Layers"};
    for (size_t i = 0; i < kHeaders; ++i) {
        HWND hostWindow = ::CreateWindowExA(WS_EX_CONTROLPARENT, "skGalleryHeaderHost", "", WS_CHILD | WS_VISIBLE,
                                            labels + static_cast<int>(i) * scaled(150), rowTop(7), scaled(144),
                                            scaled(21), window, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        ::SetWindowLongPtrA(hostWindow, GWLP_USERDATA, i == 0 ? 1 : 0);
        ImageButtonState s{};
        s.controlId = ++id;
        s.imageIndex = -1;
        s.flags = kButtonRolloutHeader;
        g_states.push_back(s);
        addButton(hostWindow, g_states.size() - 1, 0, 0, scaled(144), scaled(21), titles[i]);
    }
}

void paintGallery(HWND window) {
    const sk::ScopedPaint paint(window);
    const HDC dc = paint.get();
    const sk::ScopedSelection inFont(dc, toolkitFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    const int right = labelWidth() - scaled(6);
    for (int row = 0; row < static_cast<int>(std::size(kRowNames)); ++row) {
        RECT label{scaled(10), rowTop(row), right, rowTop(row) + scaled(kButton)};
        ::DrawTextA(dc, kRowNames[row], -1, &label, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
}

// The window's width: the panel's right edge and its margin.
int clientWidth() { return labelWidth() - scaled(kLabelWidth) + scaled(kWidth); }

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

bool isSwatch(HWND button) {
    for (const ImageButtonState& s : g_states)
        if (s.controlId == ::GetDlgCtrlID(button) && ::GetParent(button) == g_window)
            return (s.flags & (kButtonSwatch | kButtonAlphaSwatch)) != 0 && (s.flags & kButtonDisabled) == 0;
    return false;
}

LRESULT CALLBACK galleryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paintGallery(window);
        return 0;
    case WM_SYSCOLORCHANGE:
        rebuildUiImages();
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        return 0;
    case WM_COMMAND:
        // A colour swatch opens the chooser with its colour; Escape (as the
        // dialog keys give it) closes the gallery.
        if (LOWORD(wParam) == IDCANCEL && lParam == 0) {
            ::DestroyWindow(window);
            return 0;
        }
        if (lParam != 0 && isSwatch(reinterpret_cast<HWND>(lParam)))
            chooseButtonColour(window, reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_ACTIVATE:
        // As a dialog does: the control that had the focus gets it back when
        // the window is active again (after the chooser a swatch opened).
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            g_lastFocus = focus != nullptr && ::IsChild(window, focus) ? focus : nullptr;
        } else if (g_lastFocus != nullptr && ::IsWindow(g_lastFocus) && ::IsChild(window, g_lastFocus) &&
                   ::IsWindowVisible(g_lastFocus)) {
            ::SetFocus(g_lastFocus);
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    case WM_SIZE:
        if (g_panel != nullptr) {
            RECT r{};
            ::GetWindowRect(g_panel, &r);
            const int height = static_cast<int>(HIWORD(lParam)) - 2 * scaled(kTop);
            ::SetWindowPos(g_panel, nullptr, 0, 0, r.right - r.left, std::max(height, scaled(40)),
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_GETMINMAXINFO: {
        RECT least{0, 0, clientWidth(), scaled(120)};
        ::AdjustWindowRectEx(&least, kStyle, FALSE, kExStyle);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
        return 0;
    }
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
}

using gallery::pump;

// ---- writing the image ---------------------------------------------------------

void bigEndian(std::vector<unsigned char>& out, uint32_t v) {
    // Highest byte first, as PNG wants its numbers: 670 is 0x29E and becomes 00 00 02 9E.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}
// The length counts the body alone, while the checksum covers type and body, which is why those
// two are joined first. An empty body, as for IEND, still gets a checksum over its four type
// letters.
void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
    bigEndian(out, static_cast<uint32_t>(body.size()));
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    bigEndian(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// rgb: rows top-down, 3 bytes a pixel in red, green, blue order.
bool writePng(const char* path, int width, int height, const std::vector<unsigned char>& rgb) {
    // Each row is preceded by its filter byte, so 670 by 306 pixels take 306 * (1 + 2010) = 615366
    // bytes.
    std::vector<unsigned char> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
    }
    // Starts as the worst-case size, and compress2 replaces it with the size really used. Without
    // the trim below, the IDAT chunk would carry unused bytes.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    bigEndian(header, static_cast<uint32_t>(width));
    bigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});
    // Opened only once the whole image is in memory, so a failed compression leaves an existing
    // file untouched.
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose stands first so that it runs even after a short write; its result counts because
    // buffered data may only reach the disk then.
    return std::fclose(f) == 0 && written;
}

bool writeBmp(const char* path, int width, int height, const std::vector<unsigned char>& rgb) {
    // BMP rows are padded to a multiple of four bytes: 670 pixels need 2010 and are stored as
    // 2012.
    const int rowBytes = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(rowBytes * height);
    fileHeader.bfType = 0x4D42;
    // The pixels follow directly after the two headers, at 14 + 40 = 54.
    fileHeader.bfOffBits = sizeof fileHeader + sizeof info;
    fileHeader.bfSize = fileHeader.bfOffBits + info.biSizeImage;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    bool written = std::fwrite(&fileHeader, sizeof fileHeader, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1;
    // Reused for every row. It starts zeroed and the pixel loop never touches the padding, so
    // those bytes stay 0.
    std::vector<unsigned char> row(rowBytes);
    // A positive biHeight means the bottom row comes first, hence the downward count. The first
    // failed write ends the loop.
    for (int y = height - 1; y >= 0 && written; --y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(y * width + x) * 3];
            // The source is red, green, blue and the file wants blue, green, red.
            row[x * 3] = p[2];
            row[x * 3 + 1] = p[1];
            row[x * 3 + 2] = p[0];
        }
        written = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && written;
}

bool screenshot(HWND window, const char* path) {
    RECT client{};
    ::GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    std::vector<unsigned char> rgb;
    {
        // Owners: the vector below may throw while all four are held.
        const sk::ScopedWindowDc windowDc(window);
        const sk::ScopedMemoryDc memory(windowDc.get());
        const sk::ScopedBitmap canvas(::CreateDIBSection(windowDc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!windowDc || !memory || !canvas || bits == nullptr)
            return false;
        const sk::ScopedSelection onCanvas(memory.get(), canvas.get());
        if (::BitBlt(memory.get(), 0, 0, width, height, windowDc.get(), 0, 0, SRCCOPY) == FALSE)
            return false;
        ::GdiFlush();
        rgb.resize(static_cast<size_t>(width) * height * 3);
        const uint32_t* pixels = static_cast<const uint32_t*>(bits);
        for (int i = 0; i < width * height; ++i) {
            rgb[i * 3] = static_cast<unsigned char>(pixels[i] >> 16);
            rgb[i * 3 + 1] = static_cast<unsigned char>(pixels[i] >> 8);
            rgb[i * 3 + 2] = static_cast<unsigned char>(pixels[i]);
        }
    }
    const size_t n = std::strlen(path);
    const bool bmp = n > 4 && ::lstrcmpiA(path + n - 4, ".bmp") == 0;
    return bmp ? writeBmp(path, width, height, rgb) : writePng(path, width, height, rgb);
}

}  // namespace

int main(int argc, char** argv) {
    const char* shotPath = nullptr;
    const char* piece = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            shotPath = argv[++i];
        } else if (std::strcmp(argv[i], "--piece") == 0 && i + 1 < argc && gallery::isPiece(argv[i + 1])) {
            piece = argv[++i];
        } else {
            std::fprintf(stderr, "usage: ui_gallery [--screenshot FILE.png|FILE.bmp] [--piece progress|notice|menu|chooser]\n");
            return 2;
        }
    }
    const int32_t started = initUi(kGlyphStripId, kGlyphCount, kGlyphCell, kGlyphCell, kGlyphStripId, kGlyphCount,
                                   kGlyphCell, kGlyphCell, kColourTable);
    if (started != 0) {
        std::fprintf(stderr, "ui_gallery: initUi failed with 0x%08lX\n", static_cast<unsigned long>(started));
        return 1;
    }
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &galleryProc;
    c.hInstance = ::GetModuleHandleA(nullptr);
    c.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = "skGallery";
    ::RegisterClassExA(&c);
    RECT outer{0, 0, clientWidth(), scaled(kHeight)};
    ::AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    g_window = ::CreateWindowExA(kExStyle, "skGallery", "Control gallery", kStyle, 0, 0, outer.right - outer.left,
                                 outer.bottom - outer.top, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    if (g_window == nullptr) {
        // Nothing below works without it: say so rather than render nothing.
        // Under Wine this is the desktop having no display (a Wine program
        // run without one, such as reg, left its desktop behind).
        std::fprintf(stderr, "ui_gallery: could not open its window (error %lu)\n", ::GetLastError());
        shutdownUi();
        return 1;
    }
    g_showHeldLooks = shotPath != nullptr;
    buildControls(g_window);
    g_panel = gallery::buildPropertyPanel(g_window, labelWidth() - scaled(kLabelWidth) + scaled(kPanelLeft),
                                          scaled(kTop), scaled(kPanelWidth), scaled(kHeight - 2 * kTop));
    centreWindow(g_window, nullptr);
    ::ShowWindow(g_window, SW_SHOW);
    ::UpdateWindow(g_window);

    int status = 0;
    if (shotPath == nullptr && piece != nullptr) {
        if (!gallery::runPiece(piece, g_window)) {
            std::fprintf(stderr, "ui_gallery: could not show %s\n", piece);
            status = 1;
        }
    } else if (shotPath != nullptr && piece != nullptr) {
        pump(100);
        if (!gallery::shootPiece(piece, g_window, shotPath, &screenshot)) {
            std::fprintf(stderr, "ui_gallery: could not render %s into %s\n", piece, shotPath);
            status = 1;
        }
        closeWindowTree(g_window);
    } else if (shotPath != nullptr) {
        pump(300);
        ::RedrawWindow(g_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump(100);
        if (!screenshot(g_window, shotPath)) {
            std::fprintf(stderr, "ui_gallery: could not write %s\n", shotPath);
            status = 1;
        }
        closeWindowTree(g_window);
    } else {
        // Tab and the arrow keys move through the controls; Escape closes
        // the gallery wherever the focus is.
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && ::IsWindow(g_window) &&
                (msg.hwnd == g_window || ::IsChild(g_window, msg.hwnd))) {
                ::DestroyWindow(g_window);
                continue;
            }
            if (::IsWindow(g_window) && ::IsDialogMessageA(g_window, &msg))
                continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    if (::IsWindow(g_window))
        ::DestroyWindow(g_window);
    shutdownUi();
    return status;
}
