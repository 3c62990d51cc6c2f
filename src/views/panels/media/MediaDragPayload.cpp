/*
 * Turns a media item's id into drag text and back. The text is the id's character form alone, and
 * reading checks the length and the character range before the id parser sees it.
 */
#include "views/panels/media/MediaDragPayload.h"

#include <QMimeData>

namespace brim::views {

QString MediaDragPayload::make(const models::Uuid& id) {
    const auto chars = id.chars();
    return QString::fromLatin1(chars.data(), static_cast<qsizetype>(chars.size()));
}

QMimeData* MediaDragPayload::makeMimeData(const models::Uuid& id) {
    auto* data = new QMimeData;
    data->setText(make(id));
    return data;
}

std::optional<models::Uuid> MediaDragPayload::parse(const QString& text) {
    // Anything but 36 Latin-1 characters is refused before it is converted.
    if (text.size() != 36) return std::nullopt;
    // Characters above 0x7f are refused here, so the Latin-1 conversion below maps each remaining
    // character to one byte unchanged.
    for (const QChar c : text)
        if (c.unicode() > 0x7f) return std::nullopt;
    const QByteArray latin = text.toLatin1();
    return models::Uuid::parse(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
}

std::optional<models::Uuid> MediaDragPayload::parse(const QMimeData* data) {
    if (!data || !data->hasText()) return std::nullopt;
    return parse(data->text());
}

}  // namespace brim::views
