// The dialog manager of the Linux library: modal dialogs built from the
// layouts of resources/, with in-memory controls that keep the state the
// Windows controls keep, driven by the front end a host attaches. The user's
// actions reach the dialog procedure as the messages Windows would send.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <vexacodec/vexacodec.h>

#include "platform/platform.h"
#include "resources/dialog_layouts.h"

namespace {

// Runs modal dialogs in memory: DialogBoxParamA builds a dialog from its layout, sends
// WM_INITDIALOG, then loops, showing the front end a fresh view and turning the action it returns
// into messages for the dialog procedure. The procedure works back on the dialog through
// EndDialog, SendMessageA and the item functions, which look handles up in g_Dialogs, the stack of
// running dialogs. A handle is the address of its object, so it holds until DialogBoxParamA
// destroys the dialog. A front end must be attached before a dialog is opened, or the call returns
// -1.
struct DIALOG_WINDOW;

// Allocated by CreateDialogWindow and freed by DestroyDialogWindow. Its address is its window
// handle, so it must not move while the dialog runs; that is why the dialog keeps pointers and not
// the objects themselves.
struct CONTROL_WINDOW {
    const DIALOG_CONTROL* layout;
    DIALOG_WINDOW* dialog;
    int kind;
    std::string text;
    std::vector<std::string> entries;  // list and combo boxes, in insertion order
    // Either -1 or an index below entries.size(); code that shortens entries has to restore this.
    int selection = -1;                // combo boxes
    UINT check = BST_UNCHECKED;        // buttons
};

struct DIALOG_WINDOW {
    const DIALOG_LAYOUT* layout;
    DLGPROC procedure;
    // Number of dialogs already running when this one was created: 0 for the outermost, 1 for a
    // dialog opened from its procedure.
    int depth;
    std::string caption;
    std::vector<CONTROL_WINDOW*> controls;  // template order
    // Set by EndDialog and tested by the loop between actions. The object outlives the flag, so a
    // procedure can go on using its handles after it calls EndDialog.
    bool ended = false;
    INT_PTR result = 0;
    // The view handed to the front end, rebuilt before every callback.
    std::vector<VEXA_CONTROL_VIEW> controlViews;
    // One pointer array per control, because each control view points at its own. The pointers
    // lead into the strings of entries and go stale when those change.
    std::vector<std::vector<const char*>> entryViews;
    VEXA_DIALOG_VIEW view;
};

// The front end, copied at attach; valid when nextAction is set.
VEXA_DIALOG_FRONT_END g_FrontEnd;

// Every dialog that runs, innermost last, and its controls: window handles
// are checked against them before they are used, so a handle from the host
// (a parent window of its own, say) is never taken for one of ours.
std::vector<DIALOG_WINDOW*> g_Dialogs;

DIALOG_WINDOW* DialogFromHandle(HWND window) {
    for (DIALOG_WINDOW* dialog : g_Dialogs)
        if ((HWND)(void*)dialog == window) return dialog;
    return nullptr;
}

// Searches the controls of every running dialog, so the procedure of an inner dialog can also send
// messages to controls of an outer one.
CONTROL_WINDOW* ControlFromHandle(HWND window) {
    if (!window) return nullptr;
    for (DIALOG_WINDOW* dialog : g_Dialogs)
        for (CONTROL_WINDOW* control : dialog->controls)
            if ((HWND)(void*)control == window) return control;
    return nullptr;
}

HWND HandleOf(DIALOG_WINDOW* dialog) { return (HWND)(void*)dialog; }
// A null pointer gives a null handle; the callers that pass on the result of FindControl rely on
// it when no control has the id.
HWND HandleOf(CONTROL_WINDOW* control) { return (HWND)(void*)control; }

int ControlKind(const DIALOG_CONTROL& layout) {
    const char* windowClass = layout.windowClass;
    if (lstrcmpiA(windowClass, "ListBox") == 0) return VEXA_CONTROL_LIST_BOX;
    if (lstrcmpiA(windowClass, "ComboBox") == 0) return VEXA_CONTROL_COMBO_BOX;
    if (lstrcmpiA(windowClass, "Static") == 0)
        return (layout.style & SS_TYPEMASK) == SS_BITMAP ? VEXA_CONTROL_STATIC_BITMAP
                                                          : VEXA_CONTROL_STATIC_TEXT;
    if (lstrcmpiA(windowClass, "Button") == 0) {
        // Button types are numbers, not flags, so they are masked out and compared whole. Testing
        // bits would mistake BS_AUTORADIOBUTTON (9) for a button with BS_DEFPUSHBUTTON (1) set.
        switch (layout.style & BS_TYPEMASK) {
            case BS_PUSHBUTTON: return VEXA_CONTROL_PUSH_BUTTON;
            case BS_DEFPUSHBUTTON: return VEXA_CONTROL_DEFAULT_PUSH_BUTTON;
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
            case BS_3STATE:
            case BS_AUTO3STATE: return VEXA_CONTROL_CHECK_BOX;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON: return VEXA_CONTROL_RADIO_BUTTON;
            case BS_GROUPBOX: return VEXA_CONTROL_GROUP_BOX;
            default: return VEXA_CONTROL_OTHER;
        }
    }
    return VEXA_CONTROL_OTHER;
}

// Visibility and the enabled state come straight from the constant layout, so they stay the same
// for as long as the dialog runs.
bool IsShown(const CONTROL_WINDOW& control) { return (control.layout->style & WS_VISIBLE) != 0; }
bool IsEnabled(const CONTROL_WINDOW& control) { return (control.layout->style & WS_DISABLED) == 0; }
DWORD ButtonType(const CONTROL_WINDOW& control) { return control.layout->style & BS_TYPEMASK; }

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
    if (!buffer || size == 0) return 0;
    // The size counts the terminator: "Quality" with size 5 is copied as "Qual" and 4 is returned.
    // The check for 0 above keeps the subtraction from wrapping.
    size_t n = std::min(text.size(), (size_t)size - 1);
    memcpy((char*)buffer, text.data(), n);
    ((char*)buffer)[n] = 0;
    return (LRESULT)n;
}

