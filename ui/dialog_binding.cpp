/*
 * Moves values between a dialog's controls and the caller's variables. bindControls hangs each
 * record on its window as user data; from then on the window alone is enough, because recordOf
 * finds the record through it and checks it. Loading, storing and the modified test then branch on
 * the record's kind and must agree on how each kind's variable is read, so a change to one belongs
 * in all three. The whole-window forms apply them through eachDescendant. The enable functions use
 * no records and walk the child windows directly.
 */
#include "ui/dialog_binding.h"

#include "memory/container_allocator.h"
#include "ui/drag_field.h"
#include "ui/image_button.h"
#include "ui/toolkit.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace sk {
namespace {

// A null window answers false, so kindOfClass gives 0 for a control that was not found and
// bindControls needs no test of its own.
bool hasClass(HWND window, const char* className) noexcept {
    char name[32];
    return window != nullptr && ::GetClassNameA(window, name, sizeof name) > 0 &&
           ::lstrcmpiA(name, className) == 0;
}

uint8_t kindOfClass(HWND window) noexcept {
    if (hasClass(window, "Button"))
        return kBindingCheckOrRadio;
    if (hasClass(window, kImageButtonClass))
        return kBindingImageButton;
    if (hasClass(window, kDragFieldClass))
        return kBindingDragField;
    return 0;
}

// User data alone does not show that a window is bound, so the record must also carry the kind of
// the window's class and the window's id. Null means not bound, and the callers then do nothing.
ControlBinding* recordOf(HWND control) noexcept {
    const uint8_t kind = kindOfClass(control);
    if (kind == 0)
        return nullptr;
    auto* record = reinterpret_cast<ControlBinding*>(::GetWindowLongPtrA(control, GWLP_USERDATA));
    if (record == nullptr || record->kind != kind || record->controlId != ::GetDlgCtrlID(control))
        return nullptr;
    return record;
}

// The low four bits of a button's style are a type number, not flags: BS_AUTORADIOBUTTON is 9, so
// the whole number has to be compared.
bool isRadio(HWND button) noexcept {
    const LONG style = ::GetWindowLongA(button, GWL_STYLE) & 0xF;
    return style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON;
}
// The third state of a three-state box counts as unchecked.
bool isChecked(HWND button) noexcept { return ::SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void setChecked(HWND button, bool on) noexcept {
    // Through the parent, as the dialog's own calls do.
    ::CheckDlgButton(::GetParent(button), ::GetDlgCtrlID(button), on ? BST_CHECKED : BST_UNCHECKED);
}

// Alpha goes first because the packed form is 0xAABBGGRR, while rgba[0] is red; storeControl
// unpacks in the matching order.
uint32_t packedFloats(const float* rgba) noexcept { return packColour(rgba[3], rgba[2], rgba[1], rgba[0]); }

size_t valueSize(uint8_t type) noexcept {
    switch (type) {
    case kValueUint8: return 1;
    case kValueUint16: return 2;
    default: return 4;
    }
}

// At each level a direct child wins over a deeper window with the same id; after that the
// children's subtrees are searched in sibling order.
HWND findControl(HWND dialog, int32_t id) noexcept {
    if (HWND direct = ::GetDlgItem(dialog, id))
        return direct;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        if (HWND inside = findControl(child, id))
            return inside;
    return nullptr;
}

// Every descendant, depth first; `visit` answers false to stop.
template <typename Visit>
bool eachDescendant(HWND window, Visit&& visit) noexcept {
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // A window is visited before its own descendants, and its next sibling is read from it
        // afterwards, so `visit` must not destroy it.
        if (!visit(child))
            return false;
        if (!eachDescendant(child, visit))
            return false;
    }
    return true;
}

bool isStandardGroupBox(HWND window) noexcept {
    return hasClass(window, "Button") && (::GetWindowLongA(window, GWL_STYLE) & 0xF) == BS_GROUPBOX;
}

void enable(HWND window, uint8_t on) noexcept {
    if (window != nullptr)
        ::EnableWindow(window, on ? TRUE : FALSE);
}

}  // namespace

uint8_t bindControls(HWND dialog, ControlBinding* table) noexcept {
    if (dialog == nullptr || table == nullptr)
        return 1;
    std::vector<HWND, ContainerAllocator<HWND>> bound;
    // If two records name the same id, both find the same window: the later one replaces the
    // earlier as its user data, and the window stands in `bound` twice.
    for (ControlBinding* record = table; record->controlId != 0; ++record) {
        const HWND control = findControl(dialog, record->controlId);
        const uint8_t kind = kindOfClass(control);
        if (kind == 0)
            continue;
        // The kind has to be set before loadControl runs, since recordOf rejects a record whose
        // kind does not match the window's class.
        record->kind = kind;
        ::SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
        loadControl(control);
        bound.push_back(control);
    }
    uint8_t result = 1;
    // A second pass, so that each control is already loaded when the first initialise message
    // arrives. A handler may destroy other controls, hence the IsWindow test; a nonzero answer
    // does not stop the remaining messages.
    for (HWND control : bound)
        if (::IsWindow(control) && ::SendMessageA(control, kControlInitialise, 0, 0) != 0)
            result = 0;
    return result;
}

