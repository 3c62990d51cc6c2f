#include "views/menus/KeyRouting.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <array>
#include <string_view>
#include <utility>

namespace brim::views {

bool takesText(const QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    // Lists take input-method text for their type-ahead search only.
    if (qobject_cast<const QAbstractItemView*>(widget)) return false;
    // Any other control that edits text says so to the input method.
    return widget->testAttribute(Qt::WA_InputMethodEnabled) || widget->inputMethodQuery(Qt::ImEnabled).toBool();
}

namespace {

QWidget* activeFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !QApplication::activeWindow()) return nullptr;
    return focus;
}

}  // namespace

bool textHasFocus() { return takesText(activeFocus()); }

bool listHasFocus() {
    for (const QWidget* w = activeFocus(); w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(w)) return true;
        if (w->isWindow()) break;
    }
    return false;
}

NativeKeyCodes platformKeyCodes() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) return NativeKeyCodes::xkb;
    return NativeKeyCodes::none;
}

int latinLetterAtKeycode(quint32 keycode) {
    // XKB keycodes are the Linux input codes plus 8: the three letter rows
    // of a US keyboard, each from its first keycode.
    static constexpr std::array<std::pair<quint32, std::string_view>, 3> rows = {{
        {24, "QWERTYUIOP"},
        {38, "ASDFGHJKL"},
        {52, "ZXCVBNM"},
    }};
    for (const auto& [first, letters] : rows)
        if (keycode >= first && keycode - first < letters.size()) return letters[keycode - first];
    return 0;
}

int latinLetterOfLayoutLetter(int key) {
    // Each layout's upper-case letters on the keys of the US letters A to Z,
    // in that order; a space where the key types no letter (Greek: Q types
    // a semicolon, W the final sigma).
    static constexpr std::u16string_view russian =  // ФИСВУАПРШОЛДЬТЩЗЙКЫЕГМЦЧНЯ
        u"\u0424\u0418\u0421\u0412\u0423\u0410\u041F\u0420\u0428\u041E\u041B\u0414\u042C"
        u"\u0422\u0429\u0417\u0419\u041A\u042B\u0415\u0413\u041C\u0426\u0427\u041D\u042F";
    static constexpr std::u16string_view greek =  // ΑΒΨΔΕΦΓΗΙΞΚΛΜΝΟΠ ΡΣΤΘΩ ΧΥΖ
        u"\u0391\u0392\u03A8\u0394\u0395\u03A6\u0393\u0397\u0399\u039E\u039A\u039B\u039C"
        u"\u039D\u039F\u03A0 \u03A1\u03A3\u03A4\u0398\u03A9 \u03A7\u03A5\u0396";
    static_assert(russian.size() == 26 && greek.size() == 26);
    for (const std::u16string_view layout : {russian, greek})
        for (std::size_t i = 0; i < layout.size(); ++i)
            if (layout[i] != u' ' && key == layout[i]) return Qt::Key_A + static_cast<int>(i);
    // The Ukrainian and Belarusian layouts put these letters where the
    // Russian one has Ы and Щ.
    switch (key) {
    case 0x0406: return Qt::Key_S;  // І
    case 0x040E: return Qt::Key_O;  // Ў
    default: return 0;
    }
}

namespace {

bool isNonLatinLetter(int key) {
    if (key <= 0 || key > 0xFFFF) return false;
    const QChar c(static_cast<char16_t>(key));
    return c.isLetter() && c.script() != QChar::Script_Latin;
}

}  // namespace

int shortcutKey(const QKeyEvent& event, NativeKeyCodes codes) {
    const int key = event.key();
    if (!isNonLatinLetter(key)) return key;
    if (codes == NativeKeyCodes::xkb)
        if (const int letter = latinLetterAtKeycode(event.nativeScanCode())) return letter;
    if (const int letter = latinLetterOfLayoutLetter(key)) return letter;
    return key;
}

int shortcutKey(const QKeyEvent& event) { return shortcutKey(event, platformKeyCodes()); }

void keepFocusIn(QWidget* holder, const QWidget* leaving) {
    QWidget* focus = QApplication::focusWidget();
    if (!holder || !leaving || !focus) return;
    if (focus == leaving || leaving->isAncestorOf(focus)) holder->setFocus(Qt::OtherFocusReason);
}

bool activateFocusedButton(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) return false;
    // Check boxes and radio buttons keep Return for their dialog's default
    // button.
    auto* button = qobject_cast<QAbstractButton*>(receiver);
    if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) return false;
    if (!button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
    button->click();
    return true;
}

namespace {

// Sees the key presses that reach the window itself: those sent to it, and
// those its focused control left unused.
class CloseKeys : public QObject {
public:
    explicit CloseKeys(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held =
            key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool escape = key->key() == Qt::Key_Escape && held == Qt::NoModifier;
        const bool ctrlW = held == Qt::ControlModifier && shortcutKey(*key) == Qt::Key_W;
        if (!escape && !ctrlW) return false;
        if (auto* dialog = qobject_cast<QDialog*>(window_))
            dialog->reject();
        else
            window_->close();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void closeWithEscapeAndCtrlW(QWidget* window) {
    if (window) window->installEventFilter(new CloseKeys(window));
}

}  // namespace brim::views
