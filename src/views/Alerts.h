#pragma once
// The look of the window's alerts and confirmations.
class QMessageBox;
class QString;

namespace brim::views {

// What an alert shows beside its text: the application's icon for a
// question the user is asked, a warning sign for an error or a question
// that risks their work.
enum class AlertGlyph { application, warning };

// The glyph in place of the platform's icon, a raised surface with a
// hairline edge, the title (the box's text) emphasised over the message
// (its informative text) with the design system's insets, the default
// button drawn as the primary one and holding the focus (an alert with a
// single button makes it the default), room for a sentence on one or two
// lines, and the alert centred over its window whenever it shows (also when
// the window was not yet in place when the alert was made, as at launch).
void styleAlert(QMessageBox& box, AlertGlyph glyph = AlertGlyph::application);

// The text with places to break a line inside long runs without a space (a
// file's path, a name made of an id): a zero-width space after each "/",
// "-", "_" and "." within a run of 30 characters or more, so a message that
// names a file wraps inside the alert instead of running past its edge.
// Applying it again changes nothing.
QString breakableText(const QString& text);

}  // namespace brim::views
