// Where key presses go in the real window: the editor's keys against the
// focused control, letters of non-Latin layouts, Return on buttons, and the
// keys that close the About window and the sheets.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "../editor/EditorFixture.h"
#include "app/AppDelegate.h"
#include "views/MainWindow.h"
#include "views/about/AboutWindow.h"
#include "views/menus/KeyRouting.h"
#include "views/widgets/InlineNameField.h"
#include "support/StandardFoldersScope.h"

using namespace brim;
using namespace brim::app;
using brim::editor::testing::EditorTest;
using brim::editor::testing::FakePlayer;
using brim::editor::testing::footage;
using brim::editor::testing::row;
using models::TrackKind;
using views::NativeKeyCodes;

namespace {

// Three rounds of event processing let queued events, such as focus changes and deferred
// refreshes, land before a check, since handling one round can post more.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Sends a key press and release to the window as the platform would. A
// letter outside ASCII needs its text given.
void press(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys above ASCII within 16 bits go out with explicit lower-case text. For example, 0x042F
    // goes as that key with the text "я"; others go through keyClick.
    if (key > 0x7F && key <= 0xFFFF) {
        const QString text(QChar(static_cast<char16_t>(key)).toLower());
        QTest::sendKeyEvent(QTest::Click, window->windowHandle(), static_cast<Qt::Key>(key), text, modifiers);
    } else {
        QTest::keyClick(window->windowHandle(), static_cast<Qt::Key>(key), modifiers);
    }
}

// Puts one control of each kind in a column as the real main window's central widget, then
// launches the app delegate on it. Key presses then pass through the app's own routing before
// reaching a control.
class KeyRoutingTest : public EditorTest {
protected:
    // The delegate's launch tidy-up prunes the caches of these folders, the
    // test's own (see DelegateTest).
    brim::testing::StandardFoldersScope folders_;
    views::MainWindow window;
    std::unique_ptr<AppDelegate> delegate;
    QSpinBox* spin = nullptr;
    QComboBox* editableCombo = nullptr;
    QComboBox* plainCombo = nullptr;
    QListWidget* list = nullptr;
    QLineEdit* line = nullptr;
    QPushButton* button = nullptr;
    QCheckBox* check = nullptr;
    int buttonClicks = 0;

    void SetUp() override {
        EditorTest::SetUp();
        auto* panel = new QWidget;
        auto* column = new QVBoxLayout(panel);
        spin = new QSpinBox;
        editableCombo = new QComboBox;
        editableCombo->setEditable(true);
        editableCombo->addItems({"12", "24"});
        plainCombo = new QComboBox;
        plainCombo->addItems({"One", "Two"});
        list = new QListWidget;
        list->addItems({"a", "b", "c"});
        list->setCurrentRow(1);
        line = new QLineEdit;
        button = new QPushButton("Go");
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
        check = new QCheckBox("Lock");
        for (QWidget* w : std::initializer_list<QWidget*>{spin, editableCombo, plainCombo, list, line, button, check})
            column->addWidget(w);
        window.setCentralWidget(panel);
        // The delegate is built after the window's content is set and launched before the window
        // is shown and activated.
        delegate = std::make_unique<AppDelegate>(*editor, window, nullptr);
        delegate->applicationDidFinishLaunching({});
        window.show();
        QApplication::setActiveWindow(&window);
        settle();
    }

    // Terminates the delegate and drops it before the base fixture's teardown, since the delegate
    // was built on that fixture's editor.
    void TearDown() override {
        delegate->applicationWillTerminate();
        delegate.reset();
        EditorTest::TearDown();
    }

