#pragma once
// What a media-library row hands the timeline when it is dragged: plain text
// holding the item's id in the 36-character upper-case UUID form, and
// nothing else (no file path travels). The timeline's drop reads it back and
// looks the item up in the open project's media library.
#include <QMimeData>
#include <QString>

#include <memory>
#include <optional>

#include "models/Uuid.h"

namespace brim::views {

// The MIME type of the payload: plain text.
inline const QString& mediaDragMimeType() {
    static const QString type = QStringLiteral("text/plain");
    return type;
}

// The payload's text for an item id.
inline QString mediaDragText(const models::Uuid& id) { return QString::fromStdString(id.string()); }

// A drag's data carrying `id`.
inline std::unique_ptr<QMimeData> makeMediaDragPayload(const models::Uuid& id) {
    auto data = std::make_unique<QMimeData>();
    data->setText(mediaDragText(id));
    return data;
}

// The id a drag carries: its plain text read as a UUID, surrounding blanks
// ignored; nothing for text that is not one.
inline std::optional<models::Uuid> parseMediaDragText(const QString& text) {
    return models::Uuid::parse(text.trimmed().toStdString());
}
inline std::optional<models::Uuid> parseMediaDragPayload(const QMimeData* data) {
    if (!data || !data->hasText()) return std::nullopt;
    return parseMediaDragText(data->text());
}

}  // namespace brim::views
