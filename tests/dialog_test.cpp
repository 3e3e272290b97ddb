// The configuration and information dialogs, driven as a user drives them:
// the library loaded as a host loads it, a scripted user attached as its
// dialog front end, and the dialogs opened through DriverProc. What the user
// did is read back from the settings store, the controls, and a second
// opening of the dialog.
#include <string.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vexacodec/vexacodec.h>

#include "diagnostics/diagnostics.h"
#include "format/codec_format.h"
#include "resources/resource_ids.h"
#include "settings/dialogs.h"
#include "settings/settings.h"
#include "tests/test_support.h"

namespace {

// Plays a user of the codec's dialogs and checks what each step leaves behind. A script of actions
// goes into a ScriptedUser, whose callbacks are attached as the front end; the dialog then asks
// for one action at a time while the callbacks copy its state into snapshots. Tests compare these
// snapshots, the dialog's results and the stored settings. DialogTest drives a freshly loaded
// library through messages, while InProcessDialogTest uses the linked-in copy for direct calls.
// The front end must be attached before a dialog opens and detached before its user goes away.
struct CONTROL_STATE {
    int id = 0;
    int kind = 0;
    std::string text;
    bool visible = false;
    int checked = 0;
    std::vector<std::string> entries;
    int selection = -1;
};

// A copy of one dialog at one moment. depth is 0 for the outermost dialog and 1 for one opened
// from it.
struct DIALOG_STATE {
    int id = 0;
    int depth = 0;
    bool hasCloseBox = false;
    std::string caption;
    std::string description;
    std::vector<CONTROL_STATE> controls;

    const CONTROL_STATE& Control(int controlId) const {
        for (const CONTROL_STATE& c : controls)
            if (c.id == controlId) return c;
        ADD_FAILURE() << "no control " << controlId << " in dialog " << id;
        // Static, so that the returned reference stays valid. A missing control records a failure
        // and then reads as hidden, unchecked and without a selection, which lets the test run on.
        static const CONTROL_STATE kNone;
        return kNone;
    }
    bool Checked(int controlId) const { return Control(controlId).checked == BST_CHECKED; }
    std::string SelectedEntry(int controlId) const {
        const CONTROL_STATE& c = Control(controlId);
        // No selection (-1) and a position outside the list both read as an empty string.
        return c.selection >= 0 && c.selection < (int)c.entries.size() ? c.entries[c.selection]
                                                                       : "";
    }
};

// Copies every string and list entry, so a snapshot can still be compared after the dialog has
// changed or closed.
DIALOG_STATE Snapshot(const VEXA_DIALOG_VIEW* view, VEXA_DESCRIBE_DIALOG_PROC describe) {
    DIALOG_STATE s;
    s.id = view->id;
    s.depth = view->depth;
    s.hasCloseBox = view->hasCloseBox != 0;
    s.caption = view->caption;
    for (int i = 0; i < view->controlCount; ++i) {
        const VEXA_CONTROL_VIEW& v = view->controls[i];
        CONTROL_STATE c;
        c.id = v.id;
        c.kind = v.kind;
        c.text = v.text;
        c.visible = v.visible != 0;
        c.checked = v.checked;
        for (int e = 0; e < v.entryCount; ++e) c.entries.push_back(v.entries[e]);
        c.selection = v.selection;
        s.controls.push_back(c);
    }
    if (describe) {
        // The text is fetched in two calls: a null buffer gives the length without the terminator,
        // then a buffer one byte longer receives the text.
        int length = describe(view, nullptr, 0);
        std::vector<char> text((size_t)length + 1);
        describe(view, text.data(), length + 1);
        s.description = text.data();
    }
    return s;
}

// Compares every member, so that whole control lists can be compared with == to show that nothing
// in a dialog changed.
bool operator==(const CONTROL_STATE& a, const CONTROL_STATE& b) {
    return a.id == b.id && a.kind == b.kind && a.text == b.text && a.visible == b.visible &&
           a.checked == b.checked && a.entries == b.entries && a.selection == b.selection;
}

VEXA_DIALOG_ACTION Click(int id) { return {VEXA_ACTION_CLICK, id, 0}; }
// The index is a zero-based position in the resolution list, the only control that scripts select
// in.
VEXA_DIALOG_ACTION Select(int index) { return {VEXA_ACTION_SELECT, IDC_RESOLUTION, index}; }
VEXA_DIALOG_ACTION Enter() { return {VEXA_ACTION_ENTER, 0, 0}; }
VEXA_DIALOG_ACTION Escape() { return {VEXA_ACTION_ESCAPE, 0, 0}; }
VEXA_DIALOG_ACTION CloseBox() { return {VEXA_ACTION_CLOSE_BOX, 0, 0}; }

// A user who follows a script, one action at a time, whatever dialog is in
// front, and remembers what every dialog looked like.
class ScriptedUser {
public:
    // A describe procedure is needed only by tests that read the text picture; without one,
    // description stays empty.
    explicit ScriptedUser(std::vector<VEXA_DIALOG_ACTION> script,
                          VEXA_DESCRIBE_DIALOG_PROC describe = nullptr)
        : script_(std::move(script)), describe_(describe) {}

