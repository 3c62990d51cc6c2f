#include "media/HeldLength.h"

#include "media/AudioDecoder.h"
#include "media/VersionMemo.h"
#include "media/VideoDecoder.h"
#include "platform/JobRunner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string_view>

namespace brim::media {

namespace fs = std::filesystem;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool stopped() { return platform::currentJobStop().stop_requested(); }

// Reads packets from where the file stands on, to its end or a read that
// fails: the latest end of any packet, in seconds of the file (NaN when none
// came). Stops once `enough` is reached, and gives up (infinity: nothing is
// known) once `budget` bytes of the file lie behind where it started (0: no
// limit).
double lastPacketEnd(AVFormatContext* c, int64_t budget, double enough = kNaN) {
    PacketPtr packet = makePacket();
    const int64_t from = c->pb ? avio_tell(c->pb) : 0;
    double end = kNaN;
    while (av_read_frame(c, packet.get()) >= 0) {
        const AVStream* s = c->streams[packet->stream_index];
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (at != AV_NOPTS_VALUE) {
            const double t = static_cast<double>(at + std::max<int64_t>(packet->duration, 0)) * av_q2d(s->time_base);
            if (std::isfinite(t) && !(t <= end)) end = t;
        }
        av_packet_unref(packet.get());
        if (end >= enough) break;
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

// Where a track cut off decodes to, read on to its end from `near` (or
// from further back, where nothing decodes from there): its cut, nothing
// when it ends whole.
template <class Decoder, class ReadFrom>
std::optional<double> decodedUntil(Decoder& decoder, double start, double near, const ReadFrom& readFrom) {
    for (double back = 2;; back *= 2) {
        const double from = std::max(start, near - back);
        if (readFrom(decoder, from)) return decoder.cutOffAt();
        if (from <= start || stopped()) return std::nullopt;
    }
}

// Where every track the editor plays of a file found short (its first
// picture and its first sound) still decodes: the earliest of their cuts,
// nothing when no track is cut.
std::optional<double> decodedLength(const fs::path& path, double start, double near) {
    std::optional<double> until;
    const auto earliest = [&](std::optional<double> cut) {
        if (cut && (!until || *cut < *until)) until = cut;
    };
    try {
        VideoDecoder picture(path);
        earliest(decodedUntil(picture, start, near, [](VideoDecoder& d, double from) {
            bool any = d.seekExact(from).has_value();
            while (d.next()) any = true;
            return any;
        }));
    } catch (const MediaError&) {
        // No picture to play: nothing to judge.
    }
    try {
        AudioDecoder sound(path, AudioOutput::NativeInt16);
        earliest(decodedUntil(sound, start, near, [](AudioDecoder& d, double from) {
            d.seek(from);
            bool any = false;
            AudioChunk chunk;
            while (d.next(chunk)) any = true;
            return any;
        }));
    } catch (const MediaError&) {
    }
    return until;
}

bool isMatroska(const AVFormatContext* c) { return std::string_view(c->iformat->name).starts_with("matroska"); }
bool isQuickTime(const AVFormatContext* c) { return std::string_view(c->iformat->name).starts_with("mov,"); }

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

// The length of a file whose container states it: that length, or less
// where the file ends before it (a copy or a recording cut short), so that a
// clip made from it asks for no more than there is.
double statedLength(InputFile& file) {
    const double stated = file.duration();
    AVFormatContext* c = file.context();
    const int64_t size = avio_size(c->pb);
    if (size <= 0) return stated;
    const double start = startOf(c);
    double end = kNaN;
    // Matroska's length is where its last packet ends; the others' runs
    // from their start.
    double from = start;
    if (isMatroska(c)) {
        if (matroskaWhole(file.path(), size)) return stated;
        end = lastPacketEnd(c, 0);
        from = 0;
    } else {
        // MPEG-4 and QuickTime say where each packet lies: when the last
        // packet of every track lies inside the file, it is whole, and
        // nothing need be read.
        if (isQuickTime(c)) {
            bool inside = c->nb_streams > 0;
            for (unsigned i = 0; i < c->nb_streams && inside; ++i) {
                const int entries = avformat_index_get_entries_count(c->streams[i]);
                const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(c->streams[i], entries - 1) : nullptr;
                inside = last && last->pos >= 0 && last->pos + last->size <= size;
            }
            if (inside) return stated;
        }
        constexpr double kNear = 0.5;  // the last frame's own length, the rounding of the stated length
        const auto at = static_cast<int64_t>((start + std::max(0.0, stated - 2)) * AV_TIME_BASE);
        // A few megabytes at most: a seek that lands far back from the end
        // says nothing, and the stated length stands (the end read as
        // infinity).
        if (av_seek_frame(c, -1, at, AVSEEK_FLAG_BACKWARD) >= 0)
            end = lastPacketEnd(c, 64 << 20, start + stated - kNear);
        if (end >= start + stated - kNear) return stated;
        // Nothing read near the end: the data stop before it.
        const auto first = static_cast<int64_t>(start * AV_TIME_BASE);
        if (!std::isfinite(end) && av_seek_frame(c, -1, first, AVSEEK_FLAG_BACKWARD) >= 0)
            end = lastPacketEnd(c, 0);
    }
    // Read on to where the file ends: decoded near there.
    if (const auto decoded = decodedLength(file.path(), start, end)) end = std::min(end, *decoded);
    const double held = end - from;
    if (stopped() || !std::isfinite(held) || held <= 0) return stated;
    return std::min(stated, held);
}

double lengthOf(InputFile& file) {
    const AVFormatContext* c = file.context();
    if (!c->pb || !c->iformat) return file.duration();
    return statesItsLength(file) ? statedLength(file) : unstatedLength(file);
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
