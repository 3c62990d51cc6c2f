#include "editor/EditorViewModel.h"
#include "editor/MediaJobs.h"
#include "editor/WaveformJobs.h"
#include "media/MediaItem.h"

#include <algorithm>
#include <cmath>

#include "platform/Log.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtSettings.h"

namespace brim::editor {

using models::Url;
using models::Uuid;

EditorViewModel::EditorViewModel(EditorEnvironment environment)
    : scheduler_(environment.scheduler),
      settings_(environment.settings),
      rebuildTask_(scheduler_, rebuildDelay),
      meterRefreshTask_(scheduler_, meterDelay),
      retimeDebounce_(scheduler_, retimeCheckDelay),
      autosaveDebounce_(scheduler_, autosaveDelay) {
    // Values from the settings. Nobody observes yet, and the observers of
    // these two properties are installed afterwards: construction neither
    // closes gaps nor rewrites the default caption style.
    rippleEnabled.set(settings_.boolean(platform::settings_keys::rippleEnabled).value_or(false));
    style.set(models::CaptionStyle::savedDefault(settings_));
    std::vector<Url> recent;
    if (auto paths = settings_.stringList(platform::settings_keys::recentProjects)) {
        for (const auto& entry : *paths) recent.push_back(recentFromSettingEntry(entry));
    }
    recentProjects.set(std::move(recent));

    installObservers();
}

EditorViewModel::~EditorViewModel() {
    *alive_ = false;
    transcriptionJob_.cancel();
    timeObserver_.cancel();
    saveRetry_.cancel();
}

EditorViewModel& EditorViewModel::shared() {
    static auto* instance = [] {
        auto* editor =
            new EditorViewModel(EditorEnvironment{platform::QtScheduler::shared(), platform::QtSettings::user()});
        // The application's waveform jobs, which it drains at quit.
        editor->installWaveformSource(&WaveformJobs::shared());
        // Its media probes and SDR copies, drained at quit too.
        editor->installMediaJobs(&MediaJobs::shared());
        return editor;
    }();
    return *instance;
}

void EditorViewModel::installObservers() {
    style.setObserver([this](const models::CaptionStyle&) { models::CaptionStyle::saveAsDefault(style.get(), settings_); });
    rippleEnabled.setObserver([this](const bool& previous) { rippleDidChange(previous); });
    // Autosave: 0.6 s after the last announced change of any published
    // property. The playhead and unpublished members do not announce.
    autosaveCancellable_ = objectWillChange.connect([this] { autosaveDebounce_.trigger([this] { autosaveNow(); }); });
}

void EditorViewModel::logMissing(const char* what, bool& logged) {
    if (logged) return;
    logged = true;
    platform::log(std::string(what) + " skipped: not available in this build");
}

// ---- Computed members

bool EditorViewModel::hasContent() const { return document().hasContent(); }

std::map<Uuid, float> EditorViewModel::loudnessGains() const { return document().loudnessGains(); }

void EditorViewModel::goHome() {
    flushSaveNow();
    discardIfEmpty();
    clearMediaSelection();
    pause();
    if (player_) player_->removeCurrentItem();
    onHome.set(true);
    // The project is closed: its levelling no longer lands (stillOwns).
    stopLevellingNotOwned();
}

// ---- Media

void EditorViewModel::ensureWaveform(const Url& url) {
    if (waveformCache.contains(url) || waveformsInFlight.contains(url)) return;
    if (!waveforms_) {
        logMissing("waveform extraction", loggedNoWaveforms_);
        return;
    }
    waveformsInFlight.insert(url);
    std::weak_ptr<bool> alive = alive_;
    waveforms_->extract(url, [this, alive, url](std::vector<float> peaks) {
        auto living = alive.lock();
        if (!living || !*living) return;
        waveformsInFlight.erase(url);
        if (peaks.empty()) return;
        objectWillChange.announce();
        waveformCache[url] = std::make_shared<const std::vector<float>>(std::move(peaks));
    });
}

// ---- Playback

void EditorViewModel::installPlayer(PreviewPlayer* player) {
    player_ = player;
    timeObserver_.cancel();
    if (player_) observePlayer();
}

// The periodic player observer: every 0.1 s, stop at the end of the
// timeline and keep isPlaying in step with the player. It never writes the
// playhead.
void EditorViewModel::observePlayer() {
    timeObserver_ = scheduler_.after(playerObserverInterval, [this] {
        if (!player_) return;
        const double rate = player_->rate();
        if (rate != 0 && player_->currentTime() >= duration.get() - 0.01) {
            player_->pause();
            isPlaying.set(false);
        } else if (isPlaying.get() != (rate != 0)) {
            isPlaying.set(rate != 0);
        }
        observePlayer();
    });
}

void EditorViewModel::playerItemDidPlayToEnd() {
    if (player_) player_->pause();
    isPlaying.set(false);
}

void EditorViewModel::scheduleRebuild() {
    ++stillRevision;
    retimeDebounce_.trigger([this] {
        if (playback_)
            playback_->checkRetimeProxies(document());
        else
            logMissing("retime proxy check", loggedNoRetime_);
    });
    rebuildTask_.trigger([this] {
        // The files the rebuild reads: library items of files changed on
        // disk take their new facts too.
        recheckMediaFiles(MediaCheck::timeline);
        if (playback_)
            playback_->rebuildPreview(document());
        else
            logMissing("preview rebuild", loggedNoRebuild_);
    });
    scheduleLoudnessUpdate();
}

void EditorViewModel::scheduleLoudnessUpdate() {
    meterRefreshTask_.trigger([this] { refreshLoudnessMeter(); });
}

void EditorViewModel::seek(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double t = std::max(std::min(seconds, duration.get()), 0.0);
    clock.time.set(t);
    // Sought later, the scrub target would put its own picture under this
    // playhead.
    pendingSeek.reset();
    if (!player_ || !player_->hasCurrentItem()) return;
    issueSeek(t, false);
}

void EditorViewModel::scrub(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double t = std::max(std::min(seconds, duration.get()), 0.0);
    clock.time.set(t);
    if (seekBusy) {
        pendingSeek = t;
        return;
    }
    if (!player_ || !player_->hasCurrentItem()) return;
    issueSeek(t, true);
}

// The completion of every seek: the latest scrub target waiting for it is
// sought next, with tolerance. The playhead keeps what seek or scrub wrote.
void EditorViewModel::issueSeek(double seconds, bool tolerant) {
    seekBusy = true;
    std::weak_ptr<bool> alive = alive_;
    auto completion = [this, alive] {
        auto living = alive.lock();
        if (!living || !*living) return;
        seekBusy = false;
        if (!pendingSeek) return;
        const double target = *pendingSeek;
        pendingSeek.reset();
        if (player_ && player_->hasCurrentItem()) issueSeek(target, true);
    };
    if (tolerant)
        player_->seekTolerant(seconds, scrubTolerance, std::move(completion));
    else
        player_->seek(seconds, std::move(completion));
}

void EditorViewModel::pause() {
    if (player_) {
        const bool played = player_->rate() != 0;
        player_->pause();
        // While it played, the playhead followed the player only at each
        // display tick; paused, it is where the player stopped, the time
        // whose frame the player shows.
        const double t = player_->currentTime();
        if (played && std::isfinite(t)) clock.time.set(std::clamp(t, 0.0, std::max(duration.get(), 0.0)));
    }
    isPlaying.set(false);
}

void EditorViewModel::togglePlay() {
    if (isPlaying.get())
        pause();
    else
        play();
}

void EditorViewModel::play() {
    if (!(duration.get() > 0)) return;
    if (clock.time.get() >= duration.get() - 0.02) seek(0);
    if (!player_) {
        logMissing("playback", loggedNoPlayer_);
        return;
    }
    player_->play();
    isPlaying.set(true);
}

void EditorViewModel::stepFrame(int n) {
    if (isPlaying.get()) pause();
    seek(clock.time.get() + n * frameStep);
}

// ---- Media-library selection

void EditorViewModel::clearMediaSelection() {
    selectedMediaID.set(std::nullopt);
    previewMediaID.set(std::nullopt);
    if (auto remove = std::exchange(mediaDeselectMonitor, {})) remove();
}

void EditorViewModel::toggleMediaPreview() {
    if (!selectedMediaID.get()) return;
    // A missing file has nothing to preview.
    for (const auto& item : mediaItems.get())
        if (item && item->id() == *selectedMediaID.get() && item->isMissing()) return;
    if (previewMediaID.get() == selectedMediaID.get()) {
        clearMediaSelection();
        return;
    }
    pause();
    previewMediaID.set(selectedMediaID.get());
}

// ---- Keys

KeyContext EditorViewModel::keyContext(bool textInputFocused, bool listFocused) const {
    KeyContext context;
    context.onHome = onHome.get();
    context.modalPresented = isModalPresented;
    context.textInputFocused = textInputFocused;
    context.listFocused = listFocused;
    context.duration = duration.get();
    context.mediaItemSelected = selectedMediaID.get().has_value();
    context.timelineItemSelected = selectedKeyframeID.get() || selectedItemCount() > 0 || selectedClipID.get();
    return context;
}

bool EditorViewModel::handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool textInputFocused,
                                    bool listFocused) {
    return performKeyAction(keyAction(key, modifiers, keyContext(textInputFocused, listFocused)));
}

bool EditorViewModel::performKeyAction(KeyAction action) {
    switch (action) {
    case KeyAction::passOn:
        return false;
    case KeyAction::swallow:
        return true;
    case KeyAction::undo:
        undo();
        return true;
    case KeyAction::redo:
        redo();
        return true;
    case KeyAction::undoLibraryRename:
        undoLibraryRename();
        return true;
    case KeyAction::hideApplication:
        if (hideApplication_)
            hideApplication_();
        else
            logMissing("hiding the application", loggedNoHider_);
        return true;
    case KeyAction::togglePlay:
        togglePlay();
        return true;
    case KeyAction::toggleMediaPreview:
        toggleMediaPreview();
        return true;
    case KeyAction::deleteSelection:
        return deleteSelection();
    case KeyAction::stepBack:
        stepFrame(-1);
        return true;
    case KeyAction::stepForward:
        stepFrame(1);
        return true;
    case KeyAction::showFullscreenPreview:
        isPreviewFullscreen.set(true);
        return true;
    }
    return false;
}

}  // namespace brim::editor