void loadControl(HWND control) noexcept {
    ControlBinding* r = recordOf(control);
    if (r == nullptr || r->valuePointer == nullptr)
        return;
    switch (r->kind) {
    case kBindingCheckOrRadio: {
        const uint8_t byte = *static_cast<const uint8_t*>(r->valuePointer);
        // The radio buttons of a group can share one byte: with radioValues 0, 1 and 2 and a byte
        // of 1, just the second gets checked.
        setChecked(control, isRadio(control) ? byte == r->radioValue : byte != 0);
        break;
    }
    case kBindingImageButton:
        // The float form is tested first, so it wins when a swatch flag is set too. It sends the
        // variable's address, the packed form the colour itself.
        if ((r->button.flags & kButtonFloatColour) != 0)
            ::SendMessageA(control, kButtonSetColour, reinterpret_cast<WPARAM>(r->valuePointer), 0);
        else if ((r->button.flags & (kButtonSwatch | kButtonAlphaSwatch)) != 0)
            ::SendMessageA(control, kButtonSetColour, *static_cast<const uint32_t*>(r->valuePointer), 0);
        break;
    case kBindingDragField:
        // Back into the variable too, so that it holds the clamped value.
        ::SendMessageA(control, kFieldSetValue, 0, reinterpret_cast<LPARAM>(r->valuePointer));
        ::SendMessageA(control, kFieldGetValue, 0, reinterpret_cast<LPARAM>(r->valuePointer));
        break;
    default:
        break;
    }
}

void storeControl(HWND control) noexcept {
    ControlBinding* r = recordOf(control);
    if (r == nullptr || r->valuePointer == nullptr)
        return;
    switch (r->kind) {
    case kBindingCheckOrRadio: {
        auto* byte = static_cast<uint8_t*>(r->valuePointer);
        // An unchecked radio button must not write, or it would overwrite the value stored by the
        // checked one that shares its byte.
        if (!isRadio(control))
            *byte = isChecked(control) ? 1 : 0;
        else if (isChecked(control))
            *byte = r->radioValue;
        break;
    }
    case kBindingImageButton:
        if ((r->button.flags & kButtonFloatColour) != 0) {
            auto* rgba = static_cast<float*>(r->valuePointer);
            // Red is the lowest byte, so i = 0 fills rgba[0]. A byte of 0x80 becomes 128 / 255,
            // about 0.502.
            for (int i = 0; i < 4; ++i)
                rgba[i] = static_cast<float>((r->button.colour >> (8 * i)) & 0xFF) * kColourByteScale;
        } else if ((r->button.flags & (kButtonSwatch | kButtonAlphaSwatch)) != 0) {
            *static_cast<uint32_t*>(r->valuePointer) = r->button.colour;
        }
        break;
    case kBindingDragField:
        ::SendMessageA(control, kFieldGetValue, 1, reinterpret_cast<LPARAM>(r->valuePointer));
        break;
    default:
        break;
    }
}

uint8_t controlModified(HWND control) noexcept {
    const ControlBinding* r = recordOf(control);
    if (r == nullptr || r->valuePointer == nullptr)
        return 0;
    switch (r->kind) {
    case kBindingCheckOrRadio: {
        const uint8_t byte = *static_cast<const uint8_t*>(r->valuePointer);
        const bool checked = isChecked(control);
        if (!isRadio(control))
            return (byte != 0) != checked;
        // With a radioValue of 2, a checked button differs when the byte is not 2, and an
        // unchecked one when the byte is 2.
        return (checked && byte != r->radioValue) || (!checked && byte == r->radioValue);
    }
    case kBindingImageButton:
        if ((r->button.flags & kButtonFloatColour) != 0)
            return packedFloats(static_cast<const float*>(r->valuePointer)) != r->button.colour;
        if ((r->button.flags & (kButtonSwatch | kButtonAlphaSwatch)) != 0)
            return *static_cast<const uint32_t*>(r->valuePointer) != r->button.colour;
        return 0;
    case kBindingDragField: {
        // Four bytes hold the largest value type. The field is asked without reformatting, so the
        // test leaves its text alone, and just the type's own size is compared: a uint8 variable
        // is one byte long, and what follows it is not part of it.
        uint8_t current[4]{};
        ::SendMessageA(control, kFieldGetValue, 0, reinterpret_cast<LPARAM>(current));
        return std::memcmp(current, r->valuePointer, valueSize(r->dragField.valueType)) != 0;
    }
    default:
        return 0;
    }
}

void loadAllControls(HWND window) noexcept {
    eachDescendant(window, [](HWND child) {
        loadControl(child);
        return true;
    });
}
void storeAllControls(HWND window) noexcept {
    eachDescendant(window, [](HWND child) {
        storeControl(child);
        return true;
    });
}
uint8_t anyControlModified(HWND window) noexcept {
    // The visitor answers false at the first modified control, which ends the walk and makes
    // eachDescendant false, giving 1 here.
    return eachDescendant(window, [](HWND child) { return controlModified(child) == 0; }) ? 0 : 1;
}

