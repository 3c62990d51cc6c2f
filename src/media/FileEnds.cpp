#include "media/FileEnds.h"

#include "media/AudioDecoder.h"
#include "media/VersionMemo.h"
#include "media/VideoDecoder.h"
#include "platform/JobRunner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace brim::media {

namespace fs = std::filesystem;

const TrackEnd* FileEnds::track(int streamIndex) const {
    if (picture && picture->streamIndex == streamIndex) return &*picture;
    if (sound && sound->streamIndex == streamIndex) return &*sound;
    return nullptr;
}

bool statesItsLength(const InputFile& file) {
    const AVFormatContext* c = file.context();
    return c->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && std::isfinite(file.duration());
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool stopped() { return platform::currentJobStop().stop_requested(); }

double startOf(const AVFormatContext* c) {
    return c->start_time != AV_NOPTS_VALUE ? static_cast<double>(c->start_time) / AV_TIME_BASE : 0;
}

}  // namespace

TrackEnd statedEnd(const InputFile& file, int streamIndex) {
    TrackEnd t;
    t.streamIndex = streamIndex;
    const AVStream* s = file.stream(streamIndex);
    if (s->start_time != AV_NOPTS_VALUE) {
        const double start = toSeconds(s->start_time, s->time_base);
        if (std::isfinite(start)) t.start = start;
    }
    if (const auto own = file.statedTrackEnd(streamIndex)) {
        t.end = *own;
        t.endIsOwn = true;
    } else if (std::isfinite(file.duration())) {
        t.end = startOf(file.context()) + file.duration();
    }
    return t;
}

RunVerdict judgeRun(const RunEnd& run, const TrackEnd& known, const std::function<bool(double)>& othersGoOnPast) {
    RunVerdict verdict;
    const bool troubled = run.readFailed || run.endedInTrouble || run.shrunk;
    const double from = std::isfinite(run.from) ? run.from : run.fromStart ? known.start : kNaN;
    if (!std::isfinite(run.reached)) {
        // Nothing decoded in this run.
        if (known.holdsNothing) {
            verdict.heldNothing = true;
            return verdict;
        }
        // Where the times travel with the data (Matroska), a run that met
        // not one packet of the track on its way to where the file is cut,
        // while the other tracks read cleanly on well past where it began:
        // the file held none of it from there as far as it goes (a sound
        // track a recorder left empty, the file then cut), which is
        // silence, not sound the cut took.
        if (troubled && !run.timesInIndex && !run.readFailed && !run.sawPacket &&
            othersGoOnPast(std::isfinite(from) ? from : known.start)) {
            verdict.heldNothing = true;
            return verdict;
        }
        // Asked for at or past where a cut took the track: nothing is left
        // from there.
        if (known.cutAt && from >= *known.cutAt - kEndsTogether) {
            verdict.cutAt = known.cutAt;
            return verdict;
        }
        // Nothing from the track's very start, and the reading ended in
        // missing bytes, or at the file's end before a single packet the
        // file promises (a file cut before any of its data, as a recorder
        // killed before it wrote any): cut off at its start. Elsewhere (a
        // seek that landed past the readable part tries again from earlier)
        // there is nothing to judge.
        if (run.fromStart && (troubled || (!run.sawPacket && run.promised))) {
            verdict.cutAt = known.start;
            return verdict;
        }
        // Read cleanly to the file's end without a packet of a track nothing
        // promises more of: the track has nothing from where the run began.
        verdict.heldNothing = !troubled && !run.sawPacket && !run.promised;
        return verdict;
    }
    const double reached = run.reached;
    if (run.readFailed) {
        verdict.cutAt = reached;
        return verdict;
    }
    // A run that ended at damage: the container's reader met bytes it could
    // not read on its way to the end, the last packets all gave nothing and
    // the decoder refused them (after the drain, every packet left past the
    // last frame was rejected: a packet a decoder keeps to itself, such as
    // a hidden picture, is no damage), or the file was cut while it was
    // read. Such a track ends early short of its own length where that is
    // known; else (Matroska states only the whole file's length, a live
    // recording none) short of the whole file's length, or at the damage
    // where nothing is known, but where only the reading met the damage,
    // past the track's last packet, and the file's other tracks went on,
    // read cleanly, well past the track's end, the track ended on its own
    // before it (sound that stopped before the pictures did, the file cut
    // later or damaged further on) and is whole.
    if (run.rejectedAtEnd || run.endedInTrouble || run.shrunk) {
        bool shortOfEnd = !std::isfinite(known.end) || reached + kEndsTogether < known.end;
        if (shortOfEnd && !known.endIsOwn && !run.rejectedAtEnd) shortOfEnd = !othersGoOnPast(reached);
        if (shortOfEnd) {
            verdict.cutAt = reached;
            return verdict;
        }
    }
    // Read cleanly to its end: cut where the judgement of the file found the
    // cut; or, where nothing but the file's word is known, where it falls
    // short of the track's own stated length.
    if (known.cutAt && reached + kEndsTogether >= *known.cutAt) verdict.cutAt = reached;
    if (!known.judged && known.endIsOwn && reached + kEndsTogether < known.end) verdict.cutAt = reached;
    return verdict;
}

