#include "views/Icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace brim::views::Icons {

namespace {

QString fileFor(const QString& symbol) {
    static const QHash<QString, QString> names = {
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
        {"checkmark.circle.fill", "check-circle-fill"},
        {"exclamationmark.triangle.fill", "warning-fill"},
        {"plus", "plus"},
        {"folder", "folder"},
        {"film", "film-strip"},
        {"film.stack", "stack"},
        {"plus.square.on.square", "copy"},
        {"pencil", "pencil-simple"},
        {"trash", "trash"},
        {"clapper", "film-slate"},
    };
    const auto it = names.find(symbol);
    return it == names.end() ? QString() : it.value();
}

QByteArray svgText(const QString& file) {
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
    if (svg.isEmpty() || size <= 0) return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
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
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/") + relative;
    if (QFileInfo::exists(beside)) return beside;
    return QStringLiteral(BRIMLOFT_SOURCE_DIR) + QStringLiteral("/resources/") + relative;
}

QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal ratio) {
    const QString file = fileFor(symbol);
    if (file.isEmpty()) return {};
    QByteArray svg = svgText(file);
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QPixmap out = render(svg, size, ratio);
    if (!out.isNull() && color.alphaF() < 1.0) {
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

QIcon icon(const QString& symbol, const QColor& color, int size) {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        result.addPixmap(pixmap(symbol, size, color, ratio), QIcon::Normal);
        QColor dim = color;
        dim.setAlphaF(0.3);
        result.addPixmap(pixmap(symbol, size, dim, ratio), QIcon::Disabled);
    }
    return result;
}

QPixmap applicationIcon(int size, qreal ratio) { return render(svgText(QStringLiteral("brimloft")), size, ratio); }

QIcon applicationIconSet() {
    QIcon result;
    for (const int size : {16, 32, 48, 64, 128, 256}) result.addPixmap(applicationIcon(size));
    return result;
}

}  // namespace brim::views::Icons
