/*
 * Works the codec library's dialogs through callbacks in place of a user at a window. Run attaches
 * a front end, sends the codec one message and detaches again; in between, the library reports
 * dialogs opening and closing and asks NextAction what to do. Two front ends follow a fixed script
 * and one takes its actions from a text stream. The scripted ones leave their findings in public
 * fields, which the functions at the end read once Run has returned.
 */
#include "tools/vexa/dialog_front_end.h"

#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "tools/vexa/arguments.h"

namespace {

// A front end as an object: the library's callbacks land on its methods.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual void Opened(const VEXA_DIALOG_VIEW&) {}
    // Fills in the next action and returns 1, or returns 0 when no more will come. previous tells
    // how the last action fared: the front ends here read 0 as not taken and 1 as taken.
    virtual int NextAction(const VEXA_DIALOG_VIEW& dialog, int previous, VEXA_DIALOG_ACTION* action) = 0;
    virtual void Closed(const VEXA_DIALOG_VIEW&, INT_PTR) {}

    // Runs one dialog message with this front end attached.
    void Run(const CodecInstance& codec, UINT message) {
        VEXA_ATTACH_DIALOG_FRONT_END_PROC attach = codec.library().attachFrontEnd();
        if (!attach) Fail("this codec library cannot show its dialogs (%s)", codec.library().path().c_str());
        VEXA_DIALOG_FRONT_END record;
        memset(&record, 0, sizeof record);
        // The callbacks are plain function pointers and cannot capture anything, so the object
        // travels as the context and each lambda casts it back.
        record.context = this;
        record.opened = [](void* c, const VEXA_DIALOG_VIEW* d) { ((FrontEnd*)c)->Opened(*d); };
        record.nextAction = [](void* c, const VEXA_DIALOG_VIEW* d, int previous, VEXA_DIALOG_ACTION* a) {
            return ((FrontEnd*)c)->NextAction(*d, previous, a);
        };
        record.closed = [](void* c, const VEXA_DIALOG_VIEW* d, INT_PTR r) { ((FrontEnd*)c)->Closed(*d, r); };
        attach(&record);
        // Any window handle but -1 (the "is it supported" query) shows it.
        codec.Send(message, 0, 0);
        // The record lives on this stack frame and points to this object, so it is detached before
        // Run returns.
        attach(nullptr);
    }
};

const VEXA_CONTROL_VIEW* FindControl(const VEXA_DIALOG_VIEW& dialog, int id) {
    for (int i = 0; i < dialog.controlCount; ++i)
        if (dialog.controls[i].id == id) return &dialog.controls[i];
    return nullptr;
}

// Reads the configuration dialog as it opens and leaves it with Escape,
// which changes nothing.
class DialogReader : public FrontEnd {
public:
    std::vector<std::string> lines;
    bool seen = false;
    bool boxFound = false, videoLevels = false;
    void Opened(const VEXA_DIALOG_VIEW& dialog) override {
        if (dialog.depth != 0) return;
        const VEXA_CONTROL_VIEW* box = FindControl(dialog, CONFIG_CONTROL_VIDEO_LEVELS);
        if (box) {
            boxFound = true;
            videoLevels = box->checked == BST_CHECKED;
        }
        const VEXA_CONTROL_VIEW* list = FindControl(dialog, CONFIG_CONTROL_MESSAGES);
        if (!list) return;
        // Set apart from lines, so that a list with no entries is told from a dialog with no list.
        seen = true;
        lines.assign(list->entries, list->entries + list->entryCount);
    }
    int NextAction(const VEXA_DIALOG_VIEW&, int, VEXA_DIALOG_ACTION* action) override {
        action->kind = VEXA_ACTION_ESCAPE;
        return 1;
    }
};

