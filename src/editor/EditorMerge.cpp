// Extracting a video clip's sound to an audio clip of its own, and merging a
// selected audio clip back onto a selected video clip.
#include <algorithm>
#include <cmath>

#include "editor/EditorViewModel.h"
#include "editor/RowRules.h"

namespace brim::editor {

using models::Clip;
using models::TrackKind;
using models::Uuid;

namespace {

// The selected clips split in two: audio gets each clip of audio kind, video every other clip.
// Both keep the order that selectedClips() returns.
struct MergeCandidates {
    std::vector<Clip> video, audio;  // in selectedClips() order
};

MergeCandidates splitByKind(const std::vector<Clip>& selected) {
    MergeCandidates m;
    for (const auto& c : selected) (c.kind == TrackKind::audio ? m.audio : m.video).push_back(c);
    return m;
}

// True when any audio clip has the same source file as any video clip. Both callers check this
// before length, so it wins even when the lengths differ.
bool sameFile(const MergeCandidates& m) {
    return std::any_of(m.audio.begin(), m.audio.end(), [&](const Clip& a) {
        return std::any_of(m.video.begin(), m.video.end(), [&](const Clip& v) { return v.sourceURL == a.sourceURL; });
    });
}

// The durations must differ by strictly less than models::kMergedSoundShortBy, either way round.
bool sameLength(const Clip& v, const Clip& a) { return std::fabs(v.duration - a.duration) < models::kMergedSoundShortBy; }

// Removes the first clip with the id, wherever it lies.
void removeClip(models::Rows& rows, const Uuid& id) {
    if (const auto at = indexOf(rows, id))
        rows[at->row].clips.erase(rows[at->row].clips.cbegin() + static_cast<std::ptrdiff_t>(at->clip));
}
}  // namespace

// Mirrors the first checks of mergeSelected but not its speed check, so a true here can still end
// in the speed refusal there.
bool EditorViewModel::canMergeSelection() const {
    const auto m = splitByKind(selectedClips());
    if (m.video.empty() || m.audio.empty()) return false;
    if (sameFile(m)) return true;
    return std::any_of(m.audio.begin(), m.audio.end(), [&](const Clip& a) {
        return std::any_of(m.video.begin(), m.video.end(), [&](const Clip& v) { return sameLength(v, a); });
    });
}

void EditorViewModel::mergeSelected() {
    const auto m = splitByKind(selectedClips());
    if (m.video.empty() || m.audio.empty()) {
        errorMessage.set("Select a video clip and an audio clip to merge.");
        return;
    }
    if (sameFile(m)) {
        // A footage clip gets the sound of its own file back.
        edit("", [&](EditorDocument& d) {
            for (const auto& a : m.audio) {
                // Each audio clip goes to the first video clip with its file. Two audio clips of
                // one file both land on that clip, and the later one's volume stays. Audio clips
                // with no match are left where they are.
                const auto v = std::find_if(m.video.begin(), m.video.end(),
                                            [&](const Clip& c) { return c.sourceURL == a.sourceURL; });
                if (v == m.video.end()) continue;
                editClip(d.tracks, v->id, [&](Clip& c) {
                    c.hasAudio = true;
                    c.isMuted = false;
                    c.volume = a.volume;
                });
                // The audio clip goes once its sound lives on the video clip; removeEmptyRows then
                // drops any row left with no clips.
                removeClip(d.tracks, a.id);
            }
            removeEmptyRows(d.tracks);
            // Nothing is left selected, of any kind: Delete right after the
            // merge removes nothing.
            deselectAll();
        });
        return;
    }
    // A separately recorded sound of the same length.
    const Clip* audio = nullptr;
    const Clip* video = nullptr;
    for (const auto& a : m.audio) {
        const auto v = std::find_if(m.video.begin(), m.video.end(), [&](const Clip& c) { return sameLength(c, a); });
        if (v == m.video.end()) continue;
        audio = &a;
        video = &*v;
        break;
    }
    if (!audio) {
        errorMessage.set("To merge, the audio and video must be the same length.");
        return;
    }
    if (std::fabs(video->speed - 1) >= 1e-9 || std::fabs(audio->speed - 1) >= 1e-9) {
        errorMessage.set("Reset both clips to 1× speed before merging.");
        return;
    }
    // Asks for the audio file's waveform before the edit that makes that file the video clip's
    // sound.
    ensureWaveform(audio->sourceURL);
    edit("merge", [&](EditorDocument& d) {
        editClip(d.tracks, video->id, [&](Clip& c) {
            // audioURL gives the video clip a sound file other than its own; extractAudio later
            // reads it in place of sourceURL.
            c.audioURL = audio->sourceURL;
            c.hasAudio = true;
            c.isMuted = false;
            c.volume = audio->volume;
        });
        removeClip(d.tracks, audio->id);
        removeEmptyRows(d.tracks);
        selectAlone({.clips = {video->id}});
    });
}

void EditorViewModel::extractAudio(const Uuid& clipID) {
    const auto at = indexOf(currentRows(), clipID);
    if (!at) return;
    // A copy taken before the edit; the edit below reaches the clip again by the row and clip
    // index found here.
    const Clip c = currentRows()[at->row].clips[at->clip];
    if (c.kind != TrackKind::video || !c.hasAudio) return;
    const models::Url sound = c.audioURL.value_or(c.sourceURL);

    // The new clip keeps the source's timing, speed and pitch setting, so it lines up under the
    // footage; scale, offsets, rotation and fades start neutral.
    Clip n;
    n.id = Uuid::random();
    n.sourceURL = sound;
    n.kind = TrackKind::audio;
    n.name = c.name + " audio";
    n.timelineStart = c.timelineStart;
    n.sourceStart = c.sourceStart;
    n.duration = c.duration;
    n.sourceDuration = c.sourceDuration;
    n.isImage = false;
    n.isMuted = false;
    n.volume = c.volume;
    n.hasAudio = true;
    n.scale = 1;
    n.offsetX = n.offsetY = n.rotation = 0;
    n.fadeIn = n.fadeOut = 0;
    n.speed = c.speed;
    n.preservesPitch = c.preservesPitch;
    // A cached envelope is copied in now; ensureWaveform is still asked for the file.
    if (auto cached = waveformCache.find(sound); cached != waveformCache.end()) n.waveform = cached->second;
    ensureWaveform(sound);

    edit("", [&](EditorDocument& d) {
        auto& source = d.tracks[at->row].clips[at->clip];
        // The footage loses its sound and any merged file, so the sound now comes from the new
        // clip alone.
        source.hasAudio = false;
        source.isMuted = false;
        source.audioURL.reset();
        // The new bottom row, named before it is added.
        d.tracks.push_back(makeRow(TrackKind::audio, newRowName(TrackKind::audio, false, d.tracks), {n}));
        selectAlone({.clips = {n.id}});
    });
}

}  // namespace brim::editor
