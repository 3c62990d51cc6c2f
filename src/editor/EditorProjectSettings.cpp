// What the panels and the preview set directly: the caption style, the lane
// layers' switches, the canvas aspect and platform guide, the cover picture,
// the caption panel's cue steppers and words stepper, and the media
// library's selection.
#include <algorithm>

#include "editor/CaptionRules.h"
#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/LaneRules.h"
#include "media/MediaItem.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Uuid;

// The library item's file path becomes a file Url; kind, length and the sound flag pass through
// unchanged.
MediaSource MediaSource::from(const media::MediaItem& item) {
    return MediaSource{models::Url::fromFilePath(item.url()), item.kind(), item.duration(), item.hasAudio()};
}

void EditorViewModel::setCaptionStyle(const models::CaptionStyle& style) {
    edit(noUndo, [&](EditorDocument& d) { d.style = style; });
}

void EditorViewModel::setTextVisible(bool visible) {
    edit(noUndo, [&](EditorDocument& d) { d.textVisible = visible; });
}

void EditorViewModel::setCaptionsVisible(bool visible) {
    edit(noUndo, [&](EditorDocument& d) { d.captionsVisible = visible; });
}

void EditorViewModel::setFiltersVisible(bool visible) {
    edit(noUndo, [&](EditorDocument& d) { d.filtersVisible = visible; });
}

void EditorViewModel::setFiltersLocked(bool locked) {
    edit(noUndo, [&](EditorDocument& d) { d.filtersLocked = locked; });
}

// Any aspect but vertical clears the platform guide, keeping the rule that setPlatform enforces: a
// guide only on a vertical canvas.
void EditorViewModel::setAspect(models::AspectRatio aspect) {
    edit("", [&](EditorDocument& d) {
        d.aspect = aspect;
        if (aspect != models::AspectRatio::vertical) d.platform = models::PlatformOverlay::none;
    });
}

void EditorViewModel::setPlatform(models::PlatformOverlay platform) {
    // Clearing the guide (none) is allowed on any canvas; the edit asks for no preview update.
    if (platform != models::PlatformOverlay::none && aspect.get() != models::AspectRatio::vertical) {
        platform::log("setting the platform guide refused: guides are shown on a vertical canvas only");
        return;
    }
    edit(noUndo, [&](EditorDocument& d) { d.platform = platform; }, PreviewUpdate::none);
}

void EditorViewModel::setThumbnail(const models::ThumbnailSpec& thumbnail) {
    edit(noUndo, [&](EditorDocument& d) { d.thumbnail = thumbnail; });
}

void EditorViewModel::setCaptionStart(const Uuid& id, double seconds) {
    if (style.get().locked || refusedNonFinite("setting a caption's start", {seconds})) return;
    // The id is checked on the live captions first, so a missing cue makes no edit; it is looked
    // up again inside the edit.
    if (!indexOf(captions.get(), id)) return;
    edit("capedit", [&](EditorDocument& d) {
        auto i = indexOf(d.captions, id);
        if (!i) return;
        const double end = std::as_const(d.captions)[*i].end;
        // The start stays at least shortestTrim before the end and never below 0. With end 5, a
        // request of 7 gives 5 minus shortestTrim and a request of -2 gives 0. An end below
        // shortestTrim leaves the start at 0.
        d.captions[*i].start = std::max(std::min(seconds, end - caption_rules::shortestTrim), 0.0);
    });
}

void EditorViewModel::setCaptionEnd(const Uuid& id, double seconds) {
    if (style.get().locked || refusedNonFinite("setting a caption's end", {seconds})) return;
    if (!indexOf(captions.get(), id)) return;
    edit("capedit", [&](EditorDocument& d) {
        auto i = indexOf(d.captions, id);
        if (!i) return;
        const double start = std::as_const(d.captions)[*i].start;
        // Only a lower bound: with start 2, a request of 1 gives 2 plus shortestTrim; no upper
        // limit is applied.
        d.captions[*i].end = std::max(seconds, start + caption_rules::shortestTrim);
    });
}

void EditorViewModel::setWordsPerGroup(int words) {
    if (captionWords.get().empty()) {
        platform::log("regrouping the captions refused: there is no transcript to group");
        return;
    }
    edit("regroup", [&](EditorDocument& d) {
        // Clamped to 1…6, so 9 becomes 6 and 0 becomes 1. The cues are then rebuilt from the
        // document's words up to mediaEnd, replacing every cue.
        d.style.wordsPerGroup = std::clamp(words, 1, 6);
        d.captions = groupedCues(d.captionWords.toVector(), d.style.wordsPerGroup, mediaEnd(d.tracks));
    });
}

void EditorViewModel::selectMedia(const Uuid& id) {
    const auto& items = mediaItems.get();
    if (std::none_of(items.begin(), items.end(), [&](const MediaItemRef& item) { return item && item->id() == id; }))
        return;
    ChangeBatch batch(objectWillChange);
    // Changing the selected id clears previewMediaID; selecting the id already selected leaves
    // both alone.
    if (selectedMediaID.get() != id) {
        if (previewMediaID.get()) previewMediaID.set(std::nullopt);
        selectedMediaID.set(id);
    }
    // The deselect monitor is installed once, at the first selection, and only when an installer
    // was given.
    if (!mediaDeselectMonitor && installMediaDeselectMonitor) mediaDeselectMonitor = installMediaDeselectMonitor();
}

std::set<models::Url> EditorViewModel::timelineSourceURLs() const {
    // A set, so clips of one file give one URL.
    std::set<models::Url> urls;
    for (const auto& row : currentRows())
        for (const auto& clip : row.clips) urls.insert(clip.sourceURL);
    return urls;
}

}  // namespace brim::editor