    // Null clears whatever has focus. The assertion makes sure focus really landed, so a control
    // that refused focus can't pass as a routing result.
    void focus(QWidget* widget) {
        if (widget) {
            widget->setFocus();
        } else if (QWidget* current = QApplication::focusWidget()) {
            current->clearFocus();
        }
        settle();
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
};

// The routing table: which of the editor's keys reach the editor with each
// kind of control focused. Each key is one that changes something visible
// when the editor takes it.
TEST_F(KeyRoutingTest, EditorKeysAgainstTheFocusedControl) {
    FakePlayer player;
    editor->installPlayer(&player);
    struct Case {
        const char* name;
        QWidget* focused;
        bool editorKeys;  // Space, Delete, Left, F
        bool undo;        // Ctrl+Z
    };
    // Controls that take text keep every key listed here. A list keeps Space, Delete, Left and F
    // for itself but lets Ctrl+Z reach the editor. Buttons, check boxes and a plain combo pass
    // them all on.
    const std::vector<Case> cases = {
        {"nothing", nullptr, true, true},
        {"a button", button, true, true},
        {"a check box", check, true, true},
        {"a combo box without text", plainCombo, true, true},
        {"a spin box", spin, false, false},
        {"an editable combo box", editableCombo, false, false},
        {"a line edit", line, false, false},
        {"a list", list, false, true},
    };
    // Each case reopens one clip, records an undo step and then adds a second clip. Ctrl+Z
    // reaching the editor shows as the count falling from 2 to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = footage(0, 4);
        open({row(TrackKind::video, {clip})});
        editor->pushUndo("");
        change([&](editor::EditorDocument& d) { d.tracks[0].clips.push_back(footage(4, 2, "second")); });
        editor->select(clip.id, false);
        // The playhead starts at 1, so Left reaching the editor shows as a time below 1.
        // Full-screen starts off, so F shows as turning it on.
        editor->seek(1);
        editor->isPreviewFullscreen.set(false);
        focus(c.focused);
        const auto clips = [&] {
            std::size_t n = 0;
            for (const auto& r : editor->tracks.get()) n += r.clips.size();
            return n;
        };

        press(&window, Qt::Key_Space);
        EXPECT_EQ(editor->isPlaying.get(), c.editorKeys) << "Space";
        // Pausing after Space keeps playback from moving the clock before Left is judged.
        editor->pause();
        press(&window, Qt::Key_Left);
        EXPECT_EQ(editor->clock.time.get() < 1, c.editorKeys) << "Left";
        press(&window, Qt::Key_F);
        EXPECT_EQ(editor->isPreviewFullscreen.get(), c.editorKeys) << "F";
        press(&window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(clips(), c.undo ? 1u : 2u) << "Ctrl+Z";
        // Delete is judged against the count left after Ctrl+Z, which differs by case. The editor
        // taking the key leaves one clip fewer.
        const std::size_t before = clips();
        press(&window, Qt::Key_Delete);
        EXPECT_EQ(clips(), c.editorKeys ? before - 1 : before) << "Delete";
        EXPECT_EQ(QApplication::focusWidget(), c.focused) << "the focus stays";
    }
}

// Keys the editor leaves alone arrive at the focused control unchanged:
// typing a number in a spin box or a space in a field plays nothing.
TEST_F(KeyRoutingTest, TypingInAPanelReachesTheControlAndNeverTheTimeline) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 4)})});
    focus(spin);
    // Selecting all first makes the typed 7 replace the spin box's value rather than join it.
    spin->selectAll();
    press(&window, Qt::Key_7);
    EXPECT_EQ(spin->value(), 7);
    focus(line);
    // Plain ASCII characters go through keyClick, so the space arrives at the field as text.
    for (const char c : {'a', ' ', 'b'}) QTest::keyClick(window.windowHandle(), c);
    EXPECT_EQ(line->text(), "a b");
    press(&window, Qt::Key_Backspace);
    EXPECT_EQ(line->text(), "a ");
    // Playback stays off and the clip count is unchanged, so none of the typing reached the
    // editor.
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_EQ(editor->tracks.get().at(0).clips.size(), 1u);
}