    // The callbacks are plain function pointers and cannot capture, so the user travels in context
    // as a raw pointer. The user must therefore stay at the same address for as long as the front
    // end is attached.
    VEXA_DIALOG_FRONT_END FrontEnd() {
        VEXA_DIALOG_FRONT_END f;
        f.context = this;
        f.opened = [](void* self, const VEXA_DIALOG_VIEW* view) {
            ScriptedUser* user = (ScriptedUser*)self;
            // The snapshot is stored first and onOpen runs next, still inside the opened callback.
            // A check made there sees the settings store before the first action is given.
            user->opened.push_back(Snapshot(view, user->describe_));
            if (user->onOpen) user->onOpen(user->opened.back());
        };
        f.nextAction = [](void* self, const VEXA_DIALOG_VIEW* view, int previous,
                          VEXA_DIALOG_ACTION* action) -> int {
            return ((ScriptedUser*)self)->Next(view, previous, action);
        };
        f.closed = [](void* self, const VEXA_DIALOG_VIEW* view, INT_PTR result) {
            ScriptedUser* user = (ScriptedUser*)self;
            // closed and results grow together, in the order in which dialogs end, so a nested
            // dialog comes before the one that opened it.
            user->closed.push_back(Snapshot(view, nullptr));
            user->results.push_back(result);
        };
        return f;
    }

    // Taken (1) or refused (0) for every step, once the dialog has answered.
    std::vector<int> outcomes;
    // The dialog in front before each step.
    std::vector<DIALOG_STATE> before;
    std::vector<DIALOG_STATE> opened;
    std::vector<DIALOG_STATE> closed;
    std::vector<INT_PTR> results;
    std::function<void(const DIALOG_STATE&)> onOpen;
    // True once every action has been handed out, whether or not the dialog accepted the last one.
    bool Finished() const { return next_ == script_.size(); }

private:
    int Next(const VEXA_DIALOG_VIEW* view, int previous, VEXA_DIALOG_ACTION* action) {
        // previous answers the last step given to this same dialog.
        if (previous != -1 && lastStep_.size() > (size_t)view->depth)
            outcomes[lastStep_[view->depth]] = previous;
        // The answer to the previous step is recorded above even when the script is over.
        // Returning 0 tells the dialog that the user has no more input.
        if (next_ == script_.size()) return 0;
        before.push_back(Snapshot(view, nullptr));
        // Steps are remembered by depth because a nested dialog takes steps of its own before the
        // outer one hears about its last. With the script Select, About, Escape, Enter, Escape,
        // steps 2 and 3 go to depth 1, and the outer dialog's next call then answers step 1.
        if (lastStep_.size() <= (size_t)view->depth) lastStep_.resize(view->depth + 1);
        lastStep_[view->depth] = next_;
        // The step has no answer yet. One that closes its dialog never gets one and keeps -1,
        // because that dialog does not ask again.
        outcomes.push_back(-1);
        *action = script_[next_++];
        return 1;
    }

    std::vector<VEXA_DIALOG_ACTION> script_;
    VEXA_DESCRIBE_DIALOG_PROC describe_;
    size_t next_ = 0;
    std::vector<size_t> lastStep_;
};

// Pairs are written in order and a name may appear twice, in which case the later value stands.
typedef std::vector<std::pair<const char*, DWORD>> STORE_VALUES;

// Entries as the dialog lists them, without the standard. Their positions are what Select and the
// expected selections refer to: position 3 here is "20:1".
const char* const kInterlacedNames[] = {"15:1s", "4:1s", "2:1s", "20:1",
                                        "10:1",  "3:1",  "2:1",  "1:1"};
const char* const kProgressiveNames[] = {"35:1", "28:1", "14:1", "3:1", "2:1", "1:1"};

// home is declared before codec and so is destroyed after it, which keeps the temporary settings
// in place until the library has been released.
class DialogTest : public ::testing::Test {
protected:
    TempConfigHome home;
    std::unique_ptr<LoadedCodec> codec;
    VEXA_ATTACH_DIALOG_FRONT_END_PROC attach = nullptr;
    VEXA_DESCRIBE_DIALOG_PROC describe = nullptr;

    void TearDown() override {
        // attach points into the loaded library, so the front end is detached here, before the
        // codec member is destroyed.
        if (attach) attach(nullptr);
    }

    // Loads the library afresh (its attach hook reads the store).
    void Load(const STORE_VALUES& stored = {}) {
        if (attach) attach(nullptr);
        // The old library goes first, ahead of the store being written. With reset(new
        // LoadedCodec) alone, the new one would be created while the old was still held, and the
        // load would not start afresh.
        codec.reset();
        for (const auto& v : stored) WriteStoredSetting(v.first, v.second);
        codec.reset(new LoadedCodec);
        ASSERT_TRUE(codec->ok()) << dlerror();
        // Both functions are looked up in the loaded library itself. Calling them by name would
        // reach the copy linked into the test, whose front end this library does not use.
        attach =
            (VEXA_ATTACH_DIALOG_FRONT_END_PROC)dlsym(codec->handle(), "VexaAttachDialogFrontEnd");
        describe = (VEXA_DESCRIBE_DIALOG_PROC)dlsym(codec->handle(), "VexaDescribeDialog");
        ASSERT_NE(attach, nullptr);
        ASSERT_NE(describe, nullptr);
    }

    // Opens the configuration dialog as a host does, with a window of its
    // own as parent, and lets the user act.
    void Configure(ScriptedUser& user) {
        // The structure is a local, so it must live until attach(nullptr) below; the message
        // returns only after the dialog has ended.
        VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
        attach(&frontEnd);
        DWORD_PTR id = codec->Open();
        ASSERT_NE(id, 0u);
        EXPECT_EQ(codec->Send(id, ICM_CONFIGURE, (LPARAM)0x1234), ICERR_OK);
        codec->Close(id);
        attach(nullptr);
        // Catches a dialog that closed too early and left part of the script unused.
        EXPECT_TRUE(user.Finished());
    }