// The entry texts of list and combo boxes are copied out without a size, as
// Windows does: the caller sizes the buffer with the _GETTEXTLEN message.
LRESULT CopyEntry(const CONTROL_WINDOW& control, WPARAM index, LPARAM buffer, LRESULT error) {
    // WPARAM is unsigned, so an index of -1 arrives as a huge number and fails this test as well.
    if (index >= control.entries.size() || !buffer) return error;
    const std::string& text = control.entries[index];
    // Copies the terminator too, though the returned length leaves it out; the buffer needs one
    // byte more than EntryLength reports.
    memcpy((char*)buffer, text.c_str(), text.size() + 1);
    return (LRESULT)text.size();
}

LRESULT EntryLength(const CONTROL_WINDOW& control, WPARAM index, LRESULT error) {
    if (index >= control.entries.size()) return error;
    return (LRESULT)control.entries[index].size();
}

LRESULT AddEntry(CONTROL_WINDOW& control, LPARAM text) {
    // The styles of the codec's lists do not sort; entries keep the order in
    // which they are added.
    control.entries.emplace_back(text ? (const char*)text : "");
    // The index of the new entry, so the first one added returns 0.
    return (LRESULT)control.entries.size() - 1;
}

// Text messages work on a control of any kind; the rest are sorted by kind first, so a list box
// ignores CB_ messages and a combo box LB_ messages. What a kind does not know is answered with 0.
LRESULT SendControlMessage(CONTROL_WINDOW& control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            control.text = lParam ? (const char*)lParam : "";
            return TRUE;
        case WM_GETTEXT:
            return CopyText(control.text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return (LRESULT)control.text.size();
        default:
            break;
    }
    if (control.kind == VEXA_CONTROL_LIST_BOX) {
        switch (message) {
            case LB_ADDSTRING: return AddEntry(control, lParam);
            case LB_RESETCONTENT: control.entries.clear(); return 0;
            case LB_GETCOUNT: return (LRESULT)control.entries.size();
            case LB_GETTEXT: return CopyEntry(control, wParam, lParam, LB_ERR);
            case LB_GETTEXTLEN: return EntryLength(control, wParam, LB_ERR);
            default: return 0;
        }
    }
    if (control.kind == VEXA_CONTROL_COMBO_BOX) {
        switch (message) {
            case CB_ADDSTRING: return AddEntry(control, lParam);
            case CB_RESETCONTENT:
                control.entries.clear();
                // Without this the selection could point past the emptied list.
                control.selection = -1;
                return CB_OKAY;
            case CB_GETCOUNT: return (LRESULT)control.entries.size();
            case CB_GETCURSEL: return control.selection;
            case CB_SETCURSEL:
                // An index outside the list (-1 among them) clears the selection.
                if (wParam >= control.entries.size()) {
                    control.selection = -1;
                    return CB_ERR;
                }
                // Sends no CBN_SELCHANGE, as on Windows: a procedure that sets the selection is
                // not called back for it. Select, which acts for the user, does notify.
                control.selection = (int)wParam;
                return control.selection;
            case CB_GETLBTEXT: return CopyEntry(control, wParam, lParam, CB_ERR);
            case CB_GETLBTEXTLEN: return EntryLength(control, wParam, CB_ERR);
            default: return 0;
        }
    }
    if (control.kind == VEXA_CONTROL_CHECK_BOX || control.kind == VEXA_CONTROL_RADIO_BUTTON) {
        switch (message) {
            case BM_GETCHECK: return control.check;
            // Changes this one button and leaves the rest of a radio group alone; clearing the
            // others is done for clicks, in CheckRadioInGroup.
            case BM_SETCHECK: {
                // Only a check box has a third state; any other value unchecks.
                UINT state = (UINT)wParam;
                bool valid = state == BST_CHECKED ||
                             (state == BST_INDETERMINATE && control.kind == VEXA_CONTROL_CHECK_BOX);
                control.check = valid ? state : BST_UNCHECKED;
                return 0;
            }
            default: return 0;
        }
    }
    return 0;
}

