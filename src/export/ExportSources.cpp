#include "export/ExportSources.h"

#include "composition/CompositionBuilder.h"
#include "media/AudioDecoder.h"
#include "media/DamagedMedia.h"
#include "media/FileEnds.h"
#include "media/ImageMedia.h"
#include "media/VideoDecoder.h"
#include "platform/JobRunner.h"
#include "platform/Log.h"
#include "platform/ReadFile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <unistd.h>

namespace brim::exporting {

namespace fs = std::filesystem;

namespace {

// Times closer than this are the same time: stretches are sums of document
// values, so this only absorbs their rounding.
constexpr double kEpsilon = 1e-6;

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// A time of the file as a key: rounded to the microsecond, so a point two
// clips reach by different sums is read once.
double pointKey(double seconds) { return std::round(seconds / kEpsilon) * kEpsilon; }

// The sentence of a problem, with the file named as `name` gives it.
std::string describe(const SourceProblem& p, const std::function<std::string(const fs::path&)>& name) {
    using Kind = SourceProblem::Kind;
    const std::string file = name(p.file);
    switch (p.kind) {
    case Kind::missing: break;
    case Kind::unreadable: return file + " cannot be read: the file is incomplete or damaged";
    case Kind::noPicture: return file + " has no picture";
    case Kind::noSound: return file + " has no sound";
    case Kind::endsEarly:
        return file + " ends at " + media::clockTime(p.at) + ", but its clip uses it to " + media::clockTime(p.usedTo);
    case Kind::unreadableAt: return file + " cannot be read at " + media::clockTime(p.at);
    }
    return file + " is missing or cannot be read";
}

// Why a file the movie reads gives nothing: not there for the reading
// (gone, a folder in its place, no permission to read it), or there and
// readable but not as media.
SourceProblem::Kind lossOf(const fs::path& file) {
    if (!platform::isRegularFile(file) || ::access(file.c_str(), R_OK) != 0) return SourceProblem::Kind::missing;
    return SourceProblem::Kind::unreadable;
}

// Where a track starts and ends, in seconds of the file, from the judgement
// of the file the import and the composition take (a track it does not
// cover, as the file states it). A track a cut took part of ends where the
// file says it does: read there, it is found cut. Where the file plays on
// well past such a cut (the other track goes on), the cut is the span's:
// the movie plays on past it and names it.
struct TrackSpan {
    double start = 0;
    std::optional<double> end;
    std::optional<double> cutAt;
};
TrackSpan spanOf(const media::InputFile& file, int streamIndex) {
    const media::FileEnds ends = media::fileEnds(file);
    const media::TrackEnd* judged = ends.track(streamIndex);
    const media::TrackEnd track = judged ? *judged : media::statedEnd(file, streamIndex);
    TrackSpan span;
    span.start = finiteOr(track.start, 0);
    const double end = track.cutAt ? media::statedEnd(file, streamIndex).end : track.end;
    if (std::isfinite(end)) span.end = end;
    if (track.cutAt && *track.cutAt + media::kEndsTogether < ends.length) span.cutAt = track.cutAt;
    return span;
}

class PictureReader final : public SourceTrackReader {
public:
    explicit PictureReader(const media::FileVersion& file)
        : decoder_(file), span_(spanOf(decoder_.file(), decoder_.track().streamIndex)) {
        decoder_.setInterrupt([stop = platform::currentJobStop()] { return stop.stop_requested(); });
    }
    double start() const override { return span_.start; }
    std::optional<double> end() const override { return span_.end; }
    std::optional<double> cutAt() const override { return span_.cutAt; }
    double frameLength() const override {
        return decoder_.track().frameRate > 0 ? 1.0 / decoder_.track().frameRate : 0.0;
    }
    SourceRead at(double seconds) override {
        // The frame on screen then. Past a cut the seek gives the last frame
        // before it, which is not the one asked for.
        std::optional<media::DecodedFrame> frame;
        try {
            frame = decoder_.seekExact(seconds);
        } catch (const media::MediaError&) {
            return {};  // out of memory: nothing is known of the file
        }
        const auto cut = decoder_.cutOffAt();
        if (!frame || (cut && *cut <= seconds + kEpsilon)) return {false, cut};
        return {true, std::nullopt};
    }

private:
    media::VideoDecoder decoder_;
    TrackSpan span_;
};

class SoundReader final : public SourceTrackReader {
public:
    explicit SoundReader(const media::FileVersion& file)
        : decoder_(file, media::AudioOutput::NativeInt16),
          span_(spanOf(decoder_.file(), decoder_.track().streamIndex)) {}
    double start() const override { return span_.start; }
    std::optional<double> end() const override { return span_.end; }
    std::optional<double> cutAt() const override { return span_.cutAt; }
    double frameLength() const override { return 0; }
    SourceRead at(double seconds) override {
        try {
            return read(seconds);
        } catch (const media::MediaError&) {
            return {};  // not repositioned, or not converted: nothing there
        }
    }

private:
    SourceRead read(double seconds) {
        // A seek lands at or shortly before the time. Where the data are cut
        // off before it nothing decodes from there (and the decoder cannot
        // tell where they end), so reading on from further back finds that.
        double from = seconds;
        for (double back = 0.5;; back *= 2) {
            decoder_.seek(from);
            bool any = false;
            media::AudioChunk chunk;
            while (decoder_.next(chunk)) {
                any = true;
                if (chunk.start + chunk.duration() > seconds + kEpsilon) return {true, std::nullopt};
            }
            if (any) {
                if (const auto cut = decoder_.cutOffAt()) return {false, cut};
                // The sound ended before the time, as near its stated end as
                // the decoder counts as whole (durations are rounded).
                return {true, std::nullopt};
            }
            // The file holds none of the track's sound from there, read
            // cleanly to its end (a sound track that holds nothing, as a
            // recorder whose microphone gave nothing leaves one): silence,
            // as past any sound's end.
            if (decoder_.heldNothing()) return {true, std::nullopt};
            // Nothing decodes from its start: where its data are cut off
            // there, the decoder says so.
            if (from <= span_.start) return {false, decoder_.cutOffAt()};
            from = std::max(span_.start, seconds - back);
        }
    }

