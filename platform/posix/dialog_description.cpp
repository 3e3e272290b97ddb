// A plain-text picture of a dialog for front ends that show it as text.
#include <stdio.h>
#include <string.h>

#include <string>

#include <vexacodec/vexacodec.h>

#include "platform/platform.h"

namespace {

// Every line of a multi-line text after the first is indented to stay under
// the first.
void AppendText(std::string& out, const char* text, size_t indent) {
    for (const char* p = text; *p; ++p) {
        out += *p;
        if (*p == '\n') out.append(indent, ' ');
    }
}

void AppendControl(std::string& out, const VEXA_CONTROL_VIEW& control) {
    // Room for the widest int, 11 characters with its sign, plus two spaces and the terminator.
    char id[16];
    snprintf(id, sizeof id, "%6d  ", control.id);
    // The id column is 8 characters wide for ids of up to six digits, and each mark, such as "[x]
    // ", adds 4. Later lines of the text therefore start in column 12, right under the first.
    const size_t indent = strlen(id) + 4;
    out += id;
    switch (control.kind) {
        case VEXA_CONTROL_RADIO_BUTTON:
            out += control.checked == BST_CHECKED ? "(*) " : "( ) ";
            AppendText(out, control.text, indent);
            break;
        case VEXA_CONTROL_CHECK_BOX:
            out += control.checked == BST_CHECKED ? "[x] "
                   : control.checked == BST_INDETERMINATE ? "[-] "
                                                          : "[ ] ";
            AppendText(out, control.text, indent);
            break;
        case VEXA_CONTROL_PUSH_BUTTON:
        case VEXA_CONTROL_DEFAULT_PUSH_BUTTON:
            out += "<";
            out += control.text;
            out += control.kind == VEXA_CONTROL_DEFAULT_PUSH_BUTTON ? ">  (Enter)" : ">";
            break;
        case VEXA_CONTROL_COMBO_BOX:
            out += "list:";
            // Entries share one line, each after its index, and the mark between them shows the
            // choice: Low and High with selection 1 give "list: 0=Low 1*High". The index printed
            // is the one a select action takes.
            for (int i = 0; i < control.entryCount; ++i) {
                char index[16];
                snprintf(index, sizeof index, " %d%s", i, i == control.selection ? "*" : "=");
                out += index;
                out += control.entries[i];
            }
            if (control.selection < 0) out += "  (none selected)";
            break;
        case VEXA_CONTROL_LIST_BOX:
            out += "lines:";
            for (int i = 0; i < control.entryCount; ++i) {
                out += '\n';
                out.append(indent, ' ');
                out += control.entries[i];
            }
            break;
        case VEXA_CONTROL_STATIC_BITMAP: {
            char image[32];
            snprintf(image, sizeof image, "[bitmap %d]", control.imageId);
            out += image;
            break;
        }
        case VEXA_CONTROL_GROUP_BOX:
            out += "-- ";
            out += control.text;
            break;
        default:
            // Four spaces stand where a button has its mark, so plain text lines up with button
            // labels and the indent holds for both.
            out += "    ";
            AppendText(out, control.text, indent);
            break;
    }
    if (!control.enabled) out += "  (disabled)";
    out += '\n';
}

}  // namespace

// Returns the full length without the terminator, even when the buffer is too small, so a caller
// can pass a null buffer to measure first and then allocate one byte more. A null dialog gives an
// empty text and 0.
extern "C" VEXA_EXPORT int VexaDescribeDialog(const VEXA_DIALOG_VIEW* dialog, char* buffer,
                                              int size) {
    std::string out;
    if (dialog) {
        out += dialog->caption;
        out += '\n';
        for (int i = 0; i < dialog->controlCount; ++i)
            if (dialog->controls[i].visible) AppendControl(out, dialog->controls[i]);
    }
    if (buffer && size > 0) {
        // One byte is kept for the terminator: with size 10 and a text of 25 characters, 9 are
        // copied, buffer[9] is set to 0 and 25 is returned.
        size_t n = out.size() < (size_t)size - 1 ? out.size() : (size_t)size - 1;
        memcpy(buffer, out.data(), n);
        buffer[n] = 0;
    }
    return (int)out.size();
}
