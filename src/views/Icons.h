#pragma once
// The one icon helper. The design names system symbols; here each name maps
// to an icon of the Phosphor set (MIT, resources/icons with its licence),
// drawn through QtSvg in the colour asked for.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace brim::views::Icons {

// The pixmap of symbol `symbol` (a design name such as "house" or
// "arrow.uturn.backward") at `size` logical pixels in `color`. A null pixmap
// for a name without an icon.
QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// An icon with a normal and a dimmed disabled form.
QIcon icon(const QString& symbol, const QColor& color, int size = 16);

// The application's own icon (resources/icons/brimloft.svg).
QPixmap applicationIcon(int size, qreal devicePixelRatio = 1.0);
QIcon applicationIconSet();

// The folder resources are read from: beside the executable, else the
// source tree the program was built from.
QString resourcePath(const QString& relative);

}  // namespace brim::views::Icons