    media::AudioDecoder decoder_;
    TrackSpan span_;
};

}  // namespace

std::string SourceProblem::sentence() const { return describe(*this, quotedName) + "."; }

std::unique_ptr<SourceTrackReader> MediaSourceReads::open(const media::FileVersion& file, SourceTrack track) {
    try {
        if (track == SourceTrack::picture) return std::make_unique<PictureReader>(file);
        return std::make_unique<SoundReader>(file);
    } catch (const media::MediaError&) {
        return nullptr;
    }
}

bool MediaSourceReads::pictureDecodes(const media::FileVersion& image) {
    // As the compositor decodes a picture it shows, and only that very file.
    if (!image.isCurrent()) return false;
    const auto decoded = media::ImageMedia::orientedCGImage(image.path, 3840);
    return decoded && !decoded->isNull() && image.isCurrent();
}

// What the movie reads of one file.
struct SourceCheck::FileNeeds {
    // A stretch of the file one clip reads, [from, to] in seconds of the
    // file, and a frame of the movie in that time.
    struct Use {
        double from = 0, to = 0, tolerance = 0;
        // A separate sound merged onto the clip: the clip is silent past the
        // sound's end, as it plays in the preview, so the sound need not
        // reach the stretch's end (the finished export says where it ends).
        bool mayEndEarly = false;
    };
    fs::path file;
    // The source an SDR copy stands in for: the copy holds its pictures to
    // their end, so it is asked for what the source holds, and named by it
    // (the user never made the copy).
    std::optional<fs::path> standsFor;
    bool unshowable = false;  // an image with nothing to show for it
    bool asItself = false;    // an image shown as itself: it must decode
    // The tracks it must have: a picture for footage and images shown (a
    // sound clip on a video row shows nothing of its own), a sound for
    // clips heard.
    bool picture = false, sound = false;
    std::vector<Use> pictureUses, soundUses;

