/*
 * Turns design symbol names into pixmaps and icons. A name is looked up in a table of glyph file
 * names, its SVG text is read from the resources once and cached, currentColor is replaced by the
 * requested colour, and the result is rendered at the given size and pixel ratio. Finished pixmaps
 * are cached by symbol, size, colour and ratio. An unknown name or an unreadable file draws a
 * dashed placeholder instead and is logged once per name. The application icon is read through the
 * same SVG cache.
 */
#include "views/Icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include "platform/Log.h"

namespace brim::views::Icons {

namespace {

// Each design symbol name, once, with the Phosphor glyph drawn for it.
// Regular weight for outlined symbols, the fill weight for ".fill" ones.
const QHash<QString, QString>& iconTable() {
    // Several names may share a glyph, as both louder speaker symbols do; the table is built on
    // the first call.
    static const QHash<QString, QString> names = {
        // Toolbar, home screen and shell
        {"house", "house"},
        {"arrow.uturn.backward", "arrow-u-up-left"},
        {"arrow.uturn.forward", "arrow-u-up-right"},
        {"slider.horizontal.3", "sliders-horizontal"},
        {"textformat", "text-aa"},
        {"text.bubble", "chat-text"},
        {"camera.filters", "circles-three"},
        {"photo.badge.plus", "image-square"},
        {"square.and.arrow.up", "export"},
        {"captions.bubble.fill", "closed-captioning-fill"},
        {"captions.bubble", "closed-captioning"},
        {"checkmark.circle.fill", "check-circle-fill"},
        {"exclamationmark.triangle.fill", "warning-fill"},
        {"plus", "plus"},
        {"folder", "folder"},
        {"film", "film-strip"},
        {"film.stack", "stack"},
        {"plus.square.on.square", "copy"},
        {"pencil", "pencil-simple"},
        {"trash", "trash"},
        // Timeline: track controls, clips, row headers
        {"waveform", "waveform"},
        {"photo", "image"},
        {"link", "link"},
        {"scissors", "scissors"},
        {"wand.and.stars", "magic-wand"},
        {"diamond.fill", "diamond-fill"},
        {"eye.fill", "eye-fill"},
        {"eye.slash.fill", "eye-slash-fill"},
        {"lock.fill", "lock-fill"},
        {"lock.open", "lock-open"},
        {"arrow.left.arrow.right.square", "arrows-left-right"},
        {"arrow.left.arrow.right.square.fill", "arrows-left-right-fill"},
        {"dial.medium", "gauge"},
        {"line.3.horizontal", "list"},
        {"speaker.fill", "speaker-none-fill"},
        {"speaker.wave.2.fill", "speaker-high-fill"},
        {"speaker.wave.3.fill", "speaker-high-fill"},
        {"speaker.slash", "speaker-slash"},
        {"speaker.slash.fill", "speaker-slash-fill"},
        {"plus.magnifyingglass", "magnifying-glass-plus"},
        {"minus.magnifyingglass", "magnifying-glass-minus"},
        // Preview: transport, gizmo, full screen
        {"play.fill", "play-fill"},
        {"pause.fill", "pause-fill"},
        {"backward.frame.fill", "skip-back-fill"},
        {"forward.frame.fill", "skip-forward-fill"},
        {"arrow.up.left.and.arrow.down.right", "arrows-out-simple"},
        {"arrow.down.right.and.arrow.up.left", "arrows-in-simple"},
        {"arrow.clockwise", "arrow-clockwise"},
        // Platform safe-area guides
        {"person.fill", "user-fill"},
        {"person.crop.circle.fill", "user-circle-fill"},
        {"heart.fill", "heart-fill"},
        {"ellipsis.bubble.fill", "chat-circle-dots-fill"},
        {"message.fill", "chat-circle-fill"},
        {"bookmark.fill", "bookmark-simple-fill"},
        {"arrowshape.turn.up.right.fill", "share-fat-fill"},
        {"paperplane.fill", "paper-plane-tilt-fill"},
        {"hand.thumbsup.fill", "thumbs-up-fill"},
        {"hand.thumbsdown.fill", "thumbs-down-fill"},
        {"music.note", "music-note"},
        {"ellipsis", "dots-three"},
        {"camera", "camera"},
        {"magnifyingglass", "magnifying-glass"},
        // Side panels and sheets
        {"checkmark", "check"},
        {"chevron.down", "caret-down"},
        {"chevron.right", "caret-right"},
        {"smallcircle.filled.circle", "record"},
        {"arrow.up.arrow.down", "arrows-down-up"},
        {"square.and.arrow.down.on.square", "tray-arrow-down"},
        {"plus.circle", "plus-circle"},
        {"plus.circle.fill", "plus-circle-fill"},
        {"play.circle.fill", "play-circle-fill"},
        {"magnifyingglass.circle.fill", "magnifying-glass-fill"},
        {"text.alignleft", "text-align-left"},
        {"text.aligncenter", "text-align-center"},
        {"text.alignright", "text-align-right"},
        // The application's own file panel
        {"doc", "file"},
        {"doc.text", "file-text"},
        {"desktopcomputer", "desktop"},
        {"arrow.down.circle", "download-simple"},
        {"internaldrive", "hard-drive"},
        {"arrow.up", "arrow-up"},
    };
    return names;
}

// An unknown symbol gives an empty string, which callers treat as having no glyph.
QString fileFor(const QString& symbol) { return iconTable().value(symbol); }

QByteArray svgText(const QString& file) {
    // Failed reads are cached too, as empty text, so a missing file is tried only once.
    static QHash<QString, QByteArray> cache;
    const auto it = cache.find(file);
    if (it != cache.end()) return it.value();
    QFile in(resourcePath(QStringLiteral("icons/") + file + QStringLiteral(".svg")));
    QByteArray text;
    if (in.open(QIODevice::ReadOnly)) text = in.readAll();
    cache.insert(file, text);
    return text;
}

QPixmap render(const QByteArray& svg, int size, qreal ratio) {
    // A null pixmap on empty text, a non-positive size or SVG the renderer rejects; drawSymbol
    // turns that into the placeholder.
    if (svg.isEmpty() || size <= 0) return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    // The buffer holds size × ratio physical pixels and draws at size logical pixels; size 24 at
    // ratio 2 is 48 × 48.
    QPixmap out(QSize(size, size) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return out;
}

}  // namespace

QString resourcePath(const QString& relative) {
    // The copy beside the executable wins; otherwise the source tree's path is returned without
    // checking that it exists.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/") + relative;
    if (QFileInfo::exists(beside)) return beside;
    return QStringLiteral(BRIMLOFT_SOURCE_DIR) + QStringLiteral("/resources/") + relative;
}

namespace {

// What an unknown symbol draws: a dashed square with a cross, in the colour
// asked for, so a missing mapping shows on screen instead of a gap.
QPixmap placeholderPixmap(int size, const QColor& color, qreal ratio) {
    // Pen width size ÷ 12, at least 1, with an inset of size ÷ 8; size 24 gives a 2-pixel pen and
    // a 3-pixel inset.
    QPixmap out(QSize(size, size) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.0, size / 12.0), Qt::DashLine);
    painter.setPen(pen);
    const double inset = size / 8.0;
    const QRectF box(inset, inset, size - 2 * inset, size - 2 * inset);
    painter.drawRect(box);
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomLeft());
    return out;
}

QPixmap drawSymbol(const QString& symbol, int size, const QColor& color, qreal ratio) {
    const QString file = fileFor(symbol);
    QByteArray svg = file.isEmpty() ? QByteArray() : svgText(file);
    if (svg.isEmpty()) {
        // Each unmapped or unreadable symbol is logged once per run.
        static QSet<QString> logged;
        if (!logged.contains(symbol)) {
            logged.insert(symbol);
            platform::log("icon \"" + symbol.toStdString() + "\" has no glyph; a placeholder is drawn");
        }
        return placeholderPixmap(size, color, ratio);
    }
    // The colour goes in as #rrggbb without alpha; any alpha is applied afterwards by redrawing
    // the pixmap at that opacity, so a colour at alpha 0.3 yields the glyph at 30 %.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QPixmap out = render(svg, size, ratio);
    if (out.isNull()) return placeholderPixmap(size, color, ratio);
    if (color.alphaF() < 1.0) {
        QPixmap faded(out.size());
        faded.setDevicePixelRatio(ratio);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(color.alphaF());
        painter.drawPixmap(0, 0, out);
        painter.end();
        return faded;
    }
    return out;
}

}  // namespace

QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal ratio) {
    // A non-positive size or ratio gives a null pixmap, and that is not cached.
    if (size <= 0 || ratio <= 0) return {};
    // Pixmaps are cached by everything that changes their pixels; the
    // toolbar and rows ask again on every refresh.
    static QHash<QString, QPixmap> cache;
    // A key such as "play.fill|24|#ffffffff|2"; the ARGB name keeps faded variants apart, and the
    // ratio is rounded to four significant digits.
    const QString key = symbol + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio, 'g', 4);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return it.value();
    QPixmap out = drawSymbol(symbol, size, color, ratio);
    cache.insert(key, out);
    return out;
}

QString kindSymbol(models::MediaKind kind) {
    switch (kind) {
    case models::MediaKind::video: return QStringLiteral("film");
    case models::MediaKind::audio: return QStringLiteral("waveform");
    case models::MediaKind::image: return QStringLiteral("photo");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("film");
}

// True only when the name is mapped and its file reads as non-empty; the read fills the SVG cache.
bool hasSymbol(const QString& symbol) { return !fileFor(symbol).isEmpty() && !svgText(fileFor(symbol)).isEmpty(); }

QStringList symbols() {
    // The table's names in sorted order.
    QStringList names = iconTable().keys();
    names.sort();
    return names;
}

QIcon icon(const QString& symbol, const QColor& color, int size) {
    QIcon result;
    // 1× and 2× pixmaps for the normal state and for the disabled one, so the icon has both
    // densities.
    for (const qreal ratio : {1.0, 2.0}) {
        result.addPixmap(pixmap(symbol, size, color, ratio), QIcon::Normal);
        QColor dim = color;
        // setAlphaF replaces the alpha rather than multiplying it, so the disabled glyph is at 0.3
        // even for an already translucent colour.
        dim.setAlphaF(0.3);
        result.addPixmap(pixmap(symbol, size, dim, ratio), QIcon::Disabled);
    }
    return result;
}

// The application icon's file is not in the symbol table; it is read directly, giving a null
// pixmap when missing and no placeholder.
QPixmap applicationIcon(int size, qreal ratio) { return render(svgText(QStringLiteral("brimloft")), size, ratio); }

QIcon applicationIconSet() {
    QIcon result;
    // One pixmap per size from 16 to 256 for the icon to choose among.
    for (const int size : {16, 32, 48, 64, 128, 256}) result.addPixmap(applicationIcon(size));
    return result;
}

}  // namespace brim::views::Icons