// Declared ahead because SendCommand and DispatchToDialog call each other.
INT_PTR DispatchToDialog(DIALOG_WINDOW& dialog, UINT message, WPARAM wParam, LPARAM lParam);

// WM_COMMAND from a control, as its parent receives it.
void SendCommand(DIALOG_WINDOW& dialog, int id, int notification, HWND control) {
    // The id goes into the low word and the notification into the high word: id 1001 with
    // CBN_SELCHANGE (1) gives 0x000103E9.
    DispatchToDialog(dialog, WM_COMMAND, MAKEWPARAM(id, notification), (LPARAM)control);
}

CONTROL_WINDOW* FindControl(DIALOG_WINDOW& dialog, int id) {
    // If several controls share an id, the first in template order is found.
    for (CONTROL_WINDOW* control : dialog.controls)
        if (control->layout->id == id) return control;
    return nullptr;
}

// The dialog procedure first; what it leaves, the default procedure does.
INT_PTR DispatchToDialog(DIALOG_WINDOW& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR handled =
        dialog.procedure ? dialog.procedure(HandleOf(&dialog), message, wParam, lParam) : FALSE;
    // This does not end the dialog by itself; it runs on until the procedure answers the IDCANCEL
    // command, or some other message, with EndDialog.
    if (!handled && message == WM_CLOSE) {
        // The close box cancels, as if the Cancel button had been pressed.
        SendCommand(dialog, IDCANCEL, BN_CLICKED, HandleOf(FindControl(dialog, IDCANCEL)));
    }
    return handled;
}

// An automatic radio button clears the other automatic radio buttons of its
// group: from the nearest control at or before it that starts a group, up to
// the next control that starts one.
void CheckRadioInGroup(DIALOG_WINDOW& dialog, CONTROL_WINDOW& button) {
    // Example: with WS_GROUP on controls 1 and 4 and radio buttons at 1, 2 and 3, a click on 2
    // gives first = 1 and end = 4, so 1 and 3 are cleared and 2 is checked.
    std::vector<CONTROL_WINDOW*>& controls = dialog.controls;
    size_t at = (size_t)(std::find(controls.begin(), controls.end(), &button) - controls.begin());
    size_t first = at;
    while (first > 0 && !(controls[first]->layout->style & WS_GROUP)) --first;
    // Starts one past the button, since a button that carries WS_GROUP itself opens its group and
    // must not close it.
    size_t end = at + 1;
    while (end < controls.size() && !(controls[end]->layout->style & WS_GROUP)) ++end;
    for (size_t i = first; i < end; ++i) {
        CONTROL_WINDOW& other = *controls[i];
        if (&other != &button && other.kind == VEXA_CONTROL_RADIO_BUTTON &&
            ButtonType(other) == BS_AUTORADIOBUTTON)
            other.check = BST_UNCHECKED;
    }
    button.check = BST_CHECKED;
}

