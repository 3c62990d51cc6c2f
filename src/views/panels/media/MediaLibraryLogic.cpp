/*
 * Holds the media panel's rules as plain functions: sorting a copy of the library, the texts and
 * looks of rows, a per-row click timer, the click-outside test, the preview popover's sizes and
 * the one-clip document it plays, and the import error sentence. The geometry helpers work in the
 * canvas sizes of the three project shapes. They fall back to fixed values for zero, negative or
 * non-finite sizes.
 */
#include "views/panels/media/MediaLibraryLogic.h"

#include <QCollator>

#include <algorithm>
#include <cmath>

#include "media/MediaItem.h"
#include "views/widgets/Timecode.h"

namespace brim::views::media_panel {

using models::MediaKind;

std::string_view rawValue(MediaSort sort) {
    switch (sort) {
    case MediaSort::oldest: return "Oldest first";
    case MediaSort::newest: return "Newest first";
    case MediaSort::name: return "Name";
    }
    // This line is reached only for a value outside the three enumerators, which falls back to the
    // first label.
    return "Oldest first";
}

std::optional<MediaSort> mediaSortFromRaw(std::string_view raw) {
    for (MediaSort sort : allMediaSorts)
        if (rawValue(sort) == raw) return sort;
    return std::nullopt;
}

QString mediaName(const std::filesystem::path& url) { return QString::fromStdString(url.stem().string()); }

QString missingToolTip(const std::filesystem::path& url, bool sinceOpening) {
    return QString::fromUtf8(sinceOpening ? "This file was not found at %1 when the project was opened. Right-click "
                                            "to remove it from the project."
                                          : "This file is no longer at %1, or can no longer be read. Right-click to "
                                            "remove it from the project.")
        .arg(QString::fromStdString(url.string()));
}

DateReader fileDates() {
    return [](const media::MediaItem& item) { return item.fileDate(); };
}

std::vector<MediaItemRef> sortedItems(const std::vector<MediaItemRef>& items, MediaSort sort, const DateReader& dateOf) {
    std::vector<MediaItemRef> out;
    out.reserve(items.size());
    // Null entries are dropped, so the result can be shorter than `items`.
    for (const auto& item : items)
        if (item) out.push_back(item);
    if (sort == MediaSort::name) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(false);
        std::vector<std::pair<QString, MediaItemRef>> keyed;
        keyed.reserve(out.size());
        // Names are computed once per item. The items are moved into the pairs and moved back into
        // `out` after sorting, which overwrites the moved-from slots.
        for (auto& item : out) keyed.emplace_back(mediaName(item->url()), std::move(item));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = std::move(keyed[i].second);
        return out;
    }
    // Each date read once: the file system is not asked again in the middle
    // of the sort, so every comparison sees the same keys.
    std::vector<std::pair<models::Date, MediaItemRef>> keyed;
    keyed.reserve(out.size());
    for (auto& item : out) keyed.emplace_back(dateOf(*item), std::move(item));
    if (sort == MediaSort::oldest)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = std::move(keyed[i].second);
    return out;
}

// ---- Rows

namespace {
// This truncates toward zero. NaN and infinities give 0, so a broken size or progress still prints
// a number.
long long whole(double v) { return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0; }
}  // namespace

QString infoText(MediaKind kind, double duration, double pixelWidth, double pixelHeight) {
    if (kind == MediaKind::image)
        return QString::number(whole(pixelWidth)) + QChar(0x00D7) + QString::number(whole(pixelHeight));
    return timecode(duration);
}

QString hdrBadgeText(std::optional<double> flattenProgress) {
    if (!flattenProgress) return QStringLiteral("HDR");
    // Example: 0.427 gives 42.7 and the badge "HDR 42%", while 1.5 is clamped to "HDR 100%".
    const double percent = std::clamp(*flattenProgress, 0.0, 1.0) * 100;
    return QStringLiteral("HDR %1%").arg(whole(percent));
}

QString hdrToolTip(std::optional<double> flattenProgress) {
    if (!flattenProgress)
        return QString::fromUtf8("HDR footage — flattened to an SDR (Rec. 709) copy, which is what the timeline edits.");
    return QString::fromUtf8("Flattening this HDR clip to SDR — it is usable now; the copy swaps in when it's done.");
}

RowLook rowLook(bool selected, bool onTimeline) {
    // Selected is checked first, so a selected row that is also on the timeline gets the selected
    // look.
    if (selected) return {0.20, 1.0, 1.5};
    if (onTimeline) return {0.10, 0.40, 1.0};
    return {0.0, 0.0, 1.0};
}

ClickSequencer::Action ClickSequencer::click(double now) {
    // last_ starts at minus infinity, so the first click always selects. last_ is updated on every
    // click, so each click is measured from the one before it. Example: clicks at 1.0, 1.2 and
    // 1.35 s give select, add, add.
    const Action action = now - last_ < interval ? Action::add : Action::select;
    last_ = now;
    return action;
}

bool pressEndsSelection(const std::optional<RowsArea>& rows, const Press& press) {
    // Windows are compared by pointer identity. A missing rows area, or a press with no window,
    // never ends the selection.
    if (!rows || !rows->window || !press.window || press.window != rows->window) return false;
    return !rows->visible.contains(press.position);
}

// ---- The preview popover

