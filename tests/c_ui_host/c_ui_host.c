/* A host written in C that uses the control toolkit and the message texts
 * the way the README and slotkeep.h describe them, linked with slotkeep's
 * import library only: start the framework in German, read a text of the
 * DLL's catalogue, start the toolkit with the DLL's own image strip, make a
 * toggle image button bound to a record, click it through its messages and
 * see a click by the system's mouse input reach the parent and the check state flip, then shut
 * everything down. Every failed check is printed, and any makes the exit
 * code 1. */
#include "slotkeep.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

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

int main(void) {
    SkFrameworkContext* shared = NULL;
    HMODULE dll = GetModuleHandleA("slotkeep.dll");
    CHECK(dll != NULL);

    /* ---- texts in the language the host chose ---- */
    CHECK(setCatalogueLanguage(1031) == 0);
    CHECK(startFramework(&shared, SK_INTERFACE_VERSION_LOW, SK_INTERFACE_VERSION_HIGH) == 0);
    {
        /* The framework's "no such file or entry": from the DLL's German
         * table, then from its English one. */
        const int32_t noSuchEntry = (int32_t)0x80048801u;
        const char* german = errorText(noSuchEntry);
        CHECK(german != NULL && strcmp(german, "Datei oder Eintrag nicht vorhanden.") == 0);
        CHECK(setCatalogueLanguage(1033) == 0);
        const char* english = errorText(noSuchEntry);
        CHECK(english != NULL && strcmp(english, "No such file or entry.") == 0);
    }

    /* ---- the toolkit ---- */
    CHECK(initUi(0, 0, 0, 0, 28001, 14, 16, 16, NULL) == 0);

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

    DestroyWindow(parent);
    shutdownUi();
    {
        WNDCLASSA left;
        CHECK(!GetClassInfoA(dll, SK_IMAGE_BUTTON_CLASS, &left));
    }
    endFramework();

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("c_ui_host: all checks passed\n");
    return 0;
}
