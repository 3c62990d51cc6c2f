#pragma once
// The media library panel's rules as plain functions, tested without a
// window: the display orders, the rows' texts and looks, the click
// sequencer of a row, which presses end the media selection, the preview
// popover's box sizes and scrubber range, the one-clip document the popover
// plays, and the message for files an import could not use.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/Date.h"
#include "models/Document.h"
#include "models/MediaKind.h"

namespace brim::media {
class MediaItem;
struct PixelSize;
}  // namespace brim::media

namespace brim::views::media_panel {

using MediaItemRef = std::shared_ptr<media::MediaItem>;

// ---- Display order

enum class MediaSort { oldest, newest, name };
inline constexpr std::array<MediaSort, 3> allMediaSorts{MediaSort::oldest, MediaSort::newest, MediaSort::name};
// "Oldest first", "Newest first", "Name": the menu's labels and the identity.
std::string_view rawValue(MediaSort sort);
// Exactly one of the three labels (letter case and spacing included).
std::optional<MediaSort> mediaSortFromRaw(std::string_view raw);

// The file name without its extension: what a row shows and "Name" sorts by.
QString mediaName(const std::filesystem::path& url);

// The date an item sorts by (its file's creation date, the distant past
// when it cannot be read).
using DateReader = std::function<models::Date(const media::MediaItem&)>;
DateReader fileDates();

// A sorted copy of `items` (the library is never reordered). Stable: items
// that compare equal keep their library order. The date orders read each
// item's date once, before sorting: a file whose date changes while the
// list is sorted cannot break the order's consistency. "Name" compares the
// names case-insensitively by the locale's rules, digits as characters.
std::vector<MediaItemRef> sortedItems(const std::vector<MediaItemRef>& items, MediaSort sort,
                                      const DateReader& dateOf = fileDates());

// ---- Rows

// An image's pixel size ("4032×3024", fractions dropped), else the length as
// a timecode.
QString infoText(models::MediaKind kind, double duration, double pixelWidth, double pixelHeight);
// "HDR", or "HDR 42%" while an SDR copy is being made (fraction dropped).
QString hdrBadgeText(std::optional<double> flattenProgress);
QString hdrToolTip(std::optional<double> flattenProgress);

inline constexpr const char* rowToolTip =
    "Click to select · Space to preview · double-click / + to add · drag to the timeline";

// A row whose file is missing (not found when the project was opened, or
// gone or unreadable since): its info line, and its tooltip naming where the
// file was and the way out.
inline constexpr const char* missingInfo = "Missing";
QString missingToolTip(const std::filesystem::path& url, bool sinceOpening = true);

// The row's background: accent fill and outline opacities and the outline
// width. Selected wins over on-the-timeline.
struct RowLook {
    double fillAlpha = 0;
    double strokeAlpha = 0;
    double strokeWidth = 1;
    bool operator==(const RowLook&) const = default;
};
RowLook rowLook(bool selected, bool onTimeline);

// A row's clicks: the first selects; a click less than 0.3 s after the
// row's previous click adds the item (and does not select). Belongs to one
// row, so clicks on two rows never combine.
class ClickSequencer {
public:
    enum class Action { select, add };
    static constexpr double interval = 0.3;
    Action click(double now);

private:
    double last_ = -std::numeric_limits<double>::infinity();
};

// ---- The media selection's click-outside rule

// A mouse press as the application sees it: its window (null: none) and its
// position in that window.
struct Press {
    const void* window = nullptr;
    QPointF position;
};
// The rows as they show: their window and the visible part of the rows in
// window coordinates (rows scrolled out of view do not count).
struct RowsArea {
    const void* window = nullptr;
    QRectF visible;
};
// True when the press ends the media selection: it lands in the rows'
// window, outside the visible rows. Nothing ends it before the rows exist,
// and presses in other windows (the preview popover, dialogs) never do.
bool pressEndsSelection(const std::optional<RowsArea>& rows, const Press& press);

// ---- The preview popover

// The picture box: video 240 × 400 whatever its shape, audio 300 × 120, an
// image 260 wide and as high as its shape asks within 140 … 420.
QSizeF previewBoxSize(models::MediaKind kind, double pixelWidth, double pixelHeight);
inline constexpr double popoverInset = 10;
// The scrubber's upper end: the largest of the loaded length, the item's own
// and 0.1 s.
double scrubberUpper(double loadedDuration, double itemDuration);

// The project shape closest to the picture's (by the ratio's logarithm).
models::AspectRatio nearestAspect(double pixelWidth, double pixelHeight);
// The clip scale that turns the composition's fill into a fit of the whole
// picture inside the canvas (1 when the size is unknown).
double fitWholeScale(double pixelWidth, double pixelHeight, models::AspectRatio aspect);
// A document playing `item` alone from its start: one row, one clip of its
// whole length, the canvas nearest its shape, the picture fitted whole.
models::Document previewDocument(const media::MediaItem& item);

// ---- Import

// One sentence for the files an import refused; nothing when it refused none.
// "Could not import “a.txt”: the file is damaged or is not a video, audio or
// image file BrimLoft reads." With more: "Could not import “a.txt” and 2
// other files: the files are damaged or are not video, audio or image files
// BrimLoft reads." Files that are not there (`notFound`) have a sentence of
// their own, before it: "Could not import “x.mp4”: the file cannot be
// found." ("… and 1 other file: the files cannot be found.").
std::optional<std::string> importErrorMessage(const std::vector<std::filesystem::path>& refused,
                                              const std::vector<std::filesystem::path>& notFound = {});

}  // namespace brim::views::media_panel
