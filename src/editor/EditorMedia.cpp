// The media library's operations: importing files, starting SDR copies of
// HDR and wide-gamut footage, and removing an item with its clips.
#include "editor/EditorViewModel.h"
#include "editor/RowRules.h"
#include "media/MediaItem.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace brim::editor {

namespace fs = std::filesystem;

bool EditorViewModel::inMediaLibrary(const fs::path& file) const {
    const auto& items = std::as_const(mediaItems.get());
    return std::any_of(items.begin(), items.end(),
                       [&](const MediaItemRef& item) { return item && !item->isMissing() && item->url() == file; });
}

void EditorViewModel::importURLs(const std::vector<fs::path>& files, ImportDone done) {
    if (files.empty() || !mediaJobs_) {
        if (!files.empty()) logMissing("media import", loggedNoMediaJobs_);
        if (done) done({});
        return;
    }
    importNext(std::make_shared<ImportJob>(ImportJob{files, {}, std::move(done)}), 0);
}

// One step of an import job: skips what is already in the library or being
// imported, then probes the next file and continues from its completion, so
// the files of one job are probed one after another. Other edits, imports
// and removals may run between two files. After the last file the job
// reports what the probe refused.
void EditorViewModel::importNext(std::shared_ptr<ImportJob> job, std::size_t next) {
    for (; next < job->files.size(); ++next) {
        const fs::path file = job->files[next];
        if (inMediaLibrary(file) || importsInFlight_.contains(file)) continue;
        importsInFlight_.insert(file);
        std::weak_ptr<bool> alive = alive_;
        const JobOwner owner = jobOwner();
        mediaJobs_->probe(file, [this, alive, job, next, file, owner](std::shared_ptr<media::MediaItem> item) {
            auto living = alive.lock();
            if (!living || !*living) return;
            // The job belongs to the project it was started in: once that
            // project is closed (the home screen, another project opened)
            // the job ends here, and nothing of it lands in whatever
            // project is open now, nor is reported there.
            if (owner.generation != documentGeneration_) return;
            importsInFlight_.erase(file);
            if (!stillOwns(owner)) return;
            if (!item) job->refused.push_back(file);
            if (item && !inMediaLibrary(file)) {
                edit(noUndo, [&](EditorDocument& d) {
                    // The file is back where it was missing from: it takes the
                    // missing item's place.
                    std::erase_if(d.mediaItems,
                                  [&](const MediaItemRef& m) { return m && m->isMissing() && m->url() == file; });
                    d.mediaItems.push_back(item);
                }, PreviewUpdate::none);
                if (item->needsSDRCopy()) flattenHDR(item);
            }
            importNext(job, next + 1);
        });
        return;
    }
    if (job->done) std::exchange(job->done, {})(std::move(job->refused));
}

void EditorViewModel::flattenHDR(const MediaItemRef& item) {
    if (!item || !item->needsSDRCopy()) return;
    if (!mediaJobs_) {
        logMissing("SDR copy", loggedNoMediaJobs_);
        return;
    }
    // The builders find it by its name and record.
    if (mediaJobs_->hasSDRCopy({item->url(), item->identity(), item->bytes()})) return;
    item->setFlattenProgress(0.0);
    // The job keeps the file, not the item or the editor: a removed item
    // still shows progress while an undo step holds it.
    std::weak_ptr<media::MediaItem> weakItem = item;
    std::weak_ptr<bool> alive = alive_;
    mediaJobs_->flatten(
        item->url(),
        [weakItem](double progress) {
            if (auto living = weakItem.lock()) living->setFlattenProgress(progress);
        },
        [this, alive, weakItem](bool made) {
            if (auto living = weakItem.lock()) living->setFlattenProgress(std::nullopt);
            auto editorAlive = alive.lock();
            if (!editorAlive || !*editorAlive || !made) return;
            ++stillRevision;
            scheduleRebuild();  // the preview now plays the copy
        });
}

void EditorViewModel::flattenHDRMediaIfNeeded() {
    const std::vector<MediaItemRef> items = mediaItems.get();  // flattenHDR may not change it, but be safe
    for (const auto& item : items)
        if (item && item->needsSDRCopy()) flattenHDR(item);
}

