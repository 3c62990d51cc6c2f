#include "media/MediaLoader.h"

#include "media/AudioDecoder.h"
#include "media/FileNames.h"
#include "media/ImageMedia.h"
#include "media/StreamDecoder.h"
#include "media/VideoDecoder.h"
#include "platform/Folders.h"
#include "platform/Log.h"

#include "platform/JobRunner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>

namespace brim::media::MediaLoader {

namespace fs = std::filesystem;

const std::set<std::string>& videoExtensions() {
    static const std::set<std::string> kExtensions{"mov", "mp4", "m4v", "avi", "mkv"};
    return kExtensions;
}

const std::set<std::string>& audioExtensions() {
    static const std::set<std::string> kExtensions{"mp3", "m4a", "wav", "aac", "aiff", "caf", "flac"};
    return kExtensions;
}

std::optional<MediaKind> kind(const fs::path& path) {
    const std::string ext = lowerCaseExtension(path);
    if (ext.empty()) return std::nullopt;
    if (videoExtensions().count(ext)) return MediaKind::video;
    if (audioExtensions().count(ext)) return MediaKind::audio;
    if (ImageMedia::imageExtensions().count(ext)) return MediaKind::image;
    return std::nullopt;
}

platform::FilePanel importPanel() {
    const std::vector<std::string> movies(videoExtensions().begin(), videoExtensions().end());
    const std::vector<std::string> sounds(audioExtensions().begin(), audioExtensions().end());
    const auto& images = ImageMedia::imageExtensions();
    const std::vector<std::string> pictures(images.begin(), images.end());
    std::vector<std::string> all = movies;
    all.insert(all.end(), sounds.begin(), sounds.end());
    all.insert(all.end(), pictures.begin(), pictures.end());
    platform::FilePanel panel;
    panel.title = "Import Media";
    panel.types = {{"Movies, sound and pictures", all}, {"Movies", movies}, {"Sound", sounds}, {"Pictures", pictures}};
    panel.folder = platform::standardFolders().videos;
    return panel;
}

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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
// when it ends whole (its own end comes before the file's).
template <class Decoder, class ReadFrom>
std::optional<double> decodedUntil(Decoder& decoder, double start, double near, const ReadFrom& readFrom) {
    for (double back = 2;; back *= 2) {
        const double from = std::max(start, near - back);
        if (readFrom(decoder, from)) return decoder.cutOffAt();
        if (from <= start || platform::currentJobStop().stop_requested()) return std::nullopt;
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

// The length of the file as it holds it: the length its header states, or
// less where the file ends before it (a copy or a recording cut short), so
// that a clip made from it asks for no more than there is: to where each of
// its tracks still decodes. A whole file is read only near its end
// (Matroska not at all: its header says how many bytes it has); a file
// found short is read on to where it ends and decoded near there. Lengths
// estimated from the file's size follow it already.
double heldLength(InputFile& file) {
    const double stated = file.duration();
    AVFormatContext* c = file.context();
    if (!std::isfinite(stated) || c->duration_estimation_method != AVFMT_DURATION_FROM_STREAM || !c->pb) return stated;
    const int64_t size = avio_size(c->pb);
    if (size <= 0) return stated;
    const double start = c->start_time != AV_NOPTS_VALUE ? static_cast<double>(c->start_time) / AV_TIME_BASE : 0;
    double held = stated;
    if (!c->iformat) return stated;
    if (std::string_view(c->iformat->name).starts_with("matroska")) {
        // Matroska's length is where its last packet ends.
        if (matroskaWhole(file.path(), size)) return stated;
        held = lastPacketEnd(c, 0);
        if (const auto decoded = decodedLength(file.path(), start, held)) held = std::min(held, *decoded);
    } else {
        // MPEG-4 and QuickTime say where each packet lies: when the last
        // packet of every track lies inside the file, it is whole, and
        // nothing need be read.
        if (std::string_view(c->iformat->name).starts_with("mov,")) {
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
        double end = kNaN;
        // A few megabytes at most: a seek that lands far back from the end
        // says nothing, and the stated length stands (the end read as
        // infinity).
        if (av_seek_frame(c, -1, at, AVSEEK_FLAG_BACKWARD) >= 0)
            end = lastPacketEnd(c, 64 << 20, start + stated - kNear);
        if (end >= start + stated - kNear) return stated;
        // Nothing read near the end: the data stop before it.
        const auto first = static_cast<int64_t>(start * AV_TIME_BASE);
        if (!std::isfinite(end) && av_seek_frame(c, -1, first, AVSEEK_FLAG_BACKWARD) >= 0) end = lastPacketEnd(c, 0);
        if (const auto decoded = decodedLength(file.path(), start, end)) end = std::min(end, *decoded);
        held = end - start;
    }
    if (platform::currentJobStop().stop_requested() || !std::isfinite(held) || held <= 0) return stated;
    return std::min(stated, held);
}

bool tagged(AVColorTransferCharacteristic t) {
    return t != AVCOL_TRC_UNSPECIFIED && t != AVCOL_TRC_RESERVED && t != AVCOL_TRC_RESERVED0;
}
bool tagged(AVColorPrimaries p) {
    return p != AVCOL_PRI_UNSPECIFIED && p != AVCOL_PRI_RESERVED && p != AVCOL_PRI_RESERVED0;
}
}  // namespace

bool isBT709Transfer(AVColorTransferCharacteristic transfer) {
    // BT.601 (SMPTE 170M) uses the very same curve as BT.709 and is reported
    // as BT.709 by other media frameworks too.
    return transfer == AVCOL_TRC_BT709 || transfer == AVCOL_TRC_SMPTE170M;
}

bool isBT709Primaries(AVColorPrimaries primaries) { return primaries == AVCOL_PRI_BT709; }

bool isHDR(const ColourTags& tags) {
    if (tags.transfer == AVCOL_TRC_ARIB_STD_B67 || tags.transfer == AVCOL_TRC_SMPTE2084) return true;
    return tags.primaries == AVCOL_PRI_BT2020;
}

bool needsSDRCopy(const ColourTags& tags) {
    if (isHDR(tags)) return true;
    if (tagged(tags.primaries) && !isBT709Primaries(tags.primaries)) return true;
    if (tagged(tags.transfer) && !isBT709Transfer(tags.transfer)) return true;
    return false;
}

std::optional<QImage> generateThumbnail(const fs::path& path, double seconds) {
    try {
        VideoDecoder decoder(path);
        auto frame = decoder.seekExact(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
        if (!frame) return std::nullopt;
        RgbaImage rgba;
        decoder.toRgba(*frame, rgba, 320);
        QImage view(rgba.pixels.data(), rgba.width, rgba.height, rgba.stride(), QImage::Format_RGBA8888);
        return view.copy();
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

std::shared_ptr<MediaItem> missing(const fs::path& path) {
    const MediaKind k = kind(path).value_or(MediaKind::video);
    auto item = std::make_shared<MediaItem>(path, k, 0.0, PixelSize{}, 30.0f, false);
    item->markMissing();
    return item;
}

std::shared_ptr<MediaItem> load(const fs::path& path) {
    const auto k = kind(path);
    if (!k) return nullptr;
    // Taken before reading: a file changed while it is read is probed
    // again the next time the editor looks.
    const FileVersion version = FileVersion::checked(path);
    const auto& identity = version.identity;

    if (*k == MediaKind::image) {
        auto full = ImageMedia::orientedCGImage(path);
        if (!full) return nullptr;
        auto item = std::make_shared<MediaItem>(
            path, MediaKind::image, 5.0,
            PixelSize{static_cast<double>(full->width()), static_cast<double>(full->height())}, 30.0f, false);
        item->setIdentity(identity);
        item->setBytes(version.bytes);
        auto small = ImageMedia::orientedCGImage(path, 320);
        item->setThumbnail(small ? std::move(small) : std::move(full));
        return item;
    }

    auto item = std::make_shared<MediaItem>(path, *k, 0.0, PixelSize{}, 30.0f, false);
    item->setIdentity(identity);
    item->setBytes(version.bytes);
    // The message is passed on as text, never as a format.
    const auto failed = [&](const std::string& why) {
        platform::log("failed to load media " + path.filename().string() + ": " + why);
        return nullptr;
    };
    std::unique_ptr<InputFile> file;
    try {
        file = std::make_unique<InputFile>(path);
    } catch (const MediaError& e) {
        return failed(e.what());
    }
    const bool hasVideo = !file->videoTracks().empty();
    if (!file->audioTracks().empty()) {
        // Sound counts only when the decoders can open it; a header can claim
        // what no decoder takes (a WAV of 60,000 channels).
        try {
            openDecoder(file->stream(file->audioTracks().front().streamIndex));
            item->setHasAudio(true);
        } catch (const MediaError& e) {
            if (*k == MediaKind::audio || !hasVideo) return failed(e.what());
        }
    }
    const double duration = heldLength(*file);
    item->setDuration(std::isfinite(duration) ? duration : 0.0);
    if (*k == MediaKind::audio) return item;

    if (hasVideo) {
        const VideoTrack& track = file->videoTracks().front();
        item->setNaturalSize({static_cast<double>(track.displayWidth()), static_cast<double>(track.displayHeight())});
        item->setFrameRate(static_cast<float>(track.frameRate));
        item->setIsHDR(isHDR(track.colour));
        item->setNeedsSDRCopy(needsSDRCopy(track.colour));
    }
    file.reset();
    // Without a video track there is no picture to take.
    if (hasVideo) item->setThumbnail(generateThumbnail(path, std::min(item->duration() * 0.5, 0.2)));
    return item;
}

}  // namespace brim::media::MediaLoader
