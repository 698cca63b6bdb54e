// The drag fields' edit-box hooks: what ui/ui_hooks.cpp's hook procedures
// hand to a field for the edit box paired with it (typed characters, Enter,
// focus loss, the step keys).
#include "ui/drag_field.h"

#include "ui/drag_field_parts.h"
#include "ui/drag_value.h"
#include "ui/panel.h"
#include "ui/rollout.h"

#include <cstring>

namespace sk {

using namespace field_parts;

namespace {

HWND pairedField(HWND edit) noexcept {
    if (!hasClass(edit, "Edit"))
        return nullptr;
    const HWND field = ::GetWindow(edit, GW_HWNDNEXT);
    return stateOf(field) != nullptr ? field : nullptr;
}

// A text update (typing, pasting) that brought in characters the field's
// reading would drop takes them out again before the edit box shows them,
// the caret staying after what was typed: what the user sees is what is
// read.
void dropRefusedCharacters(HWND field, DragFieldState& s, HWND edit) noexcept {
    char text[kFieldTextLimit] = "";
    ::GetWindowTextA(edit, text, sizeof text);
    DWORD start = 0, end = 0;
    ::SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    char kept[kFieldTextLimit];
    size_t n = 0;
    DWORD caret = end;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (fieldTakesCharacter(static_cast<unsigned char>(text[i]), s.decimals))
            kept[n++] = text[i];
        else if (i < end)
            --caret;
    }
    kept[n] = '\0';
    if (std::strcmp(kept, text) == 0)
        return;
    writeText(field, s, kept);
    ::SendMessageA(edit, EM_SETSEL, caret, caret);
}

void validate(HWND field, DragFieldState& s, int32_t kind, bool commit) noexcept {
    if (kind == kEditTyped && s.skipOwnUpdates && s.settingText)
        return;
    float value;
    bool parsed = false;
    readValue(field, s, kind != kEditTyped, value, &parsed);
    const float reference = referenceOf(field);
    if (!parsed) {
        // Half-typed text ("-", nothing) is left alone while typing; on Enter
        // or focus loss it is refused and the last good value comes back.
        if (kind != kEditTyped)
            setValue(field, s, reference, false);
        return;
    }
    if (value == reference)
        return;
    EditChange change{};
    storeFieldValue(s.valueType, value, change.newValue);
    storeFieldValue(s.valueType, reference, change.referenceValue);
    change.field = field;
    change.kind = kind;
    const HWND parent = ::GetParent(field);
    const LRESULT rejected = parent != nullptr ? ::SendMessageA(parent, kFieldEditChange,
                                                                static_cast<WPARAM>(s.controlId),
                                                                reinterpret_cast<LPARAM>(&change))
                                               : 0;
    if (!::IsWindow(field))
        return;
    if (rejected != 0)
        setValue(field, s, reference, false);
    else if (commit || (kind == kEditTyped && s.commitWhileTyping))
        setReference(field, value);
}

}  // namespace


bool handleEditNotification(const CWPSTRUCT& message) noexcept {
    if (message.message != WM_COMMAND)
        return false;
    const WORD code = HIWORD(message.wParam);
    if (code != EN_SETFOCUS && code != EN_KILLFOCUS && code != EN_UPDATE)
        return false;
    // An edit box tells the window it was created in, which stays its
    // notification target when a roll-out takes it over: any window above
    // it may be the one told. A roll-out container passes its children's
    // WM_COMMAND on, and a second look there would validate twice.
    const HWND edit = reinterpret_cast<HWND>(message.lParam);
    const HWND field = pairedField(edit);
    if (field == nullptr || ::IsChild(message.hwnd, edit) == FALSE ||
        isRolloutForward(message.hwnd, message.wParam, message.lParam))
        return false;
    DragFieldState& s = *stateOf(field);
    if (code == EN_SETFOCUS) {
        keepInPanelView(edit);
        float value;
        readValue(field, s, false, value);
        setReference(field, value);
    } else if (code == EN_KILLFOCUS) {
        validate(field, s, kEditFocusLost, true);
    } else {
        if (!s.settingText)
            dropRefusedCharacters(field, s, edit);
        validate(field, s, kEditTyped, false);
    }
    return true;
}

bool handleEditKey(WPARAM key, LPARAM keyData) noexcept {
    if (key != VK_RETURN || (keyData & 0x80000000) != 0)
        return false;
    const HWND field = pairedField(::GetFocus());
    if (field == nullptr)
        return false;
    validate(field, *stateOf(field), kEditEnter, true);
    return true;
}

bool handleEditStepKey(WPARAM key, LPARAM keyData) noexcept {
    const int steps = key == VK_UP ? 1 : key == VK_DOWN ? -1 : key == VK_PRIOR ? 10 : key == VK_NEXT ? -10 : 0;
    if (steps == 0)
        return false;
    const HWND field = pairedField(::GetFocus());
    if (field == nullptr || !::IsWindowEnabled(field))
        return false;
    if ((keyData & 0x80000000) != 0)
        return true;  // the release of a step key is the field's too
    DragFieldState& s = *stateOf(field);
    float current;
    const bool clamped = readValue(field, s, true, current);
    const float next = clampFieldValue(s, static_cast<float>(steps) * s.step + current);
    if (next != current || clamped) {
        setValue(field, s, next, true);
        if (const HWND edit = editOf(field))
            ::SendMessageA(edit, EM_SETSEL, 0, -1);
    }
    return true;
}

}  // namespace sk