void EditorViewModel::recheckMediaFiles(MediaCheck scope) {
    if (!mediaJobs_ || onHome.get()) return;
    std::set<fs::path> used;
    if (scope == MediaCheck::timeline)
        for (const std::string& path : document().sourcePaths()) used.insert(path);
    for (const auto& item : std::as_const(mediaItems.get())) {
        // An item without an identity was never probed (missing since the
        // project opened): there is nothing to compare.
        if (!item || !item->identity()) continue;
        const fs::path file = item->url();
        if ((scope == MediaCheck::timeline && !used.contains(file)) || rechecksInFlight_.contains(file)) continue;
        const auto now = media::FileIdentity::of(file);
        if (!now) {
            // Gone, or out of reach: marked, as a file not found at opening
            // is, until the file is back.
            item->setMissing(true);
            continue;
        }
        if (*now == *item->identity()) {
            // The very file the facts are of (back after being out of reach).
            item->setMissing(false);
            continue;
        }
        if (auto failed = recheckFailed_.find(file); failed != recheckFailed_.end() && failed->second == *now) continue;
        rechecksInFlight_.insert(file);
        std::weak_ptr<media::MediaItem> weakItem = item;
        std::weak_ptr<bool> alive = alive_;
        const JobOwner owner = jobOwner();
        mediaJobs_->probe(file, [this, alive, weakItem, file, now, owner](std::shared_ptr<media::MediaItem> fresh) {
            auto living = alive.lock();
            if (!living || !*living) return;
            // Another project's document is open now: the item was that of
            // the project before, and the project open now looks at its own.
            if (owner.generation != documentGeneration_) return;
            rechecksInFlight_.erase(file);
            auto changed = weakItem.lock();
            if (!changed) return;
            if (!fresh) {
                // No longer media BrimLoft reads (written over, a folder in
                // its place): the old facts stay, marked missing.
                recheckFailed_[file] = *now;
                changed->setMissing(true);
                return;
            }
            recheckFailed_.erase(file);
            // The same bytes under a new identity (touched, its rights
            // changed, an identical copy put there) are the same file: its
            // facts, sound envelope and measurements all still hold.
            if (changed->bytes() && fresh->bytes() == changed->bytes()) {
                changed->setIdentity(fresh->identity());
                changed->setMissing(false);
                return;
            }
            changed->takeFactsOf(*fresh);  // and it is no longer missing
            mediaFileChanged(changed);
        });
    }
}

// What follows once an item has the facts of its file as it is now: the
// clips' sound envelopes and loudness measured again, the SDR copy the new
// file needs, and a rebuild when the timeline shows the file.
void EditorViewModel::mediaFileChanged(const MediaItemRef& item) {
    const models::Url url = models::Url::fromFilePath(item->url());
    objectWillChange.announce();
    waveformCache.erase(url);
    bool shown = false;
    for (const auto& row : std::as_const(tracks.get())) {
        for (const auto& clip : std::as_const(row.clips)) {
            if (clip.sourceURL != url && clip.audioURL != url) continue;
            shown = true;
            clipMeasurements.erase(clip.id);
            if (clip.hasAudio && clip.audioURL.value_or(clip.sourceURL) == url) ensureWaveform(url);
        }
    }
    if (item->needsSDRCopy()) flattenHDR(item);
    if (!shown) return;
    // The mix's fingerprint names files, not what they hold: the meter
    // measures it again.
    lastMeterFingerprint.reset();
    scheduleRebuild();
}

void EditorViewModel::removeMedia(const models::Uuid& id) {
    const auto& items = std::as_const(mediaItems.get());
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const MediaItemRef& item) { return item && item->id() == id; });
    if (found == items.end()) return;
    const models::Url source = models::Url::fromFilePath((*found)->url());
    edit("", [&](EditorDocument& d) {
        std::erase_if(d.mediaItems, [&](const MediaItemRef& item) { return item && item->id() == id; });
        // Rows that lost clips, with the earliest start they had before.
        std::vector<std::pair<std::size_t, double>> touched;
        for (std::size_t r = 0; r < d.tracks.size(); ++r) {
            const auto& clips = std::as_const(d.tracks)[r].clips;
            const bool uses = std::any_of(clips.begin(), clips.end(),
                                          [&](const models::Clip& c) { return c.sourceURL == source; });
            if (!uses) continue;
            double earliest = std::numeric_limits<double>::infinity();
            for (const auto& c : clips) earliest = std::min(earliest, c.timelineStart);
            erase_if(d.tracks[r].clips, [&](const models::Clip& c) { return c.sourceURL == source; });
            touched.emplace_back(r, earliest);
        }
        if (rippleEnabled.get())
            for (const auto& [r, from] : touched) repackContiguously(d.tracks[r], from);
        erase_if(d.tracks, [](const models::Track& row) { return row.clips.empty(); });
        hasUnsavedChanges.set(true);
    });
}

}  // namespace brim::editor
