#include "media/HeldLength.h"

#include "media/AudioDecoder.h"
#include "media/VersionMemo.h"
#include "media/VideoDecoder.h"
#include "platform/JobRunner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>


namespace brim::media {

namespace fs = std::filesystem;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Interleaving keeps a file's tracks within a fraction of a second of each
// other: a track whose data stop more than this before the other's ended
// on its own.
constexpr double kGoesOn = 1.0;

bool stopped() { return platform::currentJobStop().stop_requested(); }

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

double lastPacketEnd(AVFormatContext* c, int64_t budget) {
    std::vector<double> ends;
    return lastPacketEnd(c, budget, ends);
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

// What a track read on to its end from `near` (or from further back, where
// nothing decodes from there) decodes to: where its data turned out to be
// cut off (nothing when it ends whole), and the end of its last frame
// (nothing when nothing of it decodes).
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

// The same for the tracks the editor plays of a file (its first picture
// and its first sound), each read near where its data were found to stop
// (nothing: the track is whole, and not read).
std::pair<DecodedEnd, DecodedEnd> decodedEnds(const fs::path& path, double start, std::optional<double> pictureNear,
                                              std::optional<double> soundNear) {
    std::pair<DecodedEnd, DecodedEnd> ends;
    if (pictureNear) {
        try {
            VideoDecoder picture(path);
            const double unit = av_q2d(picture.track().timeBase);
            const double step = picture.track().frameRate > 0 ? 1 / picture.track().frameRate : 0;
            ends.first = decodedUntil(picture, start, *pictureNear, [&](VideoDecoder& d, double from) {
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
        } catch (const MediaError&) {
            // No picture to play: nothing to judge.
        }
    }
    if (soundNear) {
        try {
            AudioDecoder sound(path, AudioOutput::NativeInt16);
            ends.second = decodedUntil(sound, start, *soundNear, [](AudioDecoder& d, double from) {
                d.seek(from);
                std::optional<double> reached;
                AudioChunk chunk;
                while (d.next(chunk))
                    if (const double end = chunk.start + chunk.duration(); !(end <= reached)) reached = end;
                return reached;
            });
        } catch (const MediaError&) {
        }
    }
    return ends;
}

// Where the tracks the editor plays of a file found short still decode,
// each read on to its end from near where its data were found to stop: the
// earliest of their cuts, nothing when no track is cut. A track of which
// nothing decodes near there, or before, has nothing left to play and
// limits nothing.
std::optional<double> decodedLength(const fs::path& path, double start, std::optional<double> pictureNear,
                                    std::optional<double> soundNear) {
    const auto [picture, sound] = decodedEnds(path, start, pictureNear, soundNear);
    if (picture.cut && sound.cut) return std::min(*picture.cut, *sound.cut);
    return picture.cut ? picture.cut : sound.cut;
}

std::optional<double> decodedLength(const fs::path& path, double start, double near) {
    return decodedLength(path, start, near, near);
}


double startOf(const AVFormatContext* c) {
    return c->start_time != AV_NOPTS_VALUE ? static_cast<double>(c->start_time) / AV_TIME_BASE : 0;
}

// The length of a file whose container states none, or only a guess: where
// its packets end (a clip's times are the file's own, so the length runs
// from 0 to there), all of them read from the start, and where its tracks
// still decode, decoded near there: such files (raw AAC, MP3, FLAC, a
// Matroska stream) say nothing of a last frame cut in half, which reads as
// a packet like any other. Never the guess: it may be short of the truth as
// well as past it.
double unstatedLength(InputFile& file) {
    double end = lastPacketEnd(file.context(), 0);
    if (!std::isfinite(end) || stopped()) return kNaN;
    if (const auto decoded = decodedLength(file.path(), startOf(file.context()), end)) end = std::min(end, *decoded);
    return end > 0 ? end : kNaN;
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
// stated end where the index reaches it, else its last packet's time and
// one packet's length more (a global index of fragments states the length
// of fragments never written). Nothing when it lists none.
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
    // The rounding of sample durations, an edit list and pictures shown
    // after they are decoded keep the two apart by a little.
    constexpr double kSlack = 0.25;
    const auto stated = file.statedTrackEnd(index);
    return stated && *stated <= end + kSlack ? *stated : end;
}

// Whether track `track` of a fragmented MPEG-4 or QuickTime file (fragment
// indexes at `fragments`), whose data stop `lead` seconds before those of
// track `other`, ended on its own rather than losing its next fragment to a
// cut. Interleaving keeps a file's tracks within a fraction of a second of
// each other, and a cut between or inside fragments leaves the other track
// at most the one fragment ahead that this track's next would have matched:
// one that goes on more than a second past it, with data in two fragments
// or more after this track's last, or reaching further past it than any of
// this track's fragments spans (pictures that stopped, the sound after them
// written in one last fragment), did not stop with it.
bool endedOnItsOwn(AVStream* track, AVStream* other, double lead, const std::vector<int64_t>& fragments) {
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

// The tracks the editor plays of a file: its first picture and its first
// sound (stream indices; -1 where it has none).
std::pair<int, int> playedTracks(const InputFile& file) {
    return {file.videoTracks().empty() ? -1 : file.videoTracks().front().streamIndex,
            file.audioTracks().empty() ? -1 : file.audioTracks().front().streamIndex};
}


// The length of a file whose container states it (`stated`, from its
// start): that length, or less where the file ends before it (a copy or a
// recording cut short), so that a clip made from it asks for no more than
// there is. Each track the editor plays is judged on its own: where the
// file's tracks end apart (a fragment of a recording holds its pictures,
// then its sound, and the cut fell between them), one that reaches its end
// says nothing of the other.
double statedLength(InputFile& file, double stated) {
    AVFormatContext* c = file.context();
    const int64_t size = avio_size(c->pb);
    if (size <= 0) return stated;
    const double start = startOf(c);
    double end = kNaN;
    // Matroska's length is where its last packet ends; the others' runs
    // from their start, or from 0 where sound starts before it (an
    // encoder's priming, cut away by an edit list): a clip's times are the
    // file's own, and its end is the file's end.
    double from = std::max(start, 0.0);
    std::optional<double> decoded;
    if (isMatroska(c)) {
        if (matroskaWhole(file.path(), size)) return stated;
        end = lastPacketEnd(c, 0);
        decoded = decodedLength(file.path(), start, end);
        from = 0;
    } else if (isQuickTime(c)) {
        // MPEG-4 and QuickTime say where each packet lies, fragmented files
        // too (each fragment's index, read as the file opens, promises its
        // samples, whether their bytes were written or not): a file whose
        // every packet lies inside it is whole, and nothing need be read;
        // unless it is written in fragments and its writer did not finish
        // it (below). Otherwise each track the editor plays ends where its
        // data stop, decoded near there; one that holds all of its packets
        // keeps its own end, and one of which nothing is left plays
        // nothing, which the export names.
        bool whole = !file.readUpToItsCut();
        for (unsigned i = 0; i < c->nb_streams; ++i) whole = whole && !indexedDataEnd(c->streams[i], size);
        // A recording written in fragments lists only the fragments written:
        // one cut between two of them (a recorder killed between two
        // writes, a copy broken off) holds every packet it lists, and is
        // judged below; not one its writer finished (see
        // InputFile::unfinishedFragments).
        if (whole && !file.unfinishedFragments()) return stated;
        // Where each fragment's index lies, read once it is needed.
        std::optional<std::vector<int64_t>> fragmentList;
        const auto fragments = [&]() -> const std::vector<int64_t>& {
            if (!fragmentList) fragmentList = readTopLevelBoxes(file.path()).fragmentIndexes;
            return *fragmentList;
        };
        const auto [picture, sound] = playedTracks(file);
        std::optional<double> near[2];
        double dataEnd[2] = {kNaN, kNaN};
        double statedEnd[2] = {kNaN, kNaN};
        const int played[2] = {picture, sound};
        for (int k = 0; k < 2; ++k) {
            if (played[k] < 0) continue;
            near[k] = indexedDataEnd(c->streams[played[k]], size);
            statedEnd[k] = file.statedTrackEnd(played[k]).value_or(start + stated);
            dataEnd[k] = near[k] ? *near[k] : listedEnd(file, played[k]).value_or(statedEnd[k]);
        }
        // A fragmented file's index holds only the fragments written: a
        // track whose every packet lies inside it ends where its last
        // fragment does, and where the cut took the fragments after that
        // one (each track with its own fragments, the next of this track's
        // never written), it is cut where it decodes to; unless the other
        // track goes on well past it, a second and more than the one
        // fragment the cut may have left it (sound that stopped before the
        // pictures did, as in Matroska). In a file that lists every packet,
        // a track that ends with the other (within a tenth of a second: the
        // last fragment's tracks end within a frame of each other) and
        // holds what the file states of it is whole, and so is the file
        // where every track is.
        bool endsInFile[2] = {false, false};
        if (whole || !fragments().empty()) {
            for (int k = 0; k < 2; ++k) {
                if (played[k] < 0 || near[k] || !std::isfinite(dataEnd[k])) continue;
                if (whole) {
                    const double others = played[1 - k] >= 0 ? dataEnd[1 - k] : kNaN;
                    if (!(dataEnd[k] + kShortestHole < others) && !(dataEnd[k] + kShortestHole < statedEnd[k]))
                        continue;
                }
                if (played[1 - k] >= 0 && endedOnItsOwn(c->streams[played[k]], c->streams[played[1 - k]],
                                                         dataEnd[1 - k] - dataEnd[k], fragments()))
                    continue;
                endsInFile[k] = true;
                near[k] = dataEnd[k];
            }
        }
        if (!near[0] && !near[1]) return stated;  // only a track the editor does not play is cut
        // The length: where the earliest cut track still decodes (the index
        // counts in decoding order, pictures reordered after it), else the
        // latest end of a whole one.
        const auto [pictureEnd, soundEnd] = decodedEnds(file.path(), start, near[0], near[1]);
        const DecodedEnd* ends[2] = {&pictureEnd, &soundEnd};
        for (int k = 0; k < 2; ++k) {
            if (played[k] < 0) continue;
            if (!near[k]) {
                if (!(dataEnd[k] <= end)) end = dataEnd[k];
                continue;
            }
            if (!ends[k]->reached) continue;  // nothing of it is left
            const double at = !endsInFile[k] && ends[k]->cut ? *ends[k]->cut : *ends[k]->reached;
            if (!decoded || at < *decoded) decoded = at;
        }
        if (decoded) end = *decoded;
    } else {
        // The packets near the stated end: each track the editor plays
        // reaches its own end there, or its data stop before it.
        constexpr double kNear = 0.5;  // the last frame's own length, the rounding of the stated length
        const auto tracks = playedTracks(file);
        const int picture = tracks.first, sound = tracks.second;  // not bound as a pair: the lambdas below capture them
        const auto reached = [&](const std::vector<double>& ends, int index) {
            return index < 0 ||
                   ends[static_cast<std::size_t>(index)] >= file.statedTrackEnd(index).value_or(start + stated) - kNear;
        };
        const auto bothReached = [&](const std::vector<double>& ends) {
            return reached(ends, picture) && reached(ends, sound);
        };
        std::vector<double> ends;
        const auto at = static_cast<int64_t>((start + std::max(0.0, stated - 2)) * AV_TIME_BASE);
        // A few megabytes at most: a seek that lands far back from the end
        // says nothing, and the stated length stands (the end read as
        // infinity).
        if (av_seek_frame(c, -1, at, AVSEEK_FLAG_BACKWARD) >= 0) end = lastPacketEnd(c, 64 << 20, ends, bothReached);
        if (std::isinf(end) || (!ends.empty() && bothReached(ends))) return stated;
        // Nothing read near the end of a track: its data stop before it.
        const auto nothingOf = [&](int index) {
            return index >= 0 && (ends.empty() || !std::isfinite(ends[static_cast<std::size_t>(index)]));
        };
        const auto first = static_cast<int64_t>(start * AV_TIME_BASE);
        if ((nothingOf(picture) || nothingOf(sound)) && av_seek_frame(c, -1, first, AVSEEK_FLAG_BACKWARD) >= 0)
            end = lastPacketEnd(c, 0, ends);
        std::optional<double> near[2];
        const int played[2] = {picture, sound};
        for (int k = 0; k < 2; ++k)
            if (played[k] >= 0 && !ends.empty() && !reached(ends, played[k]))
                near[k] = ends[static_cast<std::size_t>(played[k])];
        decoded = decodedLength(file.path(), start, near[0], near[1]);
    }
    // Where the tracks still decode, read on to where the file ends.
    if (decoded) end = std::min(end, *decoded);
    const double held = end - from;
    if (stopped() || !std::isfinite(held) || held <= 0) return stated;
    return std::min(stated, held);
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

double lengthOf(InputFile& file) {
    const AVFormatContext* c = file.context();
    if (!c->pb || !c->iformat) return file.duration();
    if (statesItsLength(file)) return statedLength(file, file.duration());
    if (const double listed = isQuickTime(c) ? listedLength(file) : kNaN; listed > 0) return statedLength(file, listed);
    return unstatedLength(file);
}

// Lengths found: the import, the probe of every build and the export's
// check ask for a file's length in turn, and a file without a stated length
// is read whole for it.
VersionMemo<double>& lengths() {
    static VersionMemo<double> memo;
    return memo;
}
}  // namespace

bool statesItsLength(const InputFile& file) {
    const AVFormatContext* c = file.context();
    return c->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && std::isfinite(file.duration());
}

double heldLength(InputFile& file, const FileVersion& version) {
    if (const auto known = lengths().find(version)) return *known;
    const double length = lengthOf(file);
    lengths().keep(version, length);
    return length;
}

double heldLength(const FileVersion& version) {
    if (const auto known = lengths().find(version)) return *known;
    try {
        InputFile file(version);
        return heldLength(file, version);
    } catch (const MediaError&) {
        return kNaN;
    }
}

double readerLength(const InputFile& file) {
    if (statesItsLength(file)) return file.duration();
    const FileVersion version = file.version();
    return heldLength(version.identity ? version : FileVersion::checked(file.path()));
}

}  // namespace brim::media
