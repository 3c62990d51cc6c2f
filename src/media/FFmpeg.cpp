#include "media/FFmpeg.h"

#include <cmath>
#include <limits>
#include <mutex>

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

void initialiseFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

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