    // The configuration dialog as it opens now; cancelled at once.
    DIALOG_STATE Reopen() {
        // Opening the dialog saves the settings even if it is then cancelled, so checks of the
        // store that matter must come before this call.
        ScriptedUser user({Escape()});
        Configure(user);
        return user.opened.empty() ? DIALOG_STATE() : user.opened[0];
    }

    static DWORD Stored(const char* name) {
        // If the setting is missing, this value is returned after the recorded failure, and it
        // matches none of the values the tests expect.
        DWORD value = 0xDEADBEEF;
        EXPECT_TRUE(ReadStoredSetting(name, &value)) << name;
        return value;
    }

    static void ExpectStored(const STORE_VALUES& expected) {
        for (const auto& v : expected) EXPECT_EQ(Stored(v.first), v.second) << v.first;
    }

    // The resolution name of the compression format: the string of the
    // settings' current choice.
    std::string CompressFormatName() {
        // Asks the codec which format it would compress a 720 x 576 RGB24 picture to. A refused
        // request and an empty name both come back as "".
        DWORD_PTR id = codec->Open();
        BITMAPINFOHEADER input;
        memset(&input, 0, sizeof input);
        input.biSize = sizeof input;
        input.biWidth = 720;
        input.biHeight = 576;
        input.biPlanes = 1;
        input.biBitCount = 24;
        input.biCompression = BI_RGB;
        CODEC_FORMAT format;
        memset(&format, 0, sizeof format);
        LRESULT result = codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&format);
        codec->Close(id);
        if (result != ICERR_OK) return "";
        // The name sits in an array of fixed size, and strnlen stops at its end even if no
        // terminator is there.
        return std::string(format.resolutionName,
                           strnlen(format.resolutionName, sizeof format.resolutionName));
    }
};

// The usual starting point: code 0x52 is 20:1, position 3 of the interlaced list.
const STORE_VALUES kNtscInterlaced20 = {
    {"NTSC", 1}, {"Tessaron-Non Progressive", 1}, {"Resolution", 0x52}};

// One run of the dialog and everything it must leave behind. A case needs to name only the
// settings that differ from the defaults written by the loop.
struct CONFIGURATION_CASE {
    const char* what;
    STORE_VALUES stored;
    // An ICM_SETSTATE record's code and standard, sent after the load; 0: none.
    int stateCode, stateStandard;
    std::vector<VEXA_DIALOG_ACTION> script;
    // Zero-based positions in the script. Any other step that got an answer must have been
    // accepted.
    std::vector<int> refusedSteps;
    // 1 when the dialog was closed with Close or Enter, 0 when it was cancelled.
    INT_PTR result;
    // Only the names listed here are compared, so a case can leave out settings it has nothing to
    // say about.
    STORE_VALUES storedAfter;
    // The dialog opened again in the same process: the marks and the
    // selected entry show ntsc, nonProgressive and choicePosition.
    bool ntsc, interlaced;
    int selection;
    // The compression format's resolution name: the string of the current
    // choice; empty when there is none.
    const char* formatName;
};