// On a Russian layout the key in the Z position types "я": Ctrl with it
// undoes, and Ctrl+Shift with it redoes.
TEST_F(KeyRoutingTest, UndoOnANonLatinLayout) {
    open({row(TrackKind::video, {footage(0, 4)})});
    editor->pushUndo("");
    // Emptying the tracks after the undo step makes undo show as the one row coming back.
    change([&](editor::EditorDocument& d) { d.tracks = {}; });
    focus(nullptr);
    // Ctrl+Я undoes, Ctrl+Shift+Я redoes (tracks empty again), and Ctrl with Greek Ζ undoes once
    // more.
    press(&window, 0x042F, Qt::ControlModifier);  // Я
    EXPECT_EQ(editor->tracks.get().size(), 1u);
    press(&window, 0x042F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(editor->tracks.get().empty());
    press(&window, 0x0396, Qt::ControlModifier);  // Greek Ζ
    EXPECT_EQ(editor->tracks.get().size(), 1u);
}

// Return and keypad Enter each click the focused button once. With Ctrl held or the button
// disabled, nothing is clicked. On a check box or spin box, Return neither toggles it nor clicks
// the button.
TEST_F(KeyRoutingTest, ReturnClicksTheFocusedButtonOnly) {
    focus(button);
    press(&window, Qt::Key_Return);
    press(&window, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(buttonClicks, 2);
    press(&window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(buttonClicks, 2) << "a modifier leaves it";
    button->setEnabled(false);
    press(&window, Qt::Key_Return);
    EXPECT_EQ(buttonClicks, 2) << "disabled";
    button->setEnabled(true);

    focus(check);
    press(&window, Qt::Key_Return);
    EXPECT_FALSE(check->isChecked()) << "a check box keeps Return for its dialog";
    focus(spin);
    press(&window, Qt::Key_Return);
    EXPECT_EQ(buttonClicks, 2);

    // In a dialog the focused button acts, not the default one, and once.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton("OK");
    auto* cancel = new QPushButton("Cancel");
    layout->addWidget(ok);
    layout->addWidget(cancel);
    // OK is the dialog's default, so a click on the focused Cancel shows that focus wins over the
    // default button.
    ok->setDefault(true);
    int oks = 0, cancels = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++oks; });
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancels; });
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    cancel->setFocus();
    settle();
    press(&dialog, Qt::Key_Return);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(oks, 0);
}

TEST_F(KeyRoutingTest, EscapeAndCtrlWCloseTheAboutWindow) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    // Only Escape alone, and Ctrl with W or the key in W's place on a Russian layout, close the
    // window. W without Ctrl, or either key with Shift added, leaves it open.
    const std::vector<Case> cases = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
        {"Ctrl+Ц (W on a Russian layout)", 0x0426, Qt::ControlModifier, true},
        {"plain W", Qt::Key_W, Qt::NoModifier, false},
        {"Ctrl+Shift+W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The About window is shown again for each case and closed by hand afterwards, so every
        // case starts from an open window.
        views::AboutWindow::show();
        QWidget* about = views::AboutWindow::window();
        ASSERT_NE(about, nullptr);
        QApplication::setActiveWindow(about);
        settle();
        press(about, c.key, c.modifiers);
        EXPECT_EQ(about->isVisible(), !c.closes);
        about->close();
    }
    EXPECT_TRUE(window.isVisible()) << "the editor's window stays";
}

// A sheet is rejected by Escape or Ctrl+W, unless a control in it used the
// key (a name being edited cancels its edit first).
TEST_F(KeyRoutingTest, EscapeAndCtrlWRejectASheet) {
    // Each closing key gets a fresh sheet. The sheet must hide and finish as Rejected, and the
    // main window must stay visible.
    for (const auto& [key, modifiers] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
             {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}}) {
        QDialog sheet(&window);
        views::closeWithEscapeAndCtrlW(&sheet);
        auto* layout = new QVBoxLayout(&sheet);
        layout->addWidget(new QPushButton("Export"));
        int finished = -1;
        QObject::connect(&sheet, &QDialog::finished, [&](int result) { finished = result; });
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        settle();
        press(&sheet, key, modifiers);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(finished, QDialog::Rejected);
        EXPECT_TRUE(window.isVisible());
    }

    // With an inline name field focused, Escape reaches the field's cancel callback and the sheet
    // stays up. reject() then closes it before the test ends.
    QDialog sheet(&window);
    views::closeWithEscapeAndCtrlW(&sheet);
    auto* layout = new QVBoxLayout(&sheet);
    bool cancelled = false;
    auto* name = new views::InlineNameField("Clip", [](const QString&) {}, [&] { cancelled = true; });
    layout->addWidget(name);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    name->setFocus();
    settle();
    press(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(sheet.isVisible());
    sheet.reject();
}

// Which widgets count as taking text, and which as lists.
TEST(KeyRouting, TextTakingWidgets) {
    // Spin boxes, an editable combo, a line edit and any widget with input-method text enabled
    // count as taking text. A plain combo, a list, a button and null do not.
    QSpinBox spin;
    QDoubleSpinBox doubleSpin;
    QComboBox editable;
    editable.setEditable(true);
    QComboBox plain;
    QLineEdit line;
    QListWidget list;
    QPushButton button;
    QWidget typed;  // a custom control that takes input-method text
    typed.setAttribute(Qt::WA_InputMethodEnabled);
    EXPECT_TRUE(views::takesText(&spin));
    EXPECT_TRUE(views::takesText(&doubleSpin));
    EXPECT_TRUE(views::takesText(&editable));
    EXPECT_TRUE(views::takesText(&line));
    EXPECT_TRUE(views::takesText(&typed));
    EXPECT_FALSE(views::takesText(&plain));
    EXPECT_FALSE(views::takesText(&list));
    EXPECT_FALSE(views::takesText(&button));
    EXPECT_FALSE(views::takesText(nullptr));
}