// Returns false, with nothing changed or sent, when the user could not have clicked the control;
// the front end learns of it through the previous argument of its next call.
bool Click(DIALOG_WINDOW& dialog, int id) {
    CONTROL_WINDOW* control = FindControl(dialog, id);
    if (!control || !IsShown(*control) || !IsEnabled(*control)) return false;
    switch (control->kind) {
        case VEXA_CONTROL_PUSH_BUTTON:
        case VEXA_CONTROL_DEFAULT_PUSH_BUTTON:
            break;
        case VEXA_CONTROL_CHECK_BOX:
            // Automatic types change their own state, the three-state one in the order unchecked,
            // checked, indeterminate (0, 1, 2, then 0 again). For the plain types the procedure
            // has to set the state when it gets the command.
            if (ButtonType(*control) == BS_AUTOCHECKBOX)
                control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            else if (ButtonType(*control) == BS_AUTO3STATE)
                control->check = (control->check + 1) % 3;
            break;
        case VEXA_CONTROL_RADIO_BUTTON:
            if (ButtonType(*control) == BS_AUTORADIOBUTTON) CheckRadioInGroup(dialog, *control);
            break;
        default:
            // Static controls and the list box send nothing for a click.
            return false;
    }
    // Sent after the state has changed, so a procedure that calls IsDlgButtonChecked in its
    // handler reads the new state.
    SendCommand(dialog, id, BN_CLICKED, HandleOf(control));
    return true;
}

bool Select(DIALOG_WINDOW& dialog, int id, int index) {
    CONTROL_WINDOW* control = FindControl(dialog, id);
    if (!control || control->kind != VEXA_CONTROL_COMBO_BOX || !IsShown(*control) ||
        !IsEnabled(*control) || index < 0 || (size_t)index >= control->entries.size())
        return false;
    // Stored before the notification, so that CB_GETCURSEL in the handler returns the new index.
    // Choosing the current entry again notifies as well.
    control->selection = index;
    SendCommand(dialog, id, CBN_SELCHANGE, HandleOf(control));
    return true;
}

// Enter presses the default push button; a dialog without one gets IDOK.
int DefaultButtonId(DIALOG_WINDOW& dialog) {
    for (CONTROL_WINDOW* control : dialog.controls)
        if (control->kind == VEXA_CONTROL_DEFAULT_PUSH_BUTTON && IsShown(*control) &&
            IsEnabled(*control))
            return control->layout->id;
    return IDOK;
}

bool HasCloseBox(const DIALOG_WINDOW& dialog) { return (dialog.layout->style & WS_SYSMENU) != 0; }

// The result tells whether the action was possible, not what the procedure made of it.
bool TakeAction(DIALOG_WINDOW& dialog, const VEXA_DIALOG_ACTION& action) {
    switch (action.kind) {
        case VEXA_ACTION_CLICK:
            return Click(dialog, action.control);
        case VEXA_ACTION_SELECT:
            return Select(dialog, action.control, action.index);
        case VEXA_ACTION_ENTER: {
            int id = DefaultButtonId(dialog);
            // When no control has the id, the command still goes out, with a null handle as its
            // lParam.
            SendCommand(dialog, id, BN_CLICKED, HandleOf(FindControl(dialog, id)));
            return true;
        }
        case VEXA_ACTION_ESCAPE:
            SendCommand(dialog, IDCANCEL, BN_CLICKED, HandleOf(FindControl(dialog, IDCANCEL)));
            return true;
        case VEXA_ACTION_CLOSE_BOX:
            if (!HasCloseBox(dialog)) return false;
            DispatchToDialog(dialog, WM_CLOSE, 0, 0);
            return true;
        default:
            return false;
    }
}