TEST_F(DialogTest, ConfigurationCases) {
    // clang-format off
    const CONFIGURATION_CASE cases[] = {
        {"Close at once keeps NTSC, interlaced, 20:1",
         kNtscInterlaced20, 0, 0, {Enter()}, {}, 1,
         {{"NTSC", 1}, {"Tessaron-Non Progressive", 1}, {"Resolution", 0x52}},
         true, true, 3, "20:1(NTSC)"},
        // compressIndex 79 is the PAL row of code 0x66.
        {"PAL, Progressive, 35:1, Close",
         kNtscInterlaced20, 0, 0, {Click(IDC_PAL), Click(IDC_PROGRESSIVE), Select(0), Click(IDOK)}, {}, 1,
         {{"NTSC", 0}, {"Tessaron-Non Progressive", 0}, {"Resolution", 0x66}},
         false, false, 0, "35:1p(PAL)"},
        {"Progressive, then Cancel: the scan type stays changed, the resolution does not",
         kNtscInterlaced20, 0, 0, {Click(IDC_PROGRESSIVE), Escape()}, {}, 0,
         {{"NTSC", 1}, {"Tessaron-Non Progressive", 0}, {"Resolution", 0x52}},
         true, false, 3, "20:1(NTSC)"},
        {"a selection, then Cancel: the position stays, nothing is saved",
         kNtscInterlaced20, 0, 0, {Select(5), Escape()}, {}, 0,
         {{"Resolution", 0x52}},
         true, true, 5, "20:1(NTSC)"},
        {"NTSC clicked while NTSC: the list is refilled at its first entry",
         kNtscInterlaced20, 0, 0, {Click(IDC_NTSC), Click(IDOK)}, {}, 1,
         {{"NTSC", 1}, {"Resolution", 0x4E}},
         true, true, 0, "15:1s(NTSC)"},
        // Legacy resolutions: no entry is selected, and Close without one
        // takes the row just before the list (position -1). Its choice is
        // found by the row's code and standard.
        {"legacy state, PAL: row 61",
         {}, 0x1C, 2, {Click(IDOK)}, {}, 1,
         {{"NTSC", 0}, {"Tessaron-Non Progressive", 1}, {"Resolution", 0x48}},
         false, true, -1, ""},
        {"legacy state, NTSC: row 60",
         {}, 0x2F, 1, {Click(IDOK)}, {}, 1,
         {{"NTSC", 1}, {"Tessaron-Non Progressive", 1}, {"Resolution", 0x48}},
         true, true, -1, ""},
        {"stored legacy code, NTSC progressive: row 76",
         {{"NTSC", 1}, {"Tessaron-Non Progressive", 0}, {"Resolution", 0x1C}}, 0, 0, {Enter()}, {}, 1,
         {{"NTSC", 1}, {"Tessaron-Non Progressive", 0}, {"Resolution", 0x97}},
         true, false, -1, "1:1(NTSC)"},
        {"stored legacy code, PAL progressive: row 77",
         {{"NTSC", 0}, {"Tessaron-Non Progressive", 0}, {"Resolution", 0x1C}}, 0, 0, {Enter()}, {}, 1,
         {{"NTSC", 0}, {"Tessaron-Non Progressive", 0}, {"Resolution", 0x97}},
         false, false, -1, "1:1(PAL)"},
        {"video levels clicked twice",
         kNtscInterlaced20, 0, 0, {Click(IDC_COLOR_SPACE), Click(IDC_COLOR_SPACE), Click(IDOK)}, {}, 1,
         {{"Color Space", 1}},
         true, true, 3, "20:1(NTSC)"},
        {"video levels clicked once",
         kNtscInterlaced20, 0, 0, {Click(IDC_COLOR_SPACE), Click(IDOK)}, {}, 1,
         {{"Color Space", 0}},
         true, true, 3, "20:1(NTSC)"},
        {"hidden controls cannot be clicked",
         {{"Force Compatible", 0}, {"Enabled", 0}, {"Resolution", 0x52}}, 0, 0,
         {Click(IDC_FORCE_COMPATIBLE), Click(IDC_ENABLE_CODEC), Click(IDC_UNUSED_TEXT), Click(IDOK)},
         {0, 1, 2}, 1,
         {{"Force Compatible", 0}, {"Enabled", 0}},
         false, true, 3, "20:1(PAL)"},
        {"static texts, the list box and the missing close box do nothing",
         kNtscInterlaced20, 0, 0,
         {Click(IDC_FORMAT_LABEL), Click(IDC_MESSAGE_LIST), CloseBox(), Select(8), Escape()},
         {0, 1, 2, 3}, 0,
         {{"Resolution", 0x52}},
         true, true, 3, "20:1(NTSC)"},
    };
    // clang-format on
    for (const CONFIGURATION_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a first start's store.
        STORE_VALUES stored = {{"Enabled", 1},
                               {"Color Space", 1},
                               {"Force Compatible", 1},
                               {"NTSC", 0},
                               {"Tessaron-Non Progressive", 1},
                               {"Resolution", 0x4E}};
        // Appended after the defaults so that a case's own values win: NTSC is written as 0 and
        // then as 1 for the cases that start from kNtscInterlaced20.
        stored.insert(stored.end(), c.stored.begin(), c.stored.end());
        Load(stored);
        if (c.stateCode) {
            // The record starts with 'M' and 'C', then has the code in byte 2 and the standard in
            // byte 4, 1 for NTSC and 2 for PAL. It is sent after the load, so it replaces what the
            // load took from the store; the answer 8 is the record's size.
            uint8_t state[8] = {'M', 'C', (uint8_t)c.stateCode, 0, (uint8_t)c.stateStandard, 0,
                                0,   0};
            EXPECT_EQ(
                codec->Send(CONFIGURATION_DRIVER_ID, ICM_SETSTATE, (LPARAM)state, sizeof state), 8);
        }
        ScriptedUser user(c.script);
        Configure(user);
        ASSERT_EQ(user.results.size(), 1u);
        EXPECT_EQ(user.results[0], c.result);
        for (size_t step = 0; step < user.outcomes.size(); ++step) {
            bool refused = std::find(c.refusedSteps.begin(), c.refusedSteps.end(), (int)step) !=
                           c.refusedSteps.end();
            // A step still at -1 closed the dialog and was never answered, so there is nothing to
            // compare.
            if (user.outcomes[step] != -1) {
                EXPECT_EQ(user.outcomes[step], refused ? 0 : 1) << "step " << step;
            }
        }
        // Must come before Reopen, since opening the dialog writes the settings again and could
        // hide a value the script failed to save.
        ExpectStored(c.storedAfter);
        DIALOG_STATE again = Reopen();
        EXPECT_EQ(again.Checked(IDC_NTSC), c.ntsc);
        EXPECT_EQ(again.Checked(IDC_PAL), !c.ntsc);
        EXPECT_EQ(again.Checked(IDC_INTERLACED), c.interlaced);
        EXPECT_EQ(again.Checked(IDC_PROGRESSIVE), !c.interlaced);
        // A legacy resolution is in neither list, so its cases expect -1 here.
        EXPECT_EQ(again.Control(IDC_RESOLUTION).selection, c.selection);
        EXPECT_EQ(again.Control(IDC_RESOLUTION).entries.size(), c.interlaced ? 8u : 6u);
        EXPECT_EQ(CompressFormatName(), c.formatName);
    }
}

