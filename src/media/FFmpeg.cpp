#include "media/FFmpeg.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

namespace brim::media {

std::string ffmpegErrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
    return buffer;
}

int check(int code, const char* what) {
    if (code < 0) throw MediaError(std::string(what) + ": " + ffmpegErrorText(code), code);
    return code;
}

struct ReadTroubleLog {
    // Matroska's reader says a file is broken when a block it meets after a
    // seek is not marked as a key frame though its track's are never so
    // marked: writers other than FFmpeg's leave the flag off every sound
    // block, and a seek meets one at once. That says nothing of the bytes.
    static bool aboutKeyFlags(const char* format) {
        return format && std::string_view(format).starts_with("File is broken, keyframes not correctly marked");
    }

    // Called for every message FFmpeg logs, on any thread, whatever its
    // level: it counts the errors of watched inputs, then leaves the
    // message to FFmpeg's own handling (quiet below AV_LOG_FATAL).
    static void callback(void* object, int level, const char* format, va_list arguments) {
        if (level <= AV_LOG_ERROR && object && !aboutKeyFlags(format)) {
            // Every object FFmpeg logs for starts with its class.
            const AVClass* kind = *static_cast<const AVClass* const*>(object);
            if (kind == avformat_get_class()) {
                const auto* context = static_cast<const AVFormatContext*>(object);
                auto* trouble = static_cast<ReadTrouble*>(context->opaque);
                if (context->iformat && trouble && trouble->tag_ == ReadTrouble::kTag)
                    trouble->errors_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        av_log_default_callback(object, level, format, arguments);
    }
};

void initialiseFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        av_log_set_callback(&ReadTroubleLog::callback);
    });
}

void ReadTrouble::watch(AVFormatContext* context) { context->opaque = this; }

namespace detail {
void OutputFormatDeleter::operator()(AVFormatContext* c) const {
    if (!c) return;
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
}
}  // namespace detail

FramePtr makeFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw MediaError("out of memory (frame)");
    return f;
}

PacketPtr makePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw MediaError("out of memory (packet)");
    return p;
}

double toSeconds(int64_t ts, AVRational timeBase) {
    if (ts == AV_NOPTS_VALUE) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(ts) * av_q2d(timeBase);
}

}  // namespace brim::media