// The view borrows its strings and arrays from the dialog, so a front end must copy what it wants
// to keep beyond the callback.
const VEXA_DIALOG_VIEW* BuildView(DIALOG_WINDOW& dialog) {
    size_t count = dialog.controls.size();
    dialog.controlViews.resize(count);
    dialog.entryViews.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const CONTROL_WINDOW& control = *dialog.controls[i];
        const DIALOG_CONTROL& layout = *control.layout;
        std::vector<const char*>& entries = dialog.entryViews[i];
        // The arrays are reused from the previous view; without this the old entries would stay in
        // front of the new ones.
        entries.clear();
        for (const std::string& entry : control.entries) entries.push_back(entry.c_str());
        VEXA_CONTROL_VIEW& view = dialog.controlViews[i];
        view.id = layout.id;
        view.kind = control.kind;
        view.style = layout.style;
        view.text = control.text.c_str();
        view.imageId = layout.image;
        view.x = layout.x;
        view.y = layout.y;
        view.width = layout.width;
        view.height = layout.height;
        view.visible = IsShown(control) ? 1 : 0;
        view.enabled = IsEnabled(control) ? 1 : 0;
        view.checked = (int)control.check;
        view.entryCount = (int)entries.size();
        // Taken after the last push_back, as a growing vector may move its storage.
        view.entries = entries.data();
        view.selection = control.kind == VEXA_CONTROL_COMBO_BOX ? control.selection : -1;
    }
    VEXA_DIALOG_VIEW& view = dialog.view;
    view.id = dialog.layout->id;
    view.caption = dialog.caption.c_str();
    view.width = dialog.layout->width;
    view.height = dialog.layout->height;
    view.hasCloseBox = HasCloseBox(dialog) ? 1 : 0;
    view.depth = dialog.depth;
    view.controlCount = (int)count;
    view.controls = dialog.controlViews.data();
    return &view;
}

DIALOG_WINDOW* CreateDialogWindow(const DIALOG_LAYOUT& layout, DLGPROC procedure) {
    DIALOG_WINDOW* dialog = new DIALOG_WINDOW;
    // The layout is referenced, not copied, and has to outlive the dialog.
    dialog->layout = &layout;
    dialog->procedure = procedure;
    // Read before the dialog joins the list, so it does not count itself.
    dialog->depth = (int)g_Dialogs.size();
    dialog->caption = layout.caption ? layout.caption : "";
    for (int i = 0; i < layout.controlCount; ++i) {
        CONTROL_WINDOW* control = new CONTROL_WINDOW;
        control->layout = &layout.controls[i];
        control->dialog = dialog;
        control->kind = ControlKind(layout.controls[i]);
        if (layout.controls[i].text) control->text = layout.controls[i].text;
        dialog->controls.push_back(control);
    }
    // Has to happen before WM_INITDIALOG is sent: GetDlgItem and SendMessageA find listed dialogs
    // only.
    g_Dialogs.push_back(dialog);
    return dialog;
}

void DestroyDialogWindow(DIALOG_WINDOW* dialog) {
    // The dialog must be in the list, since erasing the end iterator is undefined. It leaves the
    // list before its memory is freed, so that no lookup walks over deleted controls.
    g_Dialogs.erase(std::find(g_Dialogs.begin(), g_Dialogs.end(), dialog));
    for (CONTROL_WINDOW* control : dialog->controls) delete control;
    delete dialog;
}

// The first control that takes the focus: the first visible tab stop.
HWND FirstFocusControl(DIALOG_WINDOW& dialog) {
    for (CONTROL_WINDOW* control : dialog.controls)
        if ((control->layout->style & WS_TABSTOP) && IsShown(*control) && IsEnabled(*control))
            return HandleOf(control);
    return nullptr;
}

