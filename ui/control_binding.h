// The control binding record: one layout shared by a dialog control's
// binding to a caller variable and the control's own settings.
//
// A binding table is an array of ControlBinding ended by a record whose
// controlId is 0. The image button and the drag field keep their state in
// such a record, attached as the control's window user data (GWLP_USERDATA);
// ImageButtonState and DragFieldState are those two controls' views of it,
// with the same size and the shared fields at the same offsets. The caller
// owns the record and keeps it alive as long as the window uses it.
//
// Plain data: no functions, no threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sk {

// `kind` values, set by the binding operations.
constexpr uint8_t kBindingCheckOrRadio = 1;  // a standard check box or radio button
constexpr uint8_t kBindingImageButton = 2;
constexpr uint8_t kBindingDragField = 3;

// The image button's part of the record.
struct ImageButtonPart {
    int32_t imageIndex;   // cell of the button strips; -1 draws the window text
    int32_t unused[2];    // not read by the control
    uint32_t colour;      // swatch colour, 0xAABBGGRR
    uint16_t flags;       // kButton* bits (ui/image_button.h)
    uint16_t padding;
};

// The drag field's part of the record.
struct DragFieldPart {
    int32_t decimals;     // digits after the decimal point of the edit text
    float minimum;
    float maximum;
    float step;           // change per step or per pixel of dragging
    uint8_t valueType;    // 0 uint8, 1 uint16, 2 int32, 3 float
    uint8_t padding[3];
};

struct ControlBinding {
    int32_t controlId;    // the dialog control id; 0 ends a table
    union {
        ImageButtonPart button;
        DragFieldPart dragField;
    };
    void* valuePointer;   // the caller's variable (a roll-out header: its expanded byte)
    uint8_t radioValue;   // value a radio button stands for
    uint8_t kind;         // kBinding*
    uint8_t commitWhileTyping;
    uint8_t skipOwnUpdates;
    uint8_t settingText;
};
static_assert(sizeof(ImageButtonPart) == 20 && sizeof(DragFieldPart) == 20,
              "each control's part of the record is 20 bytes");
static_assert(offsetof(ControlBinding, button) == 4 && offsetof(ControlBinding, valuePointer) == 24 &&
                  offsetof(ControlBinding, radioValue) == 28 && offsetof(ControlBinding, kind) == 29 &&
                  offsetof(ControlBinding, commitWhileTyping) == 30 &&
                  offsetof(ControlBinding, skipOwnUpdates) == 31 && offsetof(ControlBinding, settingText) == 32,
              "the binding record's layout is shared with hosts");
static_assert(sizeof(ControlBinding) == 36, "the binding record is 36 bytes");

// The image button's view of the record.
struct ImageButtonState {
    int32_t controlId;     // sent with WM_COMMAND; the id for check changes through the parent
    int32_t imageIndex;
    int32_t unused[2];
    uint32_t colour;
    uint16_t flags;
    uint16_t padding;
    uint8_t* expandedFlag; // roll-out headers: the caller's expanded (1) / collapsed (0) byte
    uint8_t rest[8];       // the binding's radioValue, kind and the drag-field bytes
};
static_assert(sizeof(ImageButtonState) == sizeof(ControlBinding), "a view of the binding record");
static_assert(offsetof(ImageButtonState, imageIndex) == offsetof(ControlBinding, button.imageIndex) &&
                  offsetof(ImageButtonState, colour) == offsetof(ControlBinding, button.colour) &&
                  offsetof(ImageButtonState, flags) == offsetof(ControlBinding, button.flags) &&
                  offsetof(ImageButtonState, expandedFlag) == offsetof(ControlBinding, valuePointer),
              "the image button's fields lie where the binding record has them");

// The drag field's view of the record.
struct DragFieldState {
    int32_t controlId;
    int32_t decimals;
    float minimum;
    float maximum;
    float step;
    uint8_t valueType;
    uint8_t shared[9];     // padding, the binding's valuePointer, radioValue and kind
    uint8_t commitWhileTyping;
    uint8_t skipOwnUpdates;
    uint8_t settingText;
    uint8_t padding[3];
};
static_assert(sizeof(DragFieldState) == sizeof(ControlBinding), "a view of the binding record");
static_assert(offsetof(DragFieldState, valueType) == offsetof(ControlBinding, dragField.valueType) &&
                  offsetof(DragFieldState, commitWhileTyping) == offsetof(ControlBinding, commitWhileTyping) &&
                  offsetof(DragFieldState, settingText) == offsetof(ControlBinding, settingText),
              "the drag field's fields lie where the binding record has them");

}  // namespace sk