namespace {

// Reads packets from where the file stands on, to its end or a read that
// fails: the latest end of any packet, in seconds of the file (NaN when none
// came), and in `ends` each track's own (by stream index; NaN where none
// came). Stops once `enough` holds of them, and gives up (infinity: nothing
// is known) once `budget` bytes of the file lie behind where it started (0:
// no limit).
double lastPacketEnd(AVFormatContext* c, int64_t budget, std::vector<double>& ends,
                     const std::function<bool(const std::vector<double>&)>& enough = {}) {
    PacketPtr packet = makePacket();
    const int64_t from = c->pb ? avio_tell(c->pb) : 0;
    ends.assign(c->nb_streams, kNaN);
    double end = kNaN;
    while (av_read_frame(c, packet.get()) >= 0) {
        const AVStream* s = c->streams[packet->stream_index];
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (at != AV_NOPTS_VALUE) {
            const double t = static_cast<double>(at + std::max<int64_t>(packet->duration, 0)) * av_q2d(s->time_base);
            double& own = ends[static_cast<std::size_t>(packet->stream_index)];
            if (std::isfinite(t) && !(t <= own)) own = t;
            if (std::isfinite(t) && !(t <= end)) end = t;
        }
        av_packet_unref(packet.get());
        if (enough && enough(ends)) break;
        if (budget > 0 && c->pb && avio_tell(c->pb) - from > budget) return std::numeric_limits<double>::infinity();
    }
    return end;
}

// An EBML number (Matroska's element ids and sizes) at `at`: its value
// (the length marker kept for ids) and its length in bytes; nothing when
// the bytes do not hold one. `unknown` is set for a size of all ones.
std::optional<std::pair<uint64_t, int>> ebmlNumber(const std::string& bytes, std::size_t at, bool keepMarker,
                                                   bool* unknown = nullptr) {
    if (at >= bytes.size()) return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[at]);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || at + static_cast<std::size_t>(length) > bytes.size()) return std::nullopt;
    uint64_t value = keepMarker ? first : first & (0xFFu >> length);
    bool allOnes = value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        value = value << 8 | b;
        allOnes = allOnes && b == 0xFF;
    }
    if (unknown) *unknown = allOnes;
    return std::pair{value, length};
}