// The modal loop: ask the front end for actions until the dialog ends or
// the user is gone.
INT_PTR RunDialog(DIALOG_WINDOW& dialog) {
    if (g_FrontEnd.opened) g_FrontEnd.opened(g_FrontEnd.context, BuildView(dialog));
    // Tells the front end how its last action went: -1 before the first, then 1 for taken and 0
    // for refused.
    int previous = -1;
    while (!dialog.ended) {
        // Copied anew on each turn, because a procedure may attach or detach a front end while it
        // handles a message. After a detach the next turn ends the dialog with -1.
        VEXA_DIALOG_FRONT_END frontEnd = g_FrontEnd;
        VEXA_DIALOG_ACTION action = {0, 0, 0};
        if (!frontEnd.nextAction ||
            !frontEnd.nextAction(frontEnd.context, BuildView(dialog), previous, &action)) {
            dialog.result = -1;
            break;
        }
        // The procedure runs inside this call and may open another dialog, whose own loop then has
        // to finish before this one continues.
        previous = TakeAction(dialog, action) ? 1 : 0;
    }
    if (g_FrontEnd.closed) g_FrontEnd.closed(g_FrontEnd.context, BuildView(dialog), dialog.result);
    return dialog.result;
}

}  // namespace

extern "C" VEXA_EXPORT void VexaAttachDialogFrontEnd(const VEXA_DIALOG_FRONT_END* frontEnd) {
    // The structure is copied and may go away after the call, but what its context points to must
    // stay. One without nextAction counts as a detach, as does null.
    if (frontEnd && frontEnd->nextAction)
        g_FrontEnd = *frontEnd;
    else
        memset(&g_FrontEnd, 0, sizeof g_FrontEnd);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR lpTemplateName, HWND, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
    // No front end: the dialog cannot be created.
    if (!g_FrontEnd.nextAction || !lpTemplateName || !IS_INTRESOURCE(lpTemplateName)) return -1;
    // IS_INTRESOURCE has let through just values that fit in 16 bits, so the pointer is really a
    // number and the cast loses nothing.
    const DIALOG_LAYOUT* layout = FindDialogLayout((int)(ULONG_PTR)lpTemplateName);
    if (!layout) return -1;
    DIALOG_WINDOW* dialog = CreateDialogWindow(*layout, lpDialogFunc);
    // The procedure's answer is ignored: on Windows it decides who sets the focus, and no focus is
    // kept here.
    if (lpDialogFunc)
        lpDialogFunc(HandleOf(dialog), WM_INITDIALOG, (WPARAM)FirstFocusControl(*dialog),
                     dwInitParam);
    // A dialog ended while it initialised is never shown.
    INT_PTR result = dialog->ended ? dialog->result : RunDialog(*dialog);
    // Comes after the result has been copied out, as the result is stored in the dialog.
    DestroyDialogWindow(dialog);
    return result;
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    DIALOG_WINDOW* dialog = DialogFromHandle(hDlg);
    if (!dialog) return FALSE;
    // Marks the dialog and returns at once; the loop stops when the procedure has returned. A
    // second call before that replaces the result.
    dialog->ended = true;
    dialog->result = nResult;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    DIALOG_WINDOW* dialog = DialogFromHandle(hDlg);
    if (!dialog) return nullptr;
    CONTROL_WINDOW* control = FindControl(*dialog, nIDDlgItem);
    return control ? HandleOf(control) : nullptr;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (CONTROL_WINDOW* control = ControlFromHandle(hWnd))
        return SendControlMessage(*control, Msg, wParam, lParam);
    DIALOG_WINDOW* dialog = DialogFromHandle(hWnd);
    if (!dialog) return 0;
    // Replaces the caption without asking the procedure; the front end sees it in the next view.
    if (Msg == WM_SETTEXT) {
        dialog->caption = lParam ? (const char*)lParam : "";
        return TRUE;
    }
    return DispatchToDialog(*dialog, Msg, wParam, lParam);
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                   LPARAM lParam) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    // A missing control gives 0, which is also an ordinary answer to many messages.
    return control ? SendMessageA(control, Msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND control = GetDlgItem(hDlg, nIDButton);
    if (!control) return FALSE;
    SendMessageA(control, BM_SETCHECK, uCheck, 0);
    // TRUE means that the control exists; one that is neither a check box nor a radio button
    // ignores the message.
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND control = GetDlgItem(hDlg, nIDButton);
    return control ? (UINT)SendMessageA(control, BM_GETCHECK, 0, 0) : 0;
}
