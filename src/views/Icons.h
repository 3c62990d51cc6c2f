#pragma once
// The one icon helper. The design names system symbols; here each name maps
// to an icon of the Phosphor set (MIT, resources/icons with its licence),
// drawn through QtSvg in the colour asked for.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "models/MediaKind.h"

namespace brim::views::Icons {

// The pixmap of symbol `symbol` (a design name such as "house" or
// "arrow.uturn.backward") at `size` logical pixels in `color`. Cached by
// symbol, size, colour and device pixel ratio: asking again returns the same
// pixmap. A name without a glyph logs once and draws a visible placeholder
// (a dashed, crossed square); only a size of 0 or less gives a null pixmap.
QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The symbol of a kind of media: a film, a waveform, a photo.
QString kindSymbol(models::MediaKind kind);

// True when `symbol` maps to a glyph whose file is present.
bool hasSymbol(const QString& symbol);
// Every symbol name the table maps, sorted.
QStringList symbols();

// An icon with a normal and a dimmed disabled form.
QIcon icon(const QString& symbol, const QColor& color, int size = 16);

// The application's own icon (resources/icons/brimloft.svg).
QPixmap applicationIcon(int size, qreal devicePixelRatio = 1.0);
QIcon applicationIconSet();

// The folder resources are read from: beside the executable, else the
// source tree the program was built from.
QString resourcePath(const QString& relative);

}  // namespace brim::views::Icons