// Clicks the check box if it differs from the wanted state, then clicks Close. With true wanted
// and the box clear, the first call notes before as false and clicks the box; the second sees it
// checked and clicks Close. A box already right gets Close at once.
class VideoLevelSetter : public FrontEnd {
public:
    explicit VideoLevelSetter(bool wanted) : wanted_(wanted) {}
    bool before = false;
    bool found = false;
    INT_PTR result = -1;
    void Closed(const VEXA_DIALOG_VIEW& dialog, INT_PTR r) override {
        if (dialog.depth == 0) result = r;
    }
    int NextAction(const VEXA_DIALOG_VIEW& dialog, int previous, VEXA_DIALOG_ACTION* action) override {
        const VEXA_CONTROL_VIEW* box = FindControl(dialog, CONFIG_CONTROL_VIDEO_LEVELS);
        // Steps 0 to 2 allow three clicks; a fourth call escapes, so a box that does not change
        // cannot keep the dialog going for ever. A click that was not taken escapes at once.
        if (dialog.depth != 0 || !box || previous == 0 || step_ > 2) {
            action->kind = VEXA_ACTION_ESCAPE;  // not the dialog this host knows: leave it alone
            return 1;
        }
        bool checked = box->checked == BST_CHECKED;
        if (step_++ == 0) {
            found = true;
            before = checked;
        }
        action->kind = VEXA_ACTION_CLICK;
        action->control = checked != wanted_ ? CONFIG_CONTROL_VIDEO_LEVELS : CONFIG_CONTROL_CLOSE;
        return 1;
    }

private:
    bool wanted_;
    int step_ = 0;
};

// Text of nothing but blanks gives an empty string, which NextAction skips.
std::string Trim(const std::string& text) {
    size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

// The control's text without the "&" of its keyboard shortcut.
std::string PlainText(const char* text) {
    std::string plain;
    for (const char* p = text; *p; ++p)
        if (*p != '&') plain += *p;
    return plain;
}

bool Clickable(const VEXA_CONTROL_VIEW& c) {
    return c.visible && c.enabled &&
           (c.kind == VEXA_CONTROL_PUSH_BUTTON || c.kind == VEXA_CONTROL_DEFAULT_PUSH_BUTTON ||
            c.kind == VEXA_CONTROL_CHECK_BOX || c.kind == VEXA_CONTROL_RADIO_BUTTON);
}

class TerminalFrontEnd : public FrontEnd {
public:
    // Whether the input is a terminal is settled once: a terminal gets a prompt, while other input
    // has its words echoed so that the output still reads as a dialogue.
    TerminalFrontEnd(const CodecLibrary& library, FILE* input, FILE* output)
        : library_(library), input_(input), output_(output), interactive_(isatty(fileno(input))) {}

    void Opened(const VEXA_DIALOG_VIEW& dialog) override {
        (void)dialog;
        fprintf(output_, "%s", dialog.depth ? "\n" : "");
        Show(dialog);
        if (!hinted_) {
            fprintf(output_, "Type a control's id or its text to click it, a list entry to select it,\n"
                             "\"enter\", \"escape\", \"close\", \"show\", or \"quit\".\n");
            hinted_ = true;
        }
    }
    void Closed(const VEXA_DIALOG_VIEW& dialog, INT_PTR result) override {
        fprintf(output_, "(%s closed with %ld)\n", dialog.caption, (long)result);
    }
    int NextAction(const VEXA_DIALOG_VIEW& dialog, int previous, VEXA_DIALOG_ACTION* action) override {
        if (previous == 0) fprintf(output_, "(the dialog did not take that)\n");
        // Only a click or a selection that was taken shows the dialog again; Enter, Escape and the
        // close box do not.
        if (previous == 1 && shownAfterAction_) Show(dialog);
        for (;;) {
            if (interactive_) {
                fprintf(output_, "> ");
                fflush(output_);
            }
            char buffer[256];
            if (!fgets(buffer, sizeof buffer, input_)) return 0;  // the user is gone
            std::string word = Trim(buffer);
            if (!interactive_) fprintf(output_, "> %s\n", word.c_str());
            if (word.empty()) continue;
            if (Parse(dialog, word, action)) {
                shownAfterAction_ = action->kind == VEXA_ACTION_CLICK || action->kind == VEXA_ACTION_SELECT;
                return 1;
            }
            if (word == "quit" || word == "q") return 0;
        }
    }

private:
    void Show(const VEXA_DIALOG_VIEW& dialog) {
        VEXA_DESCRIBE_DIALOG_PROC describe = library_.describeDialog();
        if (!describe) return;
        // The first call, without a buffer, only yields the length. For 120 characters the buffer
        // holds 121, the last for the terminating zero, which the resize then drops.
        int length = describe(&dialog, nullptr, 0);
        std::string text((size_t)length + 1, '\0');
        describe(&dialog, &text[0], length + 1);
        text.resize((size_t)length);
        fprintf(output_, "%s", text.c_str());
    }

    // Turns one typed word into an action. Fixed words are tried first, then a control's id or
    // text, then combo box entries. False means there is no action to pass on, as after "show" or
    // an unknown word.
    bool Parse(const VEXA_DIALOG_VIEW& dialog, const std::string& word, VEXA_DIALOG_ACTION* action) {
        memset(action, 0, sizeof *action);
        const char* w = word.c_str();
        if (!strcasecmp(w, "enter")) return action->kind = VEXA_ACTION_ENTER, true;
        if (!strcasecmp(w, "escape") || !strcasecmp(w, "esc")) return action->kind = VEXA_ACTION_ESCAPE, true;
        if (!strcasecmp(w, "close")) {
            // "close" is the close box, unless the dialog has a button of that name.
            bool button = false;
            // When such a button is found, the word falls through to the control loop below, which
            // clicks it by its text.
            for (int i = 0; i < dialog.controlCount; ++i)
                button = button || (Clickable(dialog.controls[i]) && !strcasecmp(PlainText(dialog.controls[i].text).c_str(), "close"));
            if (!button) return action->kind = VEXA_ACTION_CLOSE_BOX, true;
        }
        if (!strcasecmp(w, "show")) {
            Show(dialog);
            return false;
        }
        if (!strcasecmp(w, "quit") || !strcasecmp(w, "q")) return false;
        char* end = nullptr;
        long id = strtol(w, &end, 10);
        // Only a word that is a number to its end counts as an id: "1030" does, "12abc" is
        // compared as text. A number that matches no id can still select a combo box entry such as
        // "25".
        bool number = *w && !*end;
        for (int i = 0; i < dialog.controlCount; ++i) {
            const VEXA_CONTROL_VIEW& c = dialog.controls[i];
            bool named = number ? c.id == id : !strcasecmp(PlainText(c.text).c_str(), w);
            // Labels and list boxes are passed over, so a label with the same text does not hide
            // the control that can be clicked.
            if (named && c.kind != VEXA_CONTROL_STATIC_TEXT && c.kind != VEXA_CONTROL_LIST_BOX && c.visible) {
                action->kind = VEXA_ACTION_CLICK;
                action->control = c.id;
                return true;
            }
        }
        for (int i = 0; i < dialog.controlCount; ++i) {
            const VEXA_CONTROL_VIEW& c = dialog.controls[i];
            if (c.kind != VEXA_CONTROL_COMBO_BOX || !c.visible) continue;
            // The first visible combo box holding the entry wins when several list the same text.
            for (int e = 0; e < c.entryCount; ++e) {
                if (strcasecmp(c.entries[e], w) != 0) continue;
                action->kind = VEXA_ACTION_SELECT;
                action->control = c.id;
                action->index = e;
                return true;
            }
        }
        fprintf(output_, "(no control or list entry \"%s\"; try \"show\")\n", w);
        return false;
    }

    const CodecLibrary& library_;
    FILE* input_;
    FILE* output_;
    bool interactive_;
    bool hinted_ = false;
    bool shownAfterAction_ = false;
};

}  // namespace