QSizeF previewBoxSize(MediaKind kind, double w, double h) {
    switch (kind) {
    case MediaKind::video: return {240, 400};
    case MediaKind::audio: return {300, 120};
    case MediaKind::image: break;
    }
    constexpr double width = 260;
    // A zero, negative or NaN height gives a 3:4 box of 260 × about 347.
    if (!(h > 0)) return {width, width * 4 / 3};
    const double ratio = w / h;
    // Ratios below 0.2, and NaN or infinite ratios, get the tallest box at once.
    if (!(ratio >= 0.2) || !std::isfinite(ratio)) return {width, 420};
    // Example: 4000 × 3000 gives ratio 1.33 and height 195. 1000 × 3000 asks for 780 and is
    // clamped to 420.
    return {width, std::clamp(width / ratio, 140.0, 420.0)};
}

double scrubberUpper(double loadedDuration, double itemDuration) {
    // Non-finite lengths are ignored, so the upper end is always at least 0.1, even when both
    // lengths are NaN.
    double upper = 0.1;
    if (std::isfinite(loadedDuration)) upper = std::max(upper, loadedDuration);
    if (std::isfinite(itemDuration)) upper = std::max(upper, itemDuration);
    return upper;
}

namespace {
QSizeF canvasOf(models::AspectRatio aspect) {
    switch (aspect) {
    case models::AspectRatio::vertical: return {1080, 1920};
    case models::AspectRatio::landscape: return {1920, 1080};
    case models::AspectRatio::square: return {1080, 1080};
    }
    return {1080, 1920};
}
}  // namespace

models::AspectRatio nearestAspect(double w, double h) {
    // Unknown or degenerate sizes fall back to vertical.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w / h)) return models::AspectRatio::vertical;
    // Comparing logarithms makes 2:1 and 1:2 equally far from square. Example: 1000 × 1200 has
    // shape −0.18. Square (0) is 0.18 away and vertical (ln 0.5625 ≈ −0.58) is 0.39 away, so
    // square wins.
    const double shape = std::log(w / h);
    models::AspectRatio best = models::AspectRatio::vertical;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (auto aspect : models::allAspectRatios) {
        const QSizeF c = canvasOf(aspect);
        const double distance = std::abs(std::log(c.width() / c.height()) - shape);
        // Strict less-than keeps the earlier shape in allAspectRatios when two shapes are equally
        // close.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = aspect;
        }
    }
    return best;
}

double fitWholeScale(double w, double h, models::AspectRatio aspect) {
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return 1;
    const QSizeF c = canvasOf(aspect);
    const double sx = c.width() / w;
    const double sy = c.height() / h;
    // min(sx, sy) fits the whole picture and max(sx, sy) fills the canvas, so their ratio is the
    // factor between the two. Example: 1920 × 1080 in the 1080 × 1920 canvas gives sx 0.5625, sy
    // 1.78 and a scale of about 0.32.
    return std::min(sx, sy) / std::max(sx, sy);
}

models::Document previewDocument(const media::MediaItem& item) {
    models::Document document;
    const auto size = item.naturalSize();
    document.aspect = nearestAspect(size.width, size.height);
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath(item.url());
    // Only audio items make an audio row; images and video both go on a video row.
    clip.kind = item.kind() == MediaKind::audio ? models::TrackKind::audio : models::TrackKind::video;
    clip.name = mediaName(item.url()).toStdString();
    clip.duration = item.duration();
    clip.sourceDuration = item.duration();
    clip.hasAudio = item.kind() == MediaKind::audio || item.hasAudio();
    // Images and audio keep the clip's default scale.
    if (item.kind() == MediaKind::video) clip.scale = fitWholeScale(size.width, size.height, document.aspect);
    models::Track row;
    row.kind = clip.kind;
    row.name = "Preview";
    row.clips.push_back(std::move(clip));
    document.tracks.push_back(std::move(row));
    return document;
}

// ---- Import

namespace {

// "Could not import “a.txt”", with " and 2 other files" for more.
std::string couldNotImport(const std::vector<std::filesystem::path>& files) {
    // Precondition: `files` is not empty, which both callers in importErrorMessage check before
    // calling.
    std::string message = "Could not import \u201C" + files.front().filename().string() + "\u201D";
    const std::size_t others = files.size() - 1;
    if (others == 1) message += " and 1 other file";
    if (others > 1) message += " and " + std::to_string(others) + " other files";
    return message;
}

}  // namespace

std::optional<std::string> importErrorMessage(const std::vector<std::filesystem::path>& refused,
                                              const std::vector<std::filesystem::path>& notFound) {
    std::string message;
    if (!notFound.empty())
        message = couldNotImport(notFound) +
                  (notFound.size() == 1 ? ": the file cannot be found." : ": the files cannot be found.");
    if (!refused.empty()) {
        // Both sentences go in one message, the not-found one first, separated by a space.
        if (!message.empty()) message += ' ';
        // A damaged file carries a name BrimLoft takes (a cut-off "clip.mp4"):
        // saying only which kinds of file it reads would leave the user puzzled.
        message += couldNotImport(refused) +
                   (refused.size() == 1 ? ": the file is damaged or is not a video, audio or image file BrimLoft reads."
                                        : ": the files are damaged or are not video, audio or image files BrimLoft "
                                          "reads.");
    }
    if (message.empty()) return std::nullopt;
    return message;
}

}  // namespace brim::views::media_panel
