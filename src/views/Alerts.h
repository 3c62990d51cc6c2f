#pragma once
// The look of the window's alerts and confirmations.
class QMessageBox;

namespace brim::views {

// The application's icon in place of the platform's warning sign, a raised
// surface, and room for a sentence on one or two lines.
void styleAlert(QMessageBox& box);

}  // namespace brim::views