// Whether a Matroska file holds every byte its header gives its segment: a
// file cut short (a copy or a recording interrupted) holds fewer. A segment
// of unknown size (a live recording) or a header that does not read counts
// as whole: nothing says otherwise.
bool matroskaWhole(const fs::path& path, int64_t fileSize) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(64, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    const auto header = ebmlNumber(bytes, 0, true);
    if (!header || header->first != 0x1A45DFA3) return true;
    const auto headerSize = ebmlNumber(bytes, 4, false);
    if (!headerSize) return true;
    const uint64_t segmentAt = 4 + static_cast<uint64_t>(headerSize->second) + headerSize->first;
    if (segmentAt + 12 > static_cast<uint64_t>(fileSize)) return true;
    in.clear();
    in.seekg(static_cast<std::streamoff>(segmentAt));
    bytes.assign(12, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    const auto segment = ebmlNumber(bytes, 0, true);
    if (!segment || segment->first != 0x18538067) return true;
    bool unknown = false;
    const auto segmentSize = ebmlNumber(bytes, 4, false, &unknown);
    if (!segmentSize || unknown) return true;
    const uint64_t end = segmentAt + 4 + static_cast<uint64_t>(segmentSize->second) + segmentSize->first;
    return end <= static_cast<uint64_t>(fileSize);
}

// What a track read on to its end from near a time (or from further back,
// where nothing decodes from there) decodes to: where its run ended early
// (judged against what the file states of the track; nothing when it ended
// whole), and the end of its last frame (nothing when nothing of it
// decodes).
struct DecodedEnd {
    std::optional<double> cut;
    std::optional<double> reached;
};

template <class Decoder, class ReadFrom>
DecodedEnd decodedUntil(Decoder& decoder, double start, double near, const ReadFrom& readFrom) {
    for (double back = 2;; back *= 2) {
        const double from = std::max(start, near - back);
        if (const auto reached = readFrom(decoder, from)) return {decoder.cutOffAt(), reached};
        if (from <= start || stopped()) return {};
    }
}

// The same for one track the editor plays of `file` (its first picture or
// its first sound), read through a handle of its own on the same file.
DecodedEnd decodedEnd(const InputFile& file, int index, double near) {
    const double start = startOf(file.context());
    const TrackEnd stated = statedEnd(file, index);
    try {
        if (file.stream(index)->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            VideoDecoder picture(file.version());
            picture.judgeEndsBy(stated);
            const double unit = av_q2d(picture.track().timeBase);
            const double step = picture.track().frameRate > 0 ? 1 / picture.track().frameRate : 0;
            return decodedUntil(picture, start, near, [&](VideoDecoder& d, double from) {
                std::optional<double> reached;
                const auto note = [&](const DecodedFrame& f) {
                    const int64_t length = f.frame->pkt_duration;
                    const double end = f.time + (length > 0 ? static_cast<double>(length) * unit : step);
                    if (!(end <= reached)) reached = end;
                };
                if (auto f = d.seekExact(from)) note(*f);
                while (auto f = d.next()) note(*f);
                return reached;
            });
        }
        AudioDecoder sound(file.version(), AudioOutput::NativeInt16);
        sound.judgeEndsBy(stated);
        return decodedUntil(sound, start, near, [](AudioDecoder& d, double from) {
            d.seek(from);
            std::optional<double> reached;
            AudioChunk chunk;
            while (d.next(chunk))
                if (const double end = chunk.start + chunk.duration(); !(end <= reached)) reached = end;
            return reached;
        });
    } catch (const MediaError&) {
        return {};  // nothing of it to play: nothing to judge
    }
}

// The tracks the editor plays of a file: its first picture and its first
// sound (stream indices; -1 where it has none).
std::pair<int, int> playedTracks(const InputFile& file) {
    return {file.videoTracks().empty() ? -1 : file.videoTracks().front().streamIndex,
            file.audioTracks().empty() ? -1 : file.audioTracks().front().streamIndex};
}

// Where the data of a track of an MPEG-4 or QuickTime file stop, in seconds
// of the file: at the first packet its index places past the file's
// `size` bytes; nothing when every packet lies inside.
std::optional<double> indexedDataEnd(AVStream* s, int64_t size) {
    const int entries = avformat_index_get_entries_count(s);
    const auto inside = [&](const AVIndexEntry* e) { return e && e->pos >= 0 && e->pos + e->size <= size; };
    // The data lie in the file in the index's order: a track whose last
    // packet lies inside is whole, and nothing more is looked at.
    if (entries > 0 && inside(avformat_index_get_entry(s, entries - 1))) return std::nullopt;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(s, i);
        if (e && !inside(e)) {
            const double at = static_cast<double>(e->timestamp) * av_q2d(s->time_base);
            return std::isfinite(at) ? at : 0.0;
        }
    }
    if (entries > 0) return std::nullopt;
    return 0.0;  // nothing of it in the file at all
}