bool HasDialogs(const CodecLibrary& library) { return library.attachFrontEnd() != nullptr; }

std::vector<std::string> ReadCodecMessages(const CodecInstance& codec) {
    DialogReader reader;
    reader.Run(codec, ICM_CONFIGURE);
    if (!reader.seen) Fail("the codec's configuration dialog did not show its report list");
    return reader.lines;
}

bool ReadSourceHasVideoLevels(const CodecInstance& codec) {
    DialogReader reader;
    reader.Run(codec, ICM_CONFIGURE);
    if (!reader.boxFound) Fail("the codec's configuration dialog has no video-level check box");
    return reader.videoLevels;
}

bool SetSourceHasVideoLevels(const CodecInstance& codec, bool hasVideoLevels) {
    VideoLevelSetter setter(hasVideoLevels);
    setter.Run(codec, ICM_CONFIGURE);
    if (!setter.found) Fail("the codec's configuration dialog has no video-level check box");
    // result stays -1 until the outermost dialog reports its close, and only 1 counts as the
    // setting taken.
    if (setter.result != 1) Fail("the codec's configuration dialog did not take the video-level setting");
    return setter.before;
}

void RunTerminalDialog(const CodecInstance& codec, UINT message, FILE* input, FILE* output) {
    // The streams are borrowed: the front end reads and writes them but does not close them.
    TerminalFrontEnd frontEnd(codec.library(), input, output);
    frontEnd.Run(codec, message);
}