TEST_F(DialogTest, OpensWithTheStoredChoiceAndSavesAtOnce) {
    Load(kNtscInterlaced20);
    // Values the load does not write back; the open must.
    WriteStoredSetting("Enabled", 7);
    // The loaded settings still hold 0x52, so finding 0x52 again shows that the open wrote its own
    // values rather than reading the store anew.
    WriteStoredSetting("Resolution", 0);
    ScriptedUser user({Escape()}, describe);
    // These checks run while the dialog is open and before Escape is given, so they prove that the
    // save belongs to opening and not to closing.
    user.onOpen = [](const DIALOG_STATE&) {
        EXPECT_EQ(Stored("Enabled"), 1u);
        EXPECT_EQ(Stored("Resolution"), 0x52u);
        EXPECT_EQ(Stored("NTSC"), 1u);
        EXPECT_EQ(Stored("Tessaron-Non Progressive"), 1u);
    };
    Configure(user);
    ASSERT_EQ(user.opened.size(), 1u);
    const DIALOG_STATE& d = user.opened[0];
    EXPECT_EQ(d.id, IDD_CONFIGURATION);
    EXPECT_EQ(d.caption, "Vexa AVI Codec Configuration");
    EXPECT_FALSE(d.hasCloseBox);
    EXPECT_TRUE(d.Checked(IDC_NTSC));
    EXPECT_FALSE(d.Checked(IDC_PAL));
    EXPECT_TRUE(d.Checked(IDC_INTERLACED));
    EXPECT_FALSE(d.Checked(IDC_PROGRESSIVE));
    EXPECT_TRUE(d.Checked(IDC_COLOR_SPACE));
    EXPECT_TRUE(d.Checked(IDC_FORCE_COMPATIBLE));
    // Hidden, yet still checked above: the control keeps its state although the user can neither
    // see nor click it.
    EXPECT_FALSE(d.Control(IDC_FORCE_COMPATIBLE).visible);
    EXPECT_EQ(d.Control(IDC_RESOLUTION).entries,
              std::vector<std::string>(std::begin(kInterlacedNames), std::end(kInterlacedNames)));
    EXPECT_EQ(d.SelectedEntry(IDC_RESOLUTION), "20:1");
    EXPECT_EQ(user.results, std::vector<INT_PTR>{0});

    // The text picture a terminal front end shows: marks, the selection,
    // and no hidden control.
    EXPECT_NE(d.description.find("(*) NTSC"), std::string::npos) << d.description;
    EXPECT_NE(d.description.find("( ) PAL"), std::string::npos);
    EXPECT_NE(d.description.find("[x] Source has ITU-R 601 video levels"), std::string::npos);
    // The line carries the entry's position, and the star marks the selected one.
    EXPECT_NE(d.description.find(" 3*20:1"), std::string::npos);
    EXPECT_NE(d.description.find("<Close>"), std::string::npos);
    EXPECT_EQ(d.description.find("Enable Codec"), std::string::npos);
    EXPECT_EQ(d.description.find("Force compatible"), std::string::npos);
}

// before[n] shows the dialog after the first n actions, so each button's effect is checked ahead
// of the next step.
TEST_F(DialogTest, ButtonsChangeTheListAndSaveAtOnce) {
    Load(kNtscInterlaced20);
    ScriptedUser user(
        {Click(IDC_PAL), Click(IDC_PROGRESSIVE), Select(2), Click(IDC_INTERLACED), Click(IDOK)});
    Configure(user);
    ASSERT_EQ(user.before.size(), 5u);
    // After PAL: the radio buttons' partner cleared by the dialog, the PAL
    // interlaced list at its first entry, and the standard saved with the
    // resolution not yet changed.
    const DIALOG_STATE& afterPal = user.before[1];
    EXPECT_TRUE(afterPal.Checked(IDC_PAL));
    EXPECT_FALSE(afterPal.Checked(IDC_NTSC));
    EXPECT_EQ(afterPal.Control(IDC_RESOLUTION).selection, 0);
    const DIALOG_STATE& afterProgressive = user.before[2];
    EXPECT_TRUE(afterProgressive.Checked(IDC_PROGRESSIVE));
    EXPECT_FALSE(afterProgressive.Checked(IDC_INTERLACED));
    EXPECT_EQ(afterProgressive.Control(IDC_RESOLUTION).entries,
              std::vector<std::string>(std::begin(kProgressiveNames), std::end(kProgressiveNames)));
    // Position 2 of the progressive list, showing that Select acts on the refilled list and not on
    // the earlier interlaced one.
    EXPECT_EQ(user.before[3].SelectedEntry(IDC_RESOLUTION), "14:1");
    // Back to interlaced: the list is refilled and the earlier selection gone.
    EXPECT_EQ(user.before[4].Control(IDC_RESOLUTION).entries.size(), 8u);
    EXPECT_EQ(user.before[4].SelectedEntry(IDC_RESOLUTION), "15:1s");
    // Close saves the entry selected by the refill, the first of the PAL interlaced list, and not
    // the 14:1 chosen before it.
    ExpectStored({{"NTSC", 0}, {"Tessaron-Non Progressive", 1}, {"Resolution", 0x4E}});
}

// Follows one choice all the way: dialog, store, compression format, and then a fresh load that
// has only the store to go by.
TEST_F(DialogTest, PalProgressiveCloseNamesChoice23) {
    Load(kNtscInterlaced20);
    ScriptedUser user({Click(IDC_PAL), Click(IDC_PROGRESSIVE), Select(0), Click(IDOK)});
    Configure(user);
    ExpectStored({{"NTSC", 0}, {"Tessaron-Non Progressive", 0}, {"Resolution", 0x66}});
    // choice 23 names the compressed format.
    EXPECT_EQ(CompressFormatName(), "35:1p(PAL)");
    // The next load finds the same resolution.
    Load();
    // Load was called without values, so what the dialog shows comes from the previous run's save.
    DIALOG_STATE d = Reopen();
    EXPECT_TRUE(d.Checked(IDC_PAL));
    EXPECT_TRUE(d.Checked(IDC_PROGRESSIVE));
    EXPECT_EQ(d.SelectedEntry(IDC_RESOLUTION), "35:1");
}