// Where the packets a track's index lists end, in seconds of the file: its
// stated end where the two agree, else its last packet's time and one
// packet's length more (a global index of fragments states the length of
// fragments never written; FFmpeg derives a fragmented track's length from
// its fragments' indexes, where it reads the last fragment only as it
// plays, from where that one starts). Nothing when it lists none.
std::optional<double> listedEnd(const InputFile& file, int index) {
    AVStream* s = file.stream(index);
    const int n = avformat_index_get_entries_count(s);
    const AVIndexEntry* last = n > 0 ? avformat_index_get_entry(s, n - 1) : nullptr;
    if (!last) return std::nullopt;
    const AVIndexEntry* before = n > 1 ? avformat_index_get_entry(s, n - 2) : nullptr;
    const double unit = av_q2d(s->time_base);
    const double step = before ? static_cast<double>(last->timestamp - before->timestamp) * unit : 0;
    const double end = static_cast<double>(last->timestamp) * unit + std::max(step, 0.0);
    if (!std::isfinite(end)) return std::nullopt;
    const auto stated = file.statedTrackEnd(index);
    return stated && std::abs(*stated - end) <= kEndsTogether ? *stated : end;
}

// Whether track `track` of a fragmented MPEG-4 or QuickTime file (fragment
// indexes at `fragments`), whose data stop `lead` seconds before those of
// track `other`, may have ended on its own rather than losing its next
// fragment to a cut. Interleaving keeps a file's tracks within a fraction of
// a second of each other, and a cut between or inside fragments leaves the
// other track at most the one fragment ahead that this track's next would
// have matched: one that goes on more than a second past it, with data in
// two fragments or more after this track's last, or reaching further past
// it than any of this track's fragments spans (pictures that stopped, the
// sound after them written in one last fragment), did not stop with it.
bool mayHaveEndedOnItsOwn(AVStream* track, AVStream* other, double lead, const std::vector<int64_t>& fragments) {
    if (!(lead > kGoesOn)) return false;
    const auto fragmentOf = [&](int64_t pos) {
        return std::upper_bound(fragments.begin(), fragments.end(), pos) - fragments.begin();
    };
    const int entries = avformat_index_get_entries_count(track);
    const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(track, entries - 1) : nullptr;
    const auto lastOfTrack = last ? fragmentOf(last->pos) : 0;
    std::optional<std::ptrdiff_t> first;  // the first fragment after it that holds any of `other`
    for (int i = 0, n = avformat_index_get_entries_count(other); i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(other, i);
        if (!e) continue;
        const auto f = fragmentOf(e->pos);
        if (f <= lastOfTrack || f == first) continue;
        if (first) return true;
        first = f;
    }
    // The longest stretch of this track one fragment holds, a packet's
    // length included.
    const double unit = av_q2d(track->time_base);
    double longest = 0;
    std::optional<std::ptrdiff_t> current;
    int64_t from = 0, previous = 0, step = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(track, i);
        if (!e) continue;
        const auto f = fragmentOf(e->pos);
        if (current && *current == f) {
            step = e->timestamp - previous;
        } else {
            current = f;
            from = e->timestamp;
        }
        previous = e->timestamp;
        longest = std::max(longest, static_cast<double>(previous - from + std::max<int64_t>(step, 0)) * unit);
    }
    return lead > longest + kShortestHole;
}

// The judgement under way: the file, its played tracks as its header states
// them, and the length found so far.
struct Judging {
    InputFile& file;
    AVFormatContext* c;
    int played[2];  // picture, sound (stream index; -1: none)
    std::optional<TrackEnd> tracks[2];
    double start;

    explicit Judging(InputFile& f) : file(f), c(f.context()), start(startOf(f.context())) {
        const auto [picture, sound] = playedTracks(f);
        played[0] = picture;
        played[1] = sound;
        for (int k = 0; k < 2; ++k)
            if (played[k] >= 0) tracks[k] = statedEnd(f, played[k]);
    }

    FileEnds result(double length) {
        FileEnds ends;
        ends.length = length;
        for (auto& t : tracks)
            if (t) t->judged = true;
        ends.picture = tracks[0];
        ends.sound = tracks[1];
        return ends;
    }

    // Track k found to end at `at`, where a cut took the rest of it.
    void cutAt(int k, double at) {
        tracks[k]->end = at;
        tracks[k]->endIsOwn = true;
        tracks[k]->cutAt = at;
    }
    // Track k found to end whole at `at`.
    void endsAt(int k, double at) {
        tracks[k]->end = at;
        tracks[k]->endIsOwn = true;
        tracks[k]->cutAt.reset();
    }
    // Nothing of track k is left: cut at its start.
    void gone(int k) {
        tracks[k]->end = kNaN;
        tracks[k]->cutAt = tracks[k]->start;
    }
};