// The letter a shortcut matches, from synthesised key events as the X11 and
// Wayland plugins deliver them (the XKB keycode as the native scan code), or
// without a native code.
TEST(KeyRouting, LettersOfNonLatinLayoutsMatchTheirPlace) {
    // Each case builds a Ctrl key press with the given key and native scan code. It checks what
    // shortcutKey reports under the given kind of native codes.
    struct Case {
        const char* name;
        int key;
        quint32 scanCode;
        NativeKeyCodes codes;
        int expected;
    };
    // Under XKB codes, keycodes 52 and 25 give Z and W for letters of other scripts; with no
    // codes, a fixed table decides. There, sigma reads as S, and Hebrew ז is unknown, so its own
    // key comes back. A scan code counts for nothing when the codes are none: Я at 25 still gives
    // Z. Latin letters, digits, Space and Delete here keep their own key even at another letter's
    // keycode.
    const std::vector<Case> cases = {
        {"Russian Я at the Z keycode", 0x042F, 52, NativeKeyCodes::xkb, Qt::Key_Z},
        {"Russian Я, no native code", 0x042F, 0, NativeKeyCodes::none, Qt::Key_Z},
        {"Russian Ц at the W keycode", 0x0426, 25, NativeKeyCodes::xkb, Qt::Key_W},
        {"Russian Ц, no native code", 0x0426, 0, NativeKeyCodes::none, Qt::Key_W},
        {"Russian А is F", 0x0410, 0, NativeKeyCodes::none, Qt::Key_F},
        {"Ukrainian І is S", 0x0406, 0, NativeKeyCodes::none, Qt::Key_S},
        {"Greek Ζ at the Z keycode", 0x0396, 52, NativeKeyCodes::xkb, Qt::Key_Z},
        {"Greek Ζ, no native code", 0x0396, 0, NativeKeyCodes::none, Qt::Key_Z},
        {"Greek final sigma at the W keycode", 0x03A3, 25, NativeKeyCodes::xkb, Qt::Key_W},
        {"Greek sigma without a code reads as S", 0x03A3, 0, NativeKeyCodes::none, Qt::Key_S},
        {"Hebrew ז at the Z keycode", 0x05D6, 52, NativeKeyCodes::xkb, Qt::Key_Z},
        {"Hebrew ז, no native code: unknown", 0x05D6, 0, NativeKeyCodes::none, 0x05D6},
        {"a keycode off the letter rows", 0x0425, 34, NativeKeyCodes::xkb, 0x0425},  // Х on [
        {"a code of no use: the table", 0x042F, 25, NativeKeyCodes::none, Qt::Key_Z},
        {"AZERTY W at the Z keycode stays W", Qt::Key_W, 52, NativeKeyCodes::xkb, Qt::Key_W},
        {"QWERTZ Z at the Y keycode stays Z", Qt::Key_Z, 29, NativeKeyCodes::xkb, Qt::Key_Z},
        {"Space stays", Qt::Key_Space, 65, NativeKeyCodes::xkb, Qt::Key_Space},
        {"Delete stays", Qt::Key_Delete, 119, NativeKeyCodes::xkb, Qt::Key_Delete},
        {"a digit stays", Qt::Key_7, 16, NativeKeyCodes::xkb, Qt::Key_7},
        {"an accented Latin letter stays", 0x00C9, 38, NativeKeyCodes::xkb, 0x00C9},  // É
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, Qt::ControlModifier, c.scanCode, 0, 0);
        EXPECT_EQ(views::shortcutKey(event, c.codes), c.expected) << c.name;
    }
    // Every keycode of the three letter rows, and none beside them.
    std::string letters;
    // Walks keycodes 20 to 61 and collects each letter found. The three rows must read in QWERTY
    // order with nothing else around them.
    for (quint32 code = 20; code < 62; ++code)
        if (const int letter = views::latinLetterAtKeycode(code)) letters += static_cast<char>(letter);
    EXPECT_EQ(letters, "QWERTYUIOPASDFGHJKLZXCVBNM");
}

}  // namespace
