#pragma once
// What a media-library row carries when it is dragged out, and how the
// timeline reads it back: plain text holding the item's id in its
// 36-character form, nothing else (no file, no kind, no length; the
// receiver looks the item up in the open project's library). Reading
// accepts either letter case; braces, surrounding spaces or anything else
// are not an id.
#include <QString>
#include <optional>

#include "models/Uuid.h"

class QMimeData;

namespace brim::views {

struct MediaDragPayload {
    // The one format on the clipboard of a drag.
    static constexpr const char* mimeType = "text/plain";

    // The text of the payload: the id's upper-case 36-character form.
    static QString make(const models::Uuid& id);
    // A new drag payload for `id` (the caller hands it to a QDrag).
    static QMimeData* makeMimeData(const models::Uuid& id);

    // The id a text names, or nothing.
    static std::optional<models::Uuid> parse(const QString& text);
    // The id carried by a drag's data: nothing without plain text or for
    // text that is not exactly an id.
    static std::optional<models::Uuid> parse(const QMimeData* data);
};

}  // namespace brim::views