// Each played track read on to its end from near where its data were found
// to stop (`near`; nothing: not read), with its cut where the run ended
// early.
std::pair<DecodedEnd, DecodedEnd> decodedEnds(const Judging& j, const std::optional<double> near[2]) {
    DecodedEnd ends[2];
    for (int k = 0; k < 2; ++k)
        if (j.played[k] >= 0 && near[k] && !stopped()) ends[k] = decodedEnd(j.file, j.played[k], *near[k]);
    return {ends[0], ends[1]};
}

// Each played track read on from near where its data were found to stop
// (`near`), judged by what it decodes to: nothing of it left where nothing
// decodes (it limits nothing), cut where its run ended early, else whole
// where its last frame ends. The earliest cut, if any.
std::optional<double> judgeDecodedEnds(Judging& j, const std::optional<double> near[2]) {
    const auto [picture, sound] = decodedEnds(j, near);
    const DecodedEnd* decoded[2] = {&picture, &sound};
    std::optional<double> cut;
    for (int k = 0; k < 2; ++k) {
        if (!near[k]) continue;
        if (!decoded[k]->reached) {
            j.gone(k);
        } else if (decoded[k]->cut) {
            j.cutAt(k, *decoded[k]->cut);
            if (!cut || *decoded[k]->cut < *cut) cut = decoded[k]->cut;
        } else {
            j.endsAt(k, *decoded[k]->reached);
        }
    }
    return cut;
}

// A file read packet by packet from its start (a Matroska file cut short,
// or one that states no length): each played track as far as it decodes,
// read near where its packets end; a track with no packet in the file holds
// nothing where the others go on well past its start, and nothing of it is
// left otherwise (unless the file read cleanly to its end). The length:
// where the packets end, or where the earliest cut track still decodes.
double readThrough(Judging& j) {
    std::vector<double> ends;
    const unsigned errorsBefore = j.file.readErrors();
    const double end = lastPacketEnd(j.c, 0, ends);
    const bool clean = j.file.readErrors() == errorsBefore;
    if (!std::isfinite(end) || stopped()) return kNaN;
    std::optional<double> near[2];
    for (int k = 0; k < 2; ++k) {
        if (j.played[k] < 0) continue;
        const double own = ends[static_cast<std::size_t>(j.played[k])];
        if (std::isfinite(own)) {
            near[k] = own;
            continue;
        }
        double others = kNaN;
        for (std::size_t i = 0; i < ends.size(); ++i)
            if (static_cast<int>(i) != j.played[k] && !(ends[i] <= others)) others = ends[i];
        if (clean || others > j.tracks[k]->start + kGoesOn) j.tracks[k]->holdsNothing = true;
        else j.gone(k);
    }
    const auto cut = judgeDecodedEnds(j, near);
    return cut ? std::min(end, *cut) : end;
}

// A file whose container states no length, or only a guess (raw AAC, MP3,
// FLAC, a Matroska stream): read through. Such files say nothing of a last
// frame cut in half, which reads as a packet like any other, so where the
// tracks still decode counts. Never the guess: it may be short of the truth
// as well as past it. A clip's times are the file's own: the length runs
// from 0.
FileEnds unstated(Judging& j) {
    const double end = readThrough(j);
    return j.result(end > 0 ? end : kNaN);
}