void enableAll(HWND window, uint8_t on, uint8_t recursive) noexcept {
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // A roll-out header's hidden marker is no control of its own: the
        // header is switched like any button.
        if (recursive && ::GetWindow(child, GW_CHILD) != nullptr && !hasClass(child, kImageButtonClass)) {
            enableAll(child, on, recursive);
            continue;
        }
        // Tested after the descent, so in a recursive call a group box that has child windows
        // still gets those switched.
        if (isStandardGroupBox(child))
            continue;
        enable(child, on);
    }
}

void enableRange(HWND dialog, int32_t firstId, int32_t lastId, uint8_t on, uint8_t exclusive) noexcept {
    HWND control = ::GetDlgItem(dialog, firstId);
    if (control == nullptr)
        return;
    if (exclusive) {
        // Nothing lies between a control and itself. Without this return the walk would start past
        // the only match and could run on to the last sibling.
        if (firstId == lastId)
            return;
        control = ::GetWindow(control, GW_HWNDNEXT);
    }
    for (; control != nullptr; control = ::GetWindow(control, GW_HWNDNEXT)) {
        // If lastId stands before firstId in the chain it is not met, and the switching goes on to
        // the last sibling.
        const bool last = ::GetDlgCtrlID(control) == lastId;
        if (last && exclusive)
            break;
        enable(control, on);
        if (last)
            break;
    }
}

void enableCount(HWND dialog, int32_t firstId, int32_t n, uint8_t on, uint8_t includeFirst) noexcept {
    HWND control = ::GetDlgItem(dialog, firstId);
    if (control != nullptr && !includeFirst)
        control = ::GetWindow(control, GW_HWNDNEXT);
    // With siblings A, B, C and n = 2, starting at A switches A and B, or B and C without
    // includeFirst. An n below 1 switches nothing.
    for (int32_t i = 0; i < n && control != nullptr; ++i, control = ::GetWindow(control, GW_HWNDNEXT))
        enable(control, on);
}

// Changes the record alone: the control is sent no message, so its text or picture is not
// refreshed from here.
uint8_t setBindingProperty(HWND control, int32_t property, uint32_t value) noexcept {
    ControlBinding* r = recordOf(control);
    if (r == nullptr)
        return 0;
    auto change = [](auto& field, auto next) -> uint8_t {
        using Field = std::remove_reference_t<decltype(field)>;
        const Field wanted = static_cast<Field>(next);
        // Bits are compared, not values, so a NaN equals the same NaN, while 0.0 and -0.0 count as
        // a change.
        if (std::memcmp(&field, &wanted, sizeof field) == 0)
            return 0;
        field = wanted;
        return 1;
    };
    auto bits = [](uint32_t raw) {
        float f;
        std::memcpy(&f, &raw, sizeof f);
        return f;
    };
    // A bound given in the field's value type, as the float the field uses.
    auto typed = [&](uint32_t raw) -> float {
        // The type is the one set at the time of the call, so a new value type has to be set
        // before its bounds. 0xFFFFFFFF gives 255.0 for a uint8 field but -1.0 for an int32 one.
        switch (r->dragField.valueType) {
        case kValueUint8: return static_cast<float>(static_cast<uint8_t>(raw));
        case kValueUint16: return static_cast<float>(static_cast<uint16_t>(raw));
        case kValueInt32: return static_cast<float>(static_cast<int32_t>(raw));
        default: return bits(raw);
        }
    };
    auto* part = reinterpret_cast<uint8_t*>(r) + offsetof(ControlBinding, button);
    switch (property) {
    case kPropertyControlId: return change(r->controlId, static_cast<int32_t>(value));
    case kPropertyPartWord: {
        int16_t word;
        // Copied bytewise because the part starts with a 32-bit field; the other two bytes of that
        // field keep their contents.
        std::memcpy(&word, part, sizeof word);
        const int16_t next = static_cast<int16_t>(value);
        if (word == next)
            return 0;
        std::memcpy(part, &next, sizeof next);
        return 1;
    }
    case kPropertyPartByte: return change(part[0], static_cast<uint8_t>(value));
    case kPropertyMinimum: return change(r->dragField.minimum, typed(value));
    case kPropertyMinimumBits: return change(r->dragField.minimum, bits(value));
    case kPropertyMaximum: return change(r->dragField.maximum, typed(value));
    case kPropertyMaximumBits: return change(r->dragField.maximum, bits(value));
    case kPropertyStep: return change(r->dragField.step, typed(value));
    case kPropertyDecimals: return change(r->dragField.decimals, static_cast<int32_t>(value));
    // Checked before narrowing to a byte, where 259 would turn into 3 and pass as a valid type.
    case kPropertyValueType: return value <= kValueFloat ? change(r->dragField.valueType, value) : 0;
    case kPropertyRadioValue: return change(r->radioValue, static_cast<uint8_t>(value));
    case kPropertyCommitWhileTyping: return change(r->commitWhileTyping, static_cast<uint8_t>(value));
    case kPropertySkipOwnUpdates: return change(r->skipOwnUpdates, static_cast<uint8_t>(value));
    default: return 0;
    }
}

}  // namespace sk