    // The furthest the clips play the file; a merged sound plays at most to
    // `soundEnd`, where its sound ends.
    double usedTo(std::optional<double> soundEnd = std::nullopt) const {
        double to = 0;
        for (const auto* uses : {&pictureUses, &soundUses})
            for (const Use& u : *uses) to = std::max(to, u.mayEndEarly && soundEnd ? std::min(u.to, *soundEnd) : u.to);
        return to;
    }
};

SourceCheck::SourceCheck(composition::AssetProvider& assets)
    : assets_(assets), ownReads_(std::make_unique<MediaSourceReads>()), reads_(*ownReads_) {}

SourceCheck::SourceCheck(composition::AssetProvider& assets, SourceReads& reads) : assets_(assets), reads_(reads) {}

SourceCheck::~SourceCheck() = default;

std::vector<SourceProblem> SourceCheck::problems(const ExportRequest& request) {
    std::vector<FileNeeds> needs;  // in the order the files are first met
    std::map<fs::path, std::size_t> index;
    const auto needsOf = [&](const fs::path& file) -> FileNeeds& {
        const auto [it, added] = index.emplace(file, needs.size());
        if (added) {
            needs.emplace_back();
            needs.back().file = file;
        }
        return needs[it->second];
    };
    const double fps = std::max(request.settings.fps, 1);
    for (const models::Track& row : request.tracks) {
        const bool pictures = row.kind == models::TrackKind::video && row.isVisible;
        for (const models::Clip& clip : row.clips) {
            // The stretch as the composition places it (a speed of 1 within
            // rounding plays the clip's own length).
            const double speed =
                std::abs(clip.speed - 1) > 1e-9 && clip.speed > 0 && std::isfinite(clip.speed) ? clip.speed : 1.0;
            const double from = std::max(finiteOr(clip.sourceStart, 0), 0.0);
            const double length = std::max(finiteOr(clip.duration, 0), 0.0) * speed;
            const FileNeeds::Use use{from, from + length, speed / fps};
            const auto source = clip.sourceURL.filePath();
            if (pictures && source) {
                if (clip.isImage) {
                    const auto still = assets_.still(*source);
                    if (!still) {
                        needsOf(*source).unshowable = true;
                    } else if (still->kind == composition::SourceKind::stillPicture) {
                        FileNeeds& n = needsOf(still->file);
                        n.picture = n.asItself = true;
                    } else {
                        // The still video plays whole, stretched over the clip.
                        FileNeeds& n = needsOf(still->file);
                        n.picture = true;
                        const auto video = assets_.videoTrack(still->file);
                        if (video && video->duration && *video->duration > 0)
                            n.pictureUses.push_back({0, *video->duration, 1 / fps});
                    }
                } else {
                    // The export plays no retime proxies.
                    const auto copy = assets_.sdrCopy(*source);
                    FileNeeds& n = needsOf(copy.value_or(*source));
                    if (copy) n.standsFor = *source;
                    n.picture = n.picture || clip.kind == models::TrackKind::video;
                    if (length > 0) n.pictureUses.push_back(use);
                }
            }
            // A picture has no sound to hear, whatever its clip says.
            if (clip.isImage || !composition::CompositionBuilder::soundHeard(row, clip)) continue;
            const auto sound = clip.audioURL ? clip.audioURL->filePath() : source;
            if (!sound) continue;
            FileNeeds& n = needsOf(*sound);
            n.sound = true;
            FileNeeds::Use soundUse = use;
            if (clip.audioURL) {
                // The editor's merge lets it be this much shorter.
                soundUse.tolerance = std::max(soundUse.tolerance, models::kMergedSoundShortBy);
                soundUse.mayEndEarly = true;
            }
            if (length > 0) n.soundUses.push_back(soundUse);
        }
    }
    std::vector<SourceProblem> found;
    for (const FileNeeds& n : needs) {
        if (auto problem = judge(n)) {
            if (n.standsFor) problem->file = *n.standsFor;
            found.push_back(std::move(*problem));
        }
    }
    return found;
}

std::optional<SourceProblem> SourceCheck::judge(const FileNeeds& needs) {
    using Kind = SourceProblem::Kind;
    const auto problem = [&](Kind kind) { return SourceProblem{needs.file, kind, 0, 0}; };
    // Nothing of the file reads: said as missing only when it is not there.
    const auto lost = [&] { return problem(lossOf(needs.file)); };
    if (needs.unshowable) return lost();
    const media::FileVersion version = assets_.version(needs.file);
    // The judgements below are kept by the version the probe read; other
    // bytes put at the path since (while the SDR copies were made, say) are
    // not that file, and the composition's readers would refuse them: the
    // file read is no longer there.
    if (!version.isCurrent()) return problem(Kind::missing);
    if (needs.asItself) {
        auto it = pictures_.find(version);
        if (it == pictures_.end()) {
            const bool decodes = reads_.pictureDecodes(version);
            platform::throwIfStopped(platform::currentJobStop());
            it = pictures_.emplace(version, decodes).first;
        }
        if (!it->second) return lost();
    }
    const auto video = assets_.videoTrack(needs.file);
    const auto audio = assets_.audioTrack(needs.file);
    if (!video && !audio) return lost();
    if (needs.picture && !video) return problem(Kind::noPicture);
    if (needs.sound && !audio) return problem(Kind::noSound);
    // A track of which nothing is left (its data cut off before its first
    // frame, as a fragment's index promises sound a recording never wrote)
    // is missing from the movie over the clip, as the import took the file
    // for what its other track holds, and the finished export names it.
    // Where nothing the movie reads of the file is left, it cannot be read.
    std::optional<SourceProblem> pictureGone, soundGone;
    if (video)
        if (auto p = judgeTrack(needs, SourceTrack::picture, version, pictureGone)) return p;
    if (auto p = judgeTrack(needs, SourceTrack::sound, version, soundGone)) return p;
    const bool pictureLeft = !needs.pictureUses.empty() && !pictureGone;
    const bool soundLeft = !needs.soundUses.empty() && !soundGone;
    if (!pictureLeft && !soundLeft) return pictureGone ? pictureGone : soundGone;
    return std::nullopt;
}

std::optional<SourceProblem> SourceCheck::judgeTrack(const FileNeeds& needs, SourceTrack track,
                                                     const media::FileVersion& version,
                                                     std::optional<SourceProblem>& gone) {
    using Kind = SourceProblem::Kind;
    gone.reset();
    const bool picture = track == SourceTrack::picture;
    const auto& uses = picture ? needs.pictureUses : needs.soundUses;
    if (uses.empty()) return std::nullopt;
    const auto stopped = [] { platform::throwIfStopped(platform::currentJobStop()); };

    // The track's span, from a reader that then reads its times.
    std::unique_ptr<SourceTrackReader> reader;
    bool opened = false;
    const auto open = [&] {
        if (opened) return;
        opened = true;
        reader = reads_.open(version, track);
        stopped();
    };
    auto spanIt = spans_.find({version, track});
    if (spanIt == spans_.end()) {
        open();
        std::optional<Span> span;
        if (reader) span = Span{reader->start(), reader->end(), reader->frameLength(), reader->cutAt()};
        spanIt = spans_.emplace(std::pair{version, track}, span).first;
    }
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& u : uses) earliest = std::min(earliest, u.from);
    if (!spanIt->second) return SourceProblem{needs.file, Kind::unreadableAt, earliest, 0};
    const Span span = *spanIt->second;

