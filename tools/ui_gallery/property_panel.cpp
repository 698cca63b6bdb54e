#include "property_panel.h"

#include "ui/dialog_binding.h"
#include "ui/drag_field.h"
#include "ui/image_button.h"
#include "ui/panel.h"
#include "ui/rollout.h"
#include "ui/gdi_objects.h"
#include "ui/screen_scale.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gallery {
namespace {

using namespace sk;

constexpr UINT kRefresh = WM_APP + 1;
// Sizes at 96 pixels per inch (scaled at the screen's resolution).
constexpr int kRowHeight = 26, kGroupGap = 6, kGroupTopSpace = 26;
// A row: its label from kLabelLeft, at least kLabelWidth wide (the widest
// label's text and kLabelMargin when wider), the edit box, the drag field
// and the value shown after a gap.
constexpr int kLabelLeft = 12, kLabelWidth = 56, kLabelMargin = 2, kEditWidth = 54, kFieldWidth = 12,
              kValueGap = 6, kControlHeight = 20, kTextHeight = 16, kTextDrop = 3;

// The live variables.
uint8_t g_opacity = 200, g_pressureFloor = 20;
uint16_t g_size = 24;
int32_t g_offsetX = -12, g_offsetY = 40;
float g_spacing = 0.25f, g_scale = 1.5f, g_angle = 30.0f, g_curve = 0.8f;
// One byte per group, indexed by its position in kGroups; a new group needs an entry here too.
uint8_t g_expanded[3] = {1, 1, 0};  // the last group starts collapsed

struct Row {
    const char* label;
    // Has to point at a variable of exactly the kind named by type, since showValues casts it back
    // on that basis alone.
    void* variable;
    uint8_t type;
    float minimum, maximum, step;
    int32_t decimals;
};
struct Group {
    const char* title;
    // g_shown keeps addresses of these rows, so the vectors must not change once the panel is
    // built.
    std::vector<Row> rows;
};
const Group kGroups[] = {
    {"Brush",
     {{"Opacity", &g_opacity, kValueUint8, 0, 255, 1, 0},
      {"Size", &g_size, kValueUint16, 1, 4000, 1, 0},
      {"Spacing", &g_spacing, kValueFloat, 0.05f, 4, 0.01f, 2}}},
    {"Placement",
     {{"Offset x", &g_offsetX, kValueInt32, -500, 500, 1, 0},
      {"Offset y", &g_offsetY, kValueInt32, -500, 500, 1, 0},
      {"Scale", &g_scale, kValueFloat, 0, 10, 0.05f, 2},
      {"Angle", &g_angle, kValueFloat, -180, 180, 0.5f, 1}}},
    {"Pressure",
     {{"Floor", &g_pressureFloor, kValueUint8, 0, 100, 1, 0},
      {"Curve", &g_curve, kValueFloat, 0.1f, 3, 0.01f, 2}}},
};

std::vector<ControlBinding> g_table;
struct Shown {
    HWND label;
    const Row* row;
};
std::vector<Shown> g_shown;

// Formats each variable by its row's type: the starting values give "= -12" for Offset x and "=
// 0.25" for Spacing, which has two decimals.
void showValues() {
    for (const Shown& s : g_shown) {
        char text[32];
        switch (s.row->type) {
        case kValueUint8: std::snprintf(text, sizeof text, "= %u", *static_cast<uint8_t*>(s.row->variable)); break;
        case kValueUint16: std::snprintf(text, sizeof text, "= %u", *static_cast<uint16_t*>(s.row->variable)); break;
        case kValueInt32: std::snprintf(text, sizeof text, "= %ld", static_cast<long>(*static_cast<int32_t*>(s.row->variable))); break;
        // Any type not listed above is read as a float, so another integer type needs its own
        // case.
        default:
            std::snprintf(text, sizeof text, "= %.*f", s.row->decimals, static_cast<double>(*static_cast<float*>(s.row->variable)));
            break;
        }
        ::SetWindowTextA(s.label, text);
    }
}

// The content: lets itself be panned and keeps the variables in step with
// its fields (after the field has finished with the change).
LRESULT CALLBACK contentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kMayPan:
        return 1;
    case kFieldEditChange:
        // Not while typing: storing reformats every field's text.
        if (reinterpret_cast<const EditChange*>(lParam)->kind != kEditTyped)
            ::PostMessageA(window, kRefresh, 0, 0);
        return 0;
    // A drag that ends without a change refreshes as well, which brings fields and labels back in
    // line with the variables.
    case kFieldChanged:
    case kFieldDragChanged:
    case kFieldDragUnchanged:
        ::PostMessageA(window, kRefresh, 0, 0);
        return 0;
    // Storing comes first because the labels are read from the variables; the other way round they
    // would lag one change behind.
    case kRefresh:
        storeAllControls(window);
        showValues();
        return 0;
    default:
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND child(const char* className, const char* text, DWORD style, int x, int y, int w, int h, HWND parent,
           int id = 0, DWORD extendedStyle = 0) {
    const HWND made = ::CreateWindowExA(extendedStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleA(nullptr),
                                        nullptr);
    ::SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(toolkitFont()), FALSE);
    return made;
}

}  // namespace

