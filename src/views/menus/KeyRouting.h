#pragma once
// Where a key press goes. The editor's own keys (undo, play, delete, the
// arrows, F) reach the editor only while no widget that takes typed text has
// the keyboard focus, and Space, Delete, the arrows and F only while no list
// has it either; letter shortcuts act on non-Latin layouts through the key
// at the letter's place; Return clicks the focused button; Escape and Ctrl+W
// close the About window and the sheets.
#include <QtGlobal>

class QEvent;
class QKeyEvent;
class QObject;
class QWidget;

namespace brim::views {

// True when `widget` takes typed text: a line or text edit (read-only text
// views included), a spin box, an editable combo box, or any widget that
// accepts input-method text.
bool takesText(const QWidget* widget);
// True when the widget with the keyboard focus of the active window takes
// typed text.
bool textHasFocus();
// True when a list, table or tree (a QAbstractItemView), or a widget inside
// one, has the keyboard focus of the active window.
bool listHasFocus();

// What the platform's native scan code of a key event means.
enum class NativeKeyCodes {
    none,  // nothing usable: only the layout tables below
    xkb,   // an XKB keycode (X11 and Wayland): the key's place on the keyboard
};
// The kind the running platform plugin delivers.
NativeKeyCodes platformKeyCodes();

// The Latin letter (Qt::Key_A…Qt::Key_Z) of the key with this XKB keycode
// on a US keyboard; 0 for a key that carries no letter there.
int latinLetterAtKeycode(quint32 keycode);
// The Latin letter on the same key of a US keyboard as `key`, an upper-case
// letter of the Russian (with the Ukrainian and Belarusian extra letters) or
// the Greek layout; 0 when the tables do not know it. The Greek final sigma
// shares its upper case with sigma, so it reads as S.
int latinLetterOfLayoutLetter(int key);

// The key a shortcut matches: the event's own key, unless it is a letter of
// a non-Latin script; then the Latin letter at the same place, from the
// native keycode where there is one and from the layout tables otherwise.
// Layouts that type Latin letters (AZERTY, QWERTZ…) keep their own letters,
// as the menus' shortcuts do.
int shortcutKey(const QKeyEvent& event, NativeKeyCodes codes);
int shortcutKey(const QKeyEvent& event);

// Return or Enter without modifiers, delivered to a focused, enabled push or
// tool button, clicks it. True when it did: the event is then consumed.
bool activateFocusedButton(QObject* receiver, QEvent* event);

// When `leaving` (about to be hidden or deleted: a panel's rebuilt section)
// holds the keyboard focus, `holder` takes it, without a ring when it is no
// control. Otherwise Qt passes the focus along the chain to whatever comes
// next, as far as the toolbar's Home button, where Return would act.
void keepFocusIn(QWidget* holder, const QWidget* leaving);

// Escape, and Ctrl with the key in the W position, close `window` (a dialog
// is rejected) once no control inside it has used the key.
void closeWithEscapeAndCtrlW(QWidget* window);

}  // namespace brim::views
