/* A host written in C that uses the control toolkit and the message texts
 * the way the README and slotkeep.h describe them, linked with slotkeep's
 * import library only: start the framework in German, read a text of the
 * DLL's catalogue, start the toolkit with the DLL's own image strip, see
 * the progress dialog and the notice show their German button texts (and
 * the English ones once English is set), make a toggle image button bound
 * to a record, click it through its messages and see a click by the
 * system's mouse input reach the parent and the check state flip, open the
 * README's settings dialog from a template in memory, drive it and see its
 * variables stored and loaded, then shut everything down. Every failed check is printed, and
 * any makes the exit code 1. */
#include "slotkeep.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

/* start_toolkit, stop_toolkit and the settings dialog of the README, which
 * the build writes into its generated folder (so no file of the tree). */
#include <readme_toolkit.c>

static int failures = 0;

static void check(int ok, const char* what, int line) {
    if (!ok) {
        fprintf(stderr, "c_ui_host.c:%d: check failed: %s\n", line, what);
        ++failures;
    }
}
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

enum { kButtonId = 101 };
static int clicks = 0;

static LRESULT CALLBACK parent_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kButtonId)
        ++clicks;
    return DefWindowProcA(window, message, wParam, lParam);
}

/* Runs the loop for about `ms` milliseconds. */
static void pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(1);
    } while (GetTickCount() - start < ms);
}

/* The mouse as a user's hand moves it: the cursor to a point of the
 * screen, then a button change. */
static void mouse_to(int x, int y) {
    INPUT input;
    memset(&input, 0, sizeof input);
    SetCursorPos(x, y);
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof input);
    pump(30);
}
static void mouse_button(DWORD flags) {
    INPUT input;
    memset(&input, 0, sizeof input);
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
    pump(30);
}

/* ---- a dialog template in memory ---- */

typedef struct template_buffer {
    WORD words[512];
    int used;
} template_buffer;

static void put_word(template_buffer* t, WORD w) { t->words[t->used++] = w; }
static void put_dword(template_buffer* t, DWORD d) {
    put_word(t, LOWORD(d));
    put_word(t, HIWORD(d));
}
static void put_text(template_buffer* t, const char* text) { /* ASCII only */
    while (*text != '\0')
        put_word(t, (WORD)(unsigned char)*text++);
    put_word(t, 0);
}
static void align_dword(template_buffer* t) {
    if (t->used % 2 != 0)
        put_word(t, 0);
}
static void put_item(template_buffer* t, DWORD style, short x, short y, short cx, short cy, WORD id,
                     const char* class_name, const char* text) {
    align_dword(t);
    put_dword(t, style | WS_CHILD | WS_VISIBLE);
    put_dword(t, 0); /* extended style */
    put_word(t, (WORD)x);
    put_word(t, (WORD)y);
    put_word(t, (WORD)cx);
    put_word(t, (WORD)cy);
    put_word(t, id);
    put_text(t, class_name);
    put_text(t, text);
    put_word(t, 0); /* no creation data */
}

/* The README's settings dialog: a check box, two radio buttons and a drag
 * field beside its edit box (the field right after the edit in the
 * z-order). */
static const DLGTEMPLATE* settings_template(void) {
    static template_buffer t;
    t.used = 0;
    put_dword(&t, DS_SETFONT | WS_POPUP | WS_VISIBLE);
    put_dword(&t, 0);
    put_word(&t, 5); /* items */
    put_word(&t, 0);
    put_word(&t, 0);
    put_word(&t, 120);
    put_word(&t, 60);
    put_word(&t, 0); /* no menu */
    put_word(&t, 0); /* the standard class */
    put_text(&t, "Settings");
    put_word(&t, 8);
    put_text(&t, "MS Shell Dlg");
    put_item(&t, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 5, 60, 10, IDC_GRID, "BUTTON", "Grid");
    put_item(&t, BS_AUTORADIOBUTTON | WS_GROUP, 5, 18, 40, 10, IDC_SMALL, "BUTTON", "Small");
    put_item(&t, BS_AUTORADIOBUTTON, 50, 18, 40, 10, IDC_LARGE, "BUTTON", "Large");
    put_item(&t, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 5, 32, 40, 12, IDC_OPACITY_EDIT, "EDIT", "");
    put_item(&t, 0, 45, 32, 8, 12, IDC_OPACITY, SK_DRAG_FIELD_CLASS, "");
    return (const DLGTEMPLATE*)t.words;
}

static int has_text(HWND window, const char* expected) {
    char text[64];
    GetWindowTextA(window, text, (int)sizeof text);
    return strcmp(text, expected) == 0;
}

/* The progress dialog's and the notice's buttons read the texts of the
 * language set. */
static void check_button_texts(HWND owner, const char* cancel, const char* ok) {
    CHECK(openProgress(owner, "Copying", 4, 1, 0) == 1);
    CHECK(has_text(GetDlgItem(progressWindow(), IDCANCEL), cancel));
    closeProgress();
    {
        HWND notice = showNotice(owner, "Saving", "Entries", 1);
        CHECK(notice != NULL);
        CHECK(has_text(GetDlgItem(notice, IDOK), ok));
        DestroyWindow(notice);
    }
}

/* The settings dialog loads its variables, takes a user's changes, stores
 * them on OK, and shows the variables again once they change elsewhere. */