// MPEG-4 and QuickTime say where each packet lies, fragmented files too (each
// fragment's index, read as the file opens, promises its samples, whether
// their bytes were written or not): a file whose every packet lies inside
// it is whole, and nothing need be read; unless it is written in fragments
// and its writer did not finish it. Otherwise each track the editor plays
// ends where its data stop, decoded near there.
FileEnds quickTime(Judging& j, double stated) {
    AVFormatContext* c = j.c;
    const int64_t size = avio_size(c->pb);
    const double from = std::max(j.start, 0.0);
    if (size <= 0) return j.result(stated);
    // A track that lists no packet at all says nothing of whether the file
    // holds its data (it is judged below).
    const auto listsNone = [&](int index) { return avformat_index_get_entries_count(c->streams[index]) == 0; };
    bool whole = !j.file.readUpToItsCut();
    for (unsigned i = 0; i < c->nb_streams; ++i)
        whole = whole && (listsNone(static_cast<int>(i)) || !indexedDataEnd(c->streams[i], size));
    // Where a track's durations are unknown (all ones), or pieced together
    // from fragments, it ends where its index ends.
    for (int k = 0; k < 2; ++k)
        if (j.played[k] >= 0 && (!j.tracks[k]->endIsOwn || j.file.fragmented()))
            if (const auto listed = listedEnd(j.file, j.played[k])) j.endsAt(k, *listed);
    if (whole && !j.file.unfinishedFragments()) {
        // A finished file in fragments lists them all in an index of its
        // own, and FFmpeg reads each fragment only as it plays: what it
        // knows of a track at the opening may end a fragment or more
        // short. Such a track is read on as far as the file plays.
        if (j.file.fragmented())
            for (auto& t : j.tracks)
                if (t && !(t->end >= j.start + stated)) {
                    t->end = j.start + stated;
                    t->endIsOwn = false;
                }
        return j.result(stated);
    }

    // Where each fragment's index lies, read once it is needed.
    std::optional<std::vector<int64_t>> fragmentList;
    const auto fragments = [&]() -> const std::vector<int64_t>& {
        if (!fragmentList) fragmentList = readTopLevelBoxes(j.file.path()).fragmentIndexes;
        return *fragmentList;
    };
    // FFmpeg trusts an index of fragments that reaches the file's end (a
    // "sidx" before the last fragment) and reads the fragments after it only
    // as they play: what it lists then stops short of the last one, and
    // where each track ends is learned by decoding.
    bool listsAll = true;
    if (j.file.fragmented() && !fragments().empty()) {
        int64_t lastListed = -1;
        for (unsigned i = 0; i < c->nb_streams; ++i)
            if (const int n = avformat_index_get_entries_count(c->streams[i]); n > 0)
                if (const AVIndexEntry* e = avformat_index_get_entry(c->streams[i], n - 1))
                    lastListed = std::max(lastListed, e->pos);
        listsAll = lastListed > fragments().back();
    }
    std::optional<double> near[2];
    double dataEnd[2] = {kNaN, kNaN};
    double statedEndOf[2] = {kNaN, kNaN};
    for (int k = 0; k < 2; ++k) {
        if (j.played[k] < 0 || listsNone(j.played[k])) continue;
        near[k] = indexedDataEnd(c->streams[j.played[k]], size);
        statedEndOf[k] = j.file.statedTrackEnd(j.played[k]).value_or(j.start + stated);
        dataEnd[k] = near[k] ? *near[k] : listedEnd(j.file, j.played[k]).value_or(statedEndOf[k]);
    }
    // A recording written in fragments lists only the fragments written:
    // one cut between two of them (a recorder killed between two writes, a
    // copy broken off) holds every packet it lists. A track whose every
    // packet lies inside it ends where its last fragment does, and where the
    // cut took the fragments after that one (each track with its own
    // fragments, the next of this track's never written), it is cut where
    // it decodes to; a track that ends with the other (and holds what the
    // file states of it) is whole. Where the other track goes on well past
    // it (a second and more than the one fragment the cut may have left it),
    // it may as well have ended on its own: the length is the other's, and
    // the stretch it lacks is named all the same, since nothing tells the
    // two apart. A file whose writer finished it, cut inside its data, has
    // the tracks its cut reaches cut there.
    bool endsInFile[2] = {false, false};
    if (whole || !fragments().empty()) {
        for (int k = 0; k < 2; ++k) {
            if (j.played[k] < 0 || near[k] || !std::isfinite(dataEnd[k])) continue;
            // What FFmpeg lists stops short of the last fragment: every track
            // is read for where it ends.
            if (whole && listsAll) {
                const double others = j.played[1 - k] >= 0 ? dataEnd[1 - k] : kNaN;
                if (!(dataEnd[k] + kEndsTogether < others) && !(dataEnd[k] + kEndsTogether < statedEndOf[k])) continue;
            }
            if (listsAll && j.played[1 - k] >= 0 &&
                mayHaveEndedOnItsOwn(c->streams[j.played[k]], c->streams[j.played[1 - k]], dataEnd[1 - k] - dataEnd[k],
                                     fragments())) {
                // Named where its packets end, read by no one now.
                j.cutAt(k, dataEnd[k]);
                continue;
            }
            endsInFile[k] = true;
            near[k] = dataEnd[k];
        }
    }
    // A track of which a recording that may have been cut holds no packet
    // lost all of it to the cut; one its writer finished holds no sound
    // (see judgeRun).
    for (int k = 0; k < 2; ++k)
        if (j.played[k] >= 0 && listsNone(j.played[k]) && (j.file.unfinishedFragments() || j.file.readUpToItsCut()))
            j.gone(k);
    // Tracks that end as the file lists them.
    for (int k = 0; k < 2; ++k)
        if (j.played[k] >= 0 && !near[k] && !j.tracks[k]->cutAt && std::isfinite(dataEnd[k]))
            j.endsAt(k, dataEnd[k]);
    if (!near[0] && !near[1]) return j.result(stated);  // only a track the editor does not play is cut
    // Where each track ends: decoded where it was read, else as listed.
    const auto [pictureEnd, soundEnd] = decodedEnds(j, near);
    const DecodedEnd* decoded[2] = {&pictureEnd, &soundEnd};
    double reachedEnd[2] = {kNaN, kNaN};
    for (int k = 0; k < 2; ++k) {
        if (j.played[k] < 0) continue;
        if (!near[k]) reachedEnd[k] = j.tracks[k]->cutAt ? kNaN : dataEnd[k];
        else if (decoded[k]->reached) reachedEnd[k] = *decoded[k]->reached;
    }
    // The length: where the earliest track read still decodes (the index
    // counts in decoding order, pictures reordered after it), else the
    // latest end of any other. A track read whose data lie in the file and
    // that decodes on to where the other ends (and, where FFmpeg read only
    // the index of the fragments, to what that states of it) is whole after
    // all: cut at the same write as the other, or its last fragments listed
    // by no index FFmpeg read.
    double latest = kNaN;
    std::optional<double> cut;
    for (int k = 0; k < 2; ++k) {
        if (j.played[k] < 0 || (j.tracks[k]->cutAt && !near[k] && !std::isfinite(j.tracks[k]->end))) continue;
        if (!near[k]) {
            if (!(dataEnd[k] <= latest)) latest = dataEnd[k];
            continue;
        }
        if (!decoded[k]->reached) {
            j.gone(k);  // nothing of it is left: it limits nothing
            continue;
        }
        const double at = !endsInFile[k] && decoded[k]->cut ? *decoded[k]->cut : *decoded[k]->reached;
        const bool shortOfOther = j.played[1 - k] >= 0 && at + kEndsTogether < reachedEnd[1 - k];
        // Where FFmpeg read only the index of the fragments, what it states
        // of the track is what the writer promised.
        const bool shortOfPromise = !listsAll && at + kEndsTogether < statedEndOf[k];
        if (endsInFile[k] && !shortOfOther && !shortOfPromise) j.endsAt(k, at);
        else j.cutAt(k, at);
        if (!cut || at < *cut) cut = at;
    }
    const double held = (cut ? *cut : latest) - from;
    if (stopped() || !std::isfinite(held) || held <= 0) return j.result(stated);
    return j.result(std::min(stated, held));
}