    // The file's own end (the length the import takes; a sound-only file's
    // sound) reaches every stretch's end. A copy's is its source's.
    const auto video = assets_.videoTrack(needs.standsFor.value_or(needs.file));
    const auto audio = assets_.audioTrack(needs.file);
    const std::optional<double> fileEnd = video && video->duration ? video->duration : audio ? audio->end : std::nullopt;
    const auto toleranceOf = [&](const FileNeeds::Use& u) {
        return picture ? std::max(u.tolerance, span.frameLength) : u.tolerance;
    };
    for (const auto& u : uses)
        if (fileEnd && !u.mayEndEarly && u.to > *fileEnd + toleranceOf(u) + kEpsilon)
            return SourceProblem{needs.file, Kind::endsEarly, *fileEnd, needs.usedTo()};

    // Each stretch's first and last needed time. The last lies a frame
    // before the stretch's end and no later than where the track says it
    // ends: a picture track shorter than the file holds its last frame, and
    // sound shorter than the file is silent after it, as a film plays them.
    std::vector<double> points;
    for (const auto& u : uses) {
        const double tolerance = toleranceOf(u);
        double first = std::max(u.from, span.start);
        double last = u.to - tolerance;
        if (span.end) {
            if (picture) {
                // Past the track's end its last frame shows.
                const double lastFrame = std::max(span.start, *span.end - tolerance);
                first = std::min(first, lastFrame);
                last = std::min(last, lastFrame);
            } else if (!(first < std::min(u.to, *span.end) - kEpsilon)) {
                continue;  // the stretch lies before or after the track's sound: silence there
            } else {
                last = std::min(last, *span.end - tolerance);
            }
        }
        points.push_back(pointKey(first));
        points.push_back(pointKey(std::max(first, last)));
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    for (const double at : points) {
        auto it = readsAt_.find({version, track, at});
        if (it == readsAt_.end()) {
            open();
            if (!reader) return SourceProblem{needs.file, Kind::unreadableAt, at, 0};
            const SourceRead read = reader->at(at);
            stopped();  // a read ended by a stop found nothing about the file
            it = readsAt_.emplace(std::tuple{version, track, at}, read).first;
        }
        const SourceRead& read = it->second;
        if (read.decoded) continue;
        if (read.cutOffAt && *read.cutOffAt <= span.start + kEpsilon) {
            // Nothing of the track is left.
            gone = SourceProblem{needs.file, Kind::unreadableAt, at, 0};
            return std::nullopt;
        }
        // Where the judgement of the file found a cut that leaves the length
        // as it is (one track of a recording that may have been cut stops
        // well before the other), the movie plays on and names it.
        if (read.cutOffAt && span.cutAt && *read.cutOffAt + media::kEndsTogether >= *span.cutAt) continue;
        if (read.cutOffAt)
            return SourceProblem{needs.file, Kind::endsEarly, *read.cutOffAt,
                                 needs.usedTo(picture ? std::nullopt : span.end)};
        return SourceProblem{needs.file, Kind::unreadableAt, at, 0};
    }
    return std::nullopt;
}

std::string sourceProblemsMessage(const std::vector<SourceProblem>& problems) {
    if (problems.empty()) return {};
    const auto all = [&](SourceProblem::Kind kind) {
        return std::all_of(problems.begin(), problems.end(), [&](const SourceProblem& p) { return p.kind == kind; });
    };
    const auto& first = problems[0].file;
    // Every file the same way lost: one sentence names them.
    const auto names = [&] {
        if (problems.size() == 1) return quotedName(first);
        if (problems.size() == 2) return quotedName(first) + " and " + quotedName(problems[1].file);
        return quotedName(first) + " and " + std::to_string(problems.size() - 1) + " other files";
    };
    if (all(SourceProblem::Kind::missing))
        return names() + (problems.size() == 1 ? " is" : " are") + " missing or cannot be read.";
    if (all(SourceProblem::Kind::unreadable))
        return names() + " cannot be read: the " + (problems.size() == 1 ? "file is" : "files are") +
               " incomplete or damaged.";
    std::string text = problems[0].sentence();
    if (problems.size() >= 2) text += " " + problems[1].sentence();
    if (problems.size() == 3) text += " 1 other file is missing or cannot be read in full.";
    if (problems.size() > 3)
        text += " " + std::to_string(problems.size() - 2) + " other files are missing or cannot be read in full.";
    return text;
}

void checkSources(const ExportRequest& request, SourceCheck& check) {
    const std::vector<SourceProblem> problems = check.problems(request);
    if (problems.empty()) return;
    for (const SourceProblem& p : problems)
        platform::log("export: " + describe(p, [](const fs::path& f) { return f.filename().string(); }));
    throw ExportError(ExportErrorKind::failed, sourceProblemsMessage(problems));
}

void checkSources(const ExportRequest& request, composition::AssetProvider& assets) {
    SourceCheck check(assets);
    checkSources(request, check);
}

void checkSources(const ExportRequest& request) {
    composition::MediaAssets assets;
    checkSources(request, assets);
}

}  // namespace brim::exporting