int widestText(const char* const* texts, size_t count) {
    const ScopedWindowDc dc(nullptr);
    const ScopedSelection inFont(dc.get(), toolkitFont());
    int widest = 0;
    for (size_t i = 0; i < count; ++i) {
        SIZE extent{};
        ::GetTextExtentPoint32A(dc.get(), texts[i], static_cast<int>(std::strlen(texts[i])), &extent);
        widest = std::max<int>(widest, extent.cx);
    }
    return widest;
}

HWND buildPropertyPanel(HWND window, int x, int y, int width, int height) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &contentProc;
    c.hInstance = ::GetModuleHandleA(nullptr);
    c.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = "skGalleryContent";
    ::RegisterClassExA(&c);

    const HWND panel = createToolkitWindow(WS_EX_CLIENTEDGE, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                           x, y, width, height, window, nullptr, toolkitModule(), nullptr);
    RECT client{};
    ::GetClientRect(panel, &client);
    const int w = client.right;
    const int rowHeight = scaled(kRowHeight), gap = scaled(kGroupGap), topSpace = scaled(kGroupTopSpace);
    std::vector<const char*> labels;
    for (const Group& g : kGroups)
        for (const Row& r : g.rows)
            labels.push_back(r.label);
    const int labelWidth =
        std::max<int>(scaled(kLabelWidth), widestText(labels.data(), labels.size()) + scaled(kLabelMargin));
    const int editLeft = scaled(kLabelLeft) + labelWidth + scaled(2), editWidth = scaled(kEditWidth);
    const int fieldLeft = editLeft + editWidth, fieldWidth = scaled(kFieldWidth);
    const int valueLeft = fieldLeft + fieldWidth + scaled(kValueGap);
    const int controlHeight = scaled(kControlHeight), textHeight = scaled(kTextHeight), drop = scaled(kTextDrop);
    int contentHeight = gap;
    for (const Group& g : kGroups)
        contentHeight += topSpace + static_cast<int>(g.rows.size()) * rowHeight + scaled(4) + gap;
    const HWND content = ::CreateWindowExA(WS_EX_CONTROLPARENT, "skGalleryContent", "", WS_CHILD | WS_VISIBLE, 0, 0,
                                           w, contentHeight, panel, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    size_t records = 1;
    for (const Group& g : kGroups)
        records += 1 + g.rows.size();
    g_table.reserve(records);  // the windows point into it
    int top = gap, id = 2000;
    for (size_t gi = 0; gi < std::size(kGroups); ++gi) {
        const Group& g = kGroups[gi];
        const int groupHeight = topSpace + static_cast<int>(g.rows.size()) * rowHeight + scaled(4);
        child("BUTTON", "", BS_GROUPBOX, scaled(4), top, w - scaled(8), groupHeight, content);
        ControlBinding header{};
        header.controlId = ++id;
        header.button.imageIndex = -1;
        header.button.flags = kButtonRolloutHeader;
        header.valuePointer = &g_expanded[gi];
        g_table.push_back(header);
        // Its frame takes the header's sides (the same margin each side, so
        // that the frame ends where the panel's view mark begins).
        createToolkitWindow(0, kImageButtonClass, g.title, WS_CHILD | WS_VISIBLE | WS_TABSTOP, scaled(6),
                            top + scaled(2), w - 2 * scaled(6), controlHeight, content,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), toolkitModule(), nullptr);
        int rowTop = top + topSpace;
        for (const Row& r : g.rows) {
            child("STATIC", r.label, SS_LEFT, scaled(kLabelLeft), rowTop + drop, labelWidth, textHeight, content);
            // A sunken edge, as in a dialog: a thin-bordered edit box draws
            // its border itself under Wine, and its line stays at the top.
            child("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, editLeft, rowTop, editWidth, controlHeight, content, ++id,
                  WS_EX_CLIENTEDGE);
            ControlBinding field{};
            field.controlId = ++id;
            field.dragField = {r.decimals, r.minimum, r.maximum, r.step, r.type, {}};
            field.valuePointer = r.variable;
            g_table.push_back(field);
            createToolkitWindow(0, kDragFieldClass, "", WS_CHILD | WS_VISIBLE, fieldLeft, rowTop, fieldWidth,
                                controlHeight, content, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                toolkitModule(), nullptr);
            g_shown.push_back({child("STATIC", "", SS_LEFT, valueLeft, rowTop + drop,
                                     std::max(w - valueLeft - scaled(8), 0), textHeight, content),
                               &r});
            rowTop += rowHeight;
        }
        top += groupHeight + gap;
    }
    g_table.push_back(ControlBinding{});
    bindControls(content, g_table.data());
    showValues();
    return panel;
}

}  // namespace gallery