// A Matroska file: its header gives its segment's size, and one that holds
// every byte of it is whole (nothing read). Cut short, it is read through.
// Its length is where its last packet ends: a clip's times are the file's
// own.
FileEnds matroska(Judging& j, double stated) {
    const int64_t size = avio_size(j.c->pb);
    if (size <= 0 || matroskaWhole(j.file.path(), size)) return j.result(stated);
    const double end = readThrough(j);
    if (stopped() || !std::isfinite(end) || end <= 0) return j.result(stated);
    return j.result(std::min(stated, end));
}

// Any other container that states its length: the packets near the stated
// end, where each track the editor plays reaches its own end, or its data
// stop before it (then read near there).
FileEnds others(Judging& j, double stated) {
    AVFormatContext* c = j.c;
    const double start = j.start;
    if (!c->pb || avio_size(c->pb) <= 0) return j.result(stated);
    constexpr double kNear = 0.5;  // the last frame's own length, the rounding of the stated length
    const auto reached = [&](const std::vector<double>& ends, int k) {
        const int index = j.played[k];
        return index < 0 || ends[static_cast<std::size_t>(index)] >=
                                j.file.statedTrackEnd(index).value_or(start + stated) - kNear;
    };
    const auto bothReached = [&](const std::vector<double>& ends) { return reached(ends, 0) && reached(ends, 1); };
    std::vector<double> ends;
    double end = kNaN;
    const auto at = static_cast<int64_t>((start + std::max(0.0, stated - 2)) * AV_TIME_BASE);
    // A few megabytes at most: a seek that lands far back from the end
    // says nothing, and the stated length stands (the end read as
    // infinity).
    if (av_seek_frame(c, -1, at, AVSEEK_FLAG_BACKWARD) >= 0) end = lastPacketEnd(c, 64 << 20, ends, bothReached);
    if (std::isinf(end) || (!ends.empty() && bothReached(ends))) return j.result(stated);
    // Nothing read near the end of a track: its data stop before it.
    const auto nothingOf = [&](int k) {
        return j.played[k] >= 0 && (ends.empty() || !std::isfinite(ends[static_cast<std::size_t>(j.played[k])]));
    };
    const auto first = static_cast<int64_t>(start * AV_TIME_BASE);
    if ((nothingOf(0) || nothingOf(1)) && av_seek_frame(c, -1, first, AVSEEK_FLAG_BACKWARD) >= 0)
        end = lastPacketEnd(c, 0, ends);
    std::optional<double> near[2];
    for (int k = 0; k < 2; ++k)
        if (j.played[k] >= 0 && !ends.empty() && !reached(ends, k))
            near[k] = ends[static_cast<std::size_t>(j.played[k])];
    if (const auto cut = judgeDecodedEnds(j, near)) end = std::min(end, *cut);
    const double held = end - std::max(start, 0.0);
    if (stopped() || !std::isfinite(held) || held <= 0) return j.result(stated);
    return j.result(std::min(stated, held));
}