static void check_settings_dialog(HWND owner) {
    const float typed = 0.75f;
    HWND dialog = open_settings(owner, settings_template());
    CHECK(dialog != NULL);
    if (dialog == NULL)
        return;
    CHECK(IsDlgButtonChecked(dialog, IDC_GRID) == BST_CHECKED);
    CHECK(IsDlgButtonChecked(dialog, IDC_SMALL) == BST_UNCHECKED);
    CHECK(IsDlgButtonChecked(dialog, IDC_LARGE) == BST_CHECKED);
    CHECK(has_text(GetDlgItem(dialog, IDC_OPACITY_EDIT), "0.50"));
    CHECK(anyControlModified(dialog) == 0);

    /* The user unticks the grid, picks Small and sets the field. */
    CheckDlgButton(dialog, IDC_GRID, BST_UNCHECKED);
    CheckRadioButton(dialog, IDC_SMALL, IDC_LARGE, IDC_SMALL);
    SendMessageA(GetDlgItem(dialog, IDC_OPACITY), SK_FIELD_SET_VALUE, 2, (LPARAM)&typed);
    CHECK(has_text(GetDlgItem(dialog, IDC_OPACITY_EDIT), "0.75"));
    CHECK(anyControlModified(dialog) == 1);
    CHECK(grid == 1 && size == 2 && opacity == 0.5f); /* nothing stored yet */
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    CHECK(!IsWindow(dialog));
    CHECK(grid == 0 && size == 1 && opacity == 0.75f);

    /* Opened again it shows the stored values; the variables change
     * elsewhere and loading shows them. */
    dialog = open_settings(owner, settings_template());
    CHECK(dialog != NULL);
    if (dialog == NULL)
        return;
    CHECK(IsDlgButtonChecked(dialog, IDC_GRID) == BST_UNCHECKED);
    CHECK(IsDlgButtonChecked(dialog, IDC_SMALL) == BST_CHECKED);
    grid = 1;
    size = 2;
    opacity = 0.25f;
    loadAllControls(dialog);
    CHECK(IsDlgButtonChecked(dialog, IDC_GRID) == BST_CHECKED);
    CHECK(IsDlgButtonChecked(dialog, IDC_SMALL) == BST_UNCHECKED);
    CHECK(IsDlgButtonChecked(dialog, IDC_LARGE) == BST_CHECKED);
    CHECK(has_text(GetDlgItem(dialog, IDC_OPACITY_EDIT), "0.25"));
    DestroyWindow(dialog);
    pump(20);
}

int main(void) {
    HMODULE dll = GetModuleHandleA("slotkeep.dll");
    CHECK(dll != NULL);

    /* ---- texts in the language the host chose; the framework and the
     * toolkit started as the README shows ---- */
    CHECK(setCatalogueLanguage(1031) == 0);
    CHECK(start_toolkit() == 1);
    {
        /* The framework's "no such file or entry": from the DLL's German
         * table, then from its English one. */
        const int32_t noSuchEntry = (int32_t)0x80048801u;
        const char* german = errorText(noSuchEntry);
        CHECK(german != NULL && strcmp(german, "Datei oder Eintrag nicht vorhanden.") == 0);
    }

    /* ---- the toolkit ---- */
    WNDCLASSA parentClass;
    memset(&parentClass, 0, sizeof parentClass);
    parentClass.lpfnWndProc = parent_procedure;
    parentClass.hInstance = GetModuleHandleA(NULL);
    parentClass.lpszClassName = "c_ui_host_parent";
    CHECK(RegisterClassA(&parentClass) != 0);
    HWND parent = CreateWindowExA(0, "c_ui_host_parent", "C host", WS_POPUP | WS_VISIBLE, 40, 40, 300, 200, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    CHECK(parent != NULL);
    SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    /* The toolkit's own texts follow the language too. */
    check_button_texts(parent, "Abbrechen", "OK");
    CHECK(setCatalogueLanguage(1033) == 0);
    {
        const char* english = errorText((int32_t)0x80048801u);
        CHECK(english != NULL && strcmp(english, "No such file or entry.") == 0);
    }
    check_button_texts(parent, "Cancel", "OK");

    sk_control_binding binding;
    memset(&binding, 0, sizeof binding);
    binding.control_id = kButtonId;
    binding.part.button.image_index = 2;
    binding.part.button.flags = SK_BUTTON_TOGGLE;
    binding.kind = 2;
    HWND button = CreateWindowExA(0, SK_IMAGE_BUTTON_CLASS, "", WS_CHILD | WS_VISIBLE, 10, 10, 24, 24, parent,
                                  (HMENU)(INT_PTR)kButtonId, dll, NULL);
    CHECK(button != NULL);
    if (button != NULL) {
        SetWindowLongPtrA(button, GWLP_USERDATA, (LONG_PTR)&binding);
        SendMessageA(button, 0x9101, 0, 0);
        CHECK(IsDlgButtonChecked(parent, kButtonId) == BST_UNCHECKED);

        RECT r;
        GetWindowRect(button, &r);
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;

        /* A press and a release over the button: one click, and the toggle
         * flips. */
        mouse_to(x, y);
        mouse_button(MOUSEEVENTF_LEFTDOWN);
        mouse_button(MOUSEEVENTF_LEFTUP);
        CHECK(clicks == 1);
        CHECK(IsDlgButtonChecked(parent, kButtonId) == BST_CHECKED);

        /* A press released away from it: nothing. */
        mouse_button(MOUSEEVENTF_LEFTDOWN);
        mouse_to(r.right + 100, r.bottom + 50);
        mouse_button(MOUSEEVENTF_LEFTUP);
        CHECK(clicks == 1);
        CHECK(IsDlgButtonChecked(parent, kButtonId) == BST_CHECKED);
    }
    CHECK(packColour(1.0f, 0.0f, 0.5f, 0.0f) == 0xFF008000u);
    check_settings_dialog(parent);

    DestroyWindow(parent);
    stop_toolkit();
    {
        WNDCLASSA left;
        CHECK(!GetClassInfoA(dll, SK_IMAGE_BUTTON_CLASS, &left));
    }

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("c_ui_host: all checks passed\n");
    return 0;
}