// The scan type is saved as soon as it is clicked, the resolution only on Close. Cancel can
// therefore leave a pair that does not match: progressive, with a code from the interlaced list.
TEST_F(DialogTest, CancelledScanTypeIsSettledAtTheNextLoad) {
    Load(kNtscInterlaced20);
    ScriptedUser user({Click(IDC_PROGRESSIVE), Escape()});
    Configure(user);
    ExpectStored({{"Tessaron-Non Progressive", 0}, {"Resolution", 0x52}});
    // The stored interlaced code keeps its resolution and takes its list's
    // scan type.
    Load();
    DIALOG_STATE d = Reopen();
    EXPECT_TRUE(d.Checked(IDC_NTSC));
    EXPECT_TRUE(d.Checked(IDC_INTERLACED));
    EXPECT_FALSE(d.Checked(IDC_PROGRESSIVE));
    EXPECT_EQ(d.SelectedEntry(IDC_RESOLUTION), "20:1");
    // The load settled the mismatch in favour of the code, and the scan type in the store is back
    // to 1.
    ExpectStored({{"Tessaron-Non Progressive", 1}, {"Resolution", 0x52}});
}

TEST_F(DialogTest, AboutFromTheConfigurationDialogChangesNothing) {
    Load(kNtscInterlaced20);
    // Steps 2 and 3 go to the information dialog opened by step 1; the last Escape cancels the
    // configuration dialog.
    ScriptedUser user({Select(6), Click(IDC_ABOUT), Escape(), Enter(), Escape()});
    Configure(user);
    ASSERT_EQ(user.opened.size(), 2u);
    EXPECT_EQ(user.opened[1].id, IDD_INFORMATION);
    EXPECT_EQ(user.opened[1].depth, 1);
    // Escape did not close the information dialog; Enter did, and the
    // configuration dialog came back as it was.
    ASSERT_EQ(user.results, (std::vector<INT_PTR>{1, 0}));
    EXPECT_EQ(user.closed[0].id, IDD_INFORMATION);
    ASSERT_EQ(user.before.size(), 5u);
    EXPECT_EQ(user.before[2].id, IDD_INFORMATION);
    EXPECT_EQ(user.before[3].id, IDD_INFORMATION);
    EXPECT_EQ(user.before[4].id, IDD_CONFIGURATION);
    // before[1] was taken just before the About click and before[4] on return, so equality means
    // the nested dialog changed no control.
    EXPECT_TRUE(user.before[4].controls == user.before[1].controls);
    EXPECT_EQ(user.before[4].SelectedEntry(IDC_RESOLUTION), "2:1");
    // Entry 6 was selected but the dialog was cancelled, so the store still holds 20:1.
    ExpectStored({{"NTSC", 1}, {"Tessaron-Non Progressive", 1}, {"Resolution", 0x52}});
}

TEST_F(DialogTest, InformationDialogClosesOnlyWithOk) {
    struct ABOUT_CASE {
        const char* what;
        std::vector<VEXA_DIALOG_ACTION> script;
    };
    const ABOUT_CASE cases[] = {
        {"Escape and the close box leave it open; Enter closes", {Escape(), CloseBox(), Enter()}},
        {"the OK button closes", {Click(IDOK)}},
        {"its text cannot be clicked", {Click(IDC_ABOUT_TEXT), Escape(), Click(IDOK)}},
    };
    Load();
    for (const ABOUT_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A new user for each script, while the library is loaded only once: the information
        // dialog changes no setting that a later case could notice.
        ScriptedUser user(c.script);
        VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
        attach(&frontEnd);
        // The message goes to the configuration driver id, so no instance has to be opened for it.
        EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, ICM_ABOUT, (LPARAM)0x1234), ICERR_OK);
        attach(nullptr);
        EXPECT_TRUE(user.Finished());
        ASSERT_EQ(user.opened.size(), 1u);
        EXPECT_EQ(user.results, std::vector<INT_PTR>{1});
        // Every step before the last found the dialog still open.
        for (const DIALOG_STATE& d : user.before) EXPECT_EQ(d.id, IDD_INFORMATION);
        // One snapshot is taken for each action handed out, so equal counts mean that the dialog
        // stayed open until the last step.
        EXPECT_EQ(user.before.size(), c.script.size());
    }
}