// An MPEG-4 or QuickTime file that states no length (its durations given
// as "unknown") lists its packets all the same: the length its index lists,
// from the file's start (NaN where it lists none), judged as a stated one.
double listedLength(const InputFile& file) {
    double end = kNaN;
    for (const int index : {playedTracks(file).first, playedTracks(file).second})
        if (const auto listed = index >= 0 ? listedEnd(file, index) : std::nullopt; listed && !(*listed <= end))
            end = *listed;
    return end - startOf(file.context());
}

FileEnds judge(InputFile& file) {
    Judging j(file);
    const AVFormatContext* c = file.context();
    if (!c->pb || !c->iformat) return j.result(file.duration());
    if (statesItsLength(file)) {
        const double stated = file.duration();
        if (isQuickTime(c)) return quickTime(j, stated);
        if (isMatroska(c)) return matroska(j, stated);
        return others(j, stated);
    }
    if (isQuickTime(c)) {
        if (const double listed = listedLength(file); listed > 0) return quickTime(j, listed);
    }
    return unstated(j);
}

// Judgements made: the import, the probe of every build, the export's check
// and every reader that reaches a track's end ask for a file's in turn, and
// a file without a stated length is read whole for it.
VersionMemo<FileEnds>& judgements() {
    static VersionMemo<FileEnds> memo;
    return memo;
}

}  // namespace

FileEnds fileEnds(InputFile& file, const FileVersion& version) {
    if (const auto known = judgements().find(version)) return *known;
    FileEnds ends = judge(file);
    judgements().keep(version, ends);
    return ends;
}

FileEnds fileEnds(const FileVersion& version) {
    if (const auto known = judgements().find(version)) return *known;
    try {
        InputFile file(version);
        return fileEnds(file, version);
    } catch (const MediaError&) {
        return {};
    }
}

FileEnds fileEnds(const InputFile& file) {
    const FileVersion version = file.version();
    return fileEnds(version.identity ? version : FileVersion::checked(file.path()));
}

}  // namespace brim::media