TEST_F(DialogTest, InformationDialogShowsTheAboutText) {
    Load();
    ScriptedUser user({Enter()});
    VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
    attach(&frontEnd);
    EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, ICM_ABOUT, 0), ICERR_OK);
    attach(nullptr);
    ASSERT_EQ(user.opened.size(), 1u);
    const DIALOG_STATE& d = user.opened[0];
    EXPECT_EQ(d.caption, "Vexa AVI Codec Information");
    EXPECT_TRUE(d.hasCloseBox);
    std::vector<std::string> lines;
    std::string text = d.Control(IDC_ABOUT_TEXT).text;
    // Splits the text at line feeds. After the last one, find gives npos and substr takes
    // everything that is left, so the final line is counted even without a line feed, and a
    // trailing one would add an empty line.
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 7u) << text;
    // Found at 0 means that the line starts with this name.
    EXPECT_EQ(lines[0].find("Vexa AVI Codec"), 0u);
    EXPECT_NE(lines[0].find("2.0d2"), std::string::npos);
    EXPECT_NE(lines[0].find(PLATFORM_NAME), std::string::npos);
    EXPECT_NE(lines[1].find("Vexa Technology"), std::string::npos);
    EXPECT_TRUE(lines[2].empty());
    for (int i = 3; i < 7; ++i) EXPECT_FALSE(lines[i].empty()) << i;
    EXPECT_NE(text.find("libjpeg"), std::string::npos);
}

TEST_F(DialogTest, WithoutFrontEndNothingIsShownAndNothingChanges) {
    Load(kNtscInterlaced20);
    // A value that any save would overwrite.
    WriteStoredSetting("Enabled", 7);
    // Without a front end the request still succeeds: DRV_CONFIGURE answers DRVCNF_OK, the ICM
    // messages ICERR_OK.
    EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, DRV_CONFIGURE, (LPARAM)0x1234), DRVCNF_OK);
    EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, ICM_CONFIGURE, (LPARAM)0x1234), ICERR_OK);
    EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, ICM_ABOUT, (LPARAM)0x1234), ICERR_OK);
    // The query forms show nothing even with a front end.
    ScriptedUser user({Escape()});
    VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
    attach(&frontEnd);
    // An lParam of -1 only asks whether the dialog exists, so the attached user must not be
    // called.
    EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, ICM_CONFIGURE, -1), ICERR_OK);
    EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, ICM_ABOUT, -1), ICERR_OK);
    attach(nullptr);
    EXPECT_TRUE(user.opened.empty());
    // Opening the configuration dialog would have saved 1 here. The check has to precede Reopen,
    // which does exactly that.
    EXPECT_EQ(Stored("Enabled"), 7u);
    DIALOG_STATE d = Reopen();
    EXPECT_EQ(d.SelectedEntry(IDC_RESOLUTION), "20:1");
}

TEST_F(DialogTest, UserWhoLeavesTakesTheDialogDown) {
    Load(kNtscInterlaced20);
    // A front end with no more input: both dialogs end, the outer one after
    // the inner, and DriverProc returns as usual.
    ScriptedUser user({Click(IDC_ABOUT)});
    VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
    attach(&frontEnd);
    EXPECT_EQ(codec->Send(CONFIGURATION_DRIVER_ID, DRV_CONFIGURE, (LPARAM)0x1234), DRVCNF_OK);
    attach(nullptr);
    // -1 is the result of a dialog that ended for want of input, distinct from Close (1) and
    // Cancel (0).
    EXPECT_EQ(user.results, (std::vector<INT_PTR>{-1, -1}));
    ExpectStored({{"Resolution", 0x52}, {"Tessaron-Non Progressive", 1}});
}

// The linked-in copy of the codec, for what no host message can arrange:
// lines in the message list, and the dialog manager under a procedure that
// does nothing.
class InProcessDialogTest : public ::testing::Test {
protected:
    TempConfigHome home;
    // The linked-in copy keeps its settings and messages for the whole test process, so they are
    // reset both before and after each test.
    void SetUp() override { ResetSettings(); }
    void TearDown() override {
        // The attached front end refers to the test's own ScriptedUser, which no longer exists by
        // now, so it has to be detached.
        VexaAttachDialogFrontEnd(nullptr);
        FreeMessages();
        ResetSettings();
    }
};

TEST_F(InProcessDialogTest, MessageListShowsNewestFirst) {
    FreeMessages();  // lines that other tests of this process left
    AddMessage("Decompression performance seconds/cycle");
    AddMessage("   3 cycles");
    AddMessage("Decompress query: RGB24 supported");
    ScriptedUser user({Escape()});
    VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
    VexaAttachDialogFrontEnd(&frontEnd);
    EXPECT_EQ(DriverProc(CONFIGURATION_DRIVER_ID, nullptr, DRV_CONFIGURE, 0, 0), DRVCNF_OK);
    ASSERT_EQ(user.opened.size(), 1u);
    EXPECT_EQ(user.opened[0].Control(IDC_MESSAGE_LIST).entries,
              (std::vector<std::string>{"Decompress query: RGB24 supported", "   3 cycles",
                                        "Decompression performance seconds/cycle"}));
}

INT_PTR CALLBACK IgnoringDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // 42 differs from the results 1, 0 and -1 seen elsewhere, so getting it back shows that
    // EndDialog's value passed through unchanged.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) EndDialog(dialog, 42);
    // True only for WM_INITDIALOG; every other message is reported as not handled, so whatever the
    // controls do is their own doing.
    return message == WM_INITDIALOG;
}

TEST_F(InProcessDialogTest, ControlsKeepTheirOwnState) {
    // Under a procedure that only ends the dialog: what the controls do by
    // themselves.
    ScriptedUser user({Click(IDC_NTSC), Click(IDC_PAL), Click(IDC_PAL), Click(IDC_COLOR_SPACE),
                       Click(IDC_COLOR_SPACE), Click(IDC_COLOR_SPACE), Click(IDC_ENABLE_CODEC),
                       Select(0), Escape(), Enter()});
    VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
    VexaAttachDialogFrontEnd(&frontEnd);
    INT_PTR result = DialogBoxParamA(g_hModule, MAKEINTRESOURCEA(IDD_CONFIGURATION), nullptr,
                                     IgnoringDialogProc, 0);
    EXPECT_EQ(result, 42);
    // before[n] holds the state after n actions: before[2], for example, follows the clicks on
    // NTSC and PAL.
    ASSERT_EQ(user.before.size(), 10u);
    // Each radio button is a group of its own: checking one leaves the
    // other checked, and a second click keeps it checked.
    EXPECT_TRUE(user.before[2].Checked(IDC_NTSC));
    EXPECT_TRUE(user.before[2].Checked(IDC_PAL));
    EXPECT_TRUE(user.before[3].Checked(IDC_PAL));
    // An automatic check box toggles.
    EXPECT_TRUE(user.before[4].Checked(IDC_COLOR_SPACE));
    EXPECT_FALSE(user.before[5].Checked(IDC_COLOR_SPACE));
    // Three clicks on a box that started unchecked give on, off, on.
    EXPECT_TRUE(user.before[6].Checked(IDC_COLOR_SPACE));
    // Refused: the hidden check box, a selection in an empty list; Escape
    // is delivered but this procedure ignores it.
    EXPECT_EQ(user.outcomes, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0, 1, -1}));
    EXPECT_FALSE(user.before[7].Checked(IDC_ENABLE_CODEC));
}

TEST_F(InProcessDialogTest, ListsKeepInsertionOrderAndBoundTheirSelection) {
    struct PROBE {
        // A member of a local struct rather than a lambda, to carry the CALLBACK convention. All
        // the checks run during WM_INITDIALOG, while the dialog's controls exist.
        static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM, LPARAM) {
            if (message != WM_INITDIALOG) return FALSE;
            // Deliberately out of alphabetical order, so a list that sorted its entries would
            // show.
            const char* names[] = {"b", "a", "c"};
            for (const char* n : names) {
                SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_ADDSTRING, 0, (LPARAM)n);
                SendDlgItemMessageA(dialog, IDC_MESSAGE_LIST, LB_ADDSTRING, 0, (LPARAM)n);
            }
            EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_SETCURSEL, 2, 0), 2);
            // Position 3 is one past the three entries. The call fails and also clears the
            // selection, as the next line checks.
            EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_SETCURSEL, 3, 0), CB_ERR);
            EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_GETCURSEL, 0, 0), CB_ERR);
            // Sets a valid selection again, which the snapshot taken at opening must show as 1.
            SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_SETCURSEL, 1, 0);
            char text[8] = "";
            // The return value is the length of the text without its terminator: 1 for "a".
            EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_GETLBTEXT, 1, (LPARAM)text),
                      1);
            EXPECT_STREQ(text, "a");
            EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_MESSAGE_LIST, LB_GETCOUNT, 0, 0), 3);
            // An id with no control behind it answers 0 instead of failing.
            EXPECT_EQ(SendDlgItemMessageA(dialog, 9999, LB_GETCOUNT, 0, 0), 0);
            EXPECT_EQ(GetDlgItem(dialog, 9999), nullptr);
            // A window that is not one of the dialog's is never touched.
            EXPECT_EQ(SendMessageA((HWND)0x1234, LB_GETCOUNT, 0, 0), 0);
            EXPECT_FALSE(EndDialog((HWND)0x1234, 5));
            return TRUE;
        }
    };
    // With an empty script the dialog opens, is photographed once and ends with -1 at its first
    // request for input.
    ScriptedUser user(std::vector<VEXA_DIALOG_ACTION>{});
    VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
    VexaAttachDialogFrontEnd(&frontEnd);
    EXPECT_EQ(
        DialogBoxParamA(g_hModule, MAKEINTRESOURCEA(IDD_CONFIGURATION), nullptr, PROBE::Proc, 0),
        -1);
    // Needed beside the -1 above, because a dialog that could not be created returns the same
    // value.
    ASSERT_EQ(user.opened.size(), 1u);
    EXPECT_EQ(user.opened[0].Control(IDC_RESOLUTION).entries,
              (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(user.opened[0].Control(IDC_MESSAGE_LIST).entries,
              (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(user.opened[0].Control(IDC_RESOLUTION).selection, 1);
}

TEST_F(InProcessDialogTest, DialogsThatCannotBeCreated) {
    struct PROBE {
        static INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) {
            // The procedure must get no message at all, not even WM_INITDIALOG, when the dialog
            // cannot be created.
            ADD_FAILURE() << "the procedure ran";
            return FALSE;
        }
    };
    // No front end.
    EXPECT_EQ(
        DialogBoxParamA(g_hModule, MAKEINTRESOURCEA(IDD_CONFIGURATION), nullptr, PROBE::Proc, 0),
        -1);
    // No such template.
    ScriptedUser user({Escape()});
    VEXA_DIALOG_FRONT_END frontEnd = user.FrontEnd();
    VexaAttachDialogFrontEnd(&frontEnd);
    // A front end is attached now, so only the missing template can cause the -1. Both an unknown
    // number and a name given as a string are tried.
    EXPECT_EQ(DialogBoxParamA(g_hModule, MAKEINTRESOURCEA(999), nullptr, PROBE::Proc, 0), -1);
    EXPECT_EQ(DialogBoxParamA(g_hModule, "CONFIGURATION", nullptr, PROBE::Proc, 0), -1);
    // The front end must not hear of a dialog that was never created.
    EXPECT_TRUE(user.opened.empty());
}

}  // namespace
