#pragma once
// RAII ownership of every FFmpeg object the media layer touches, and the one
// error type its readers and writers throw. Engines that degrade (the probe,
// waveforms) catch MediaError at their boundary and answer "nothing".
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace brim::media {

class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    MediaError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    // FFmpeg's AVERROR code behind the error (AVERROR(ENOSPC) for a full
    // disk), 0 when it has none.
    int code() const { return code_; }

private:
    int code_ = 0;
};

// A file that no longer holds the bytes it was read as before (another file
// put at its path, or this one written over): not opened in its place.
class FileReplaced : public MediaError {
public:
    using MediaError::MediaError;
};

// The text FFmpeg gives for an AVERROR code.
std::string ffmpegErrorText(int code);

// Throws MediaError("<what>: <FFmpeg's text>", code) when code is negative; returns
// code otherwise so calls can be wrapped in place.
int check(int code, const char* what);

// Quietens FFmpeg's own logging once per process: problems reach the user
// through results and our own log lines, not through library chatter.
void initialiseFFmpeg();

// The errors FFmpeg met while it read one file's container. A demuxer says
// that a file did not read cleanly (it lost its place in damaged bytes and
// searched on for the next whole element, or the file ended inside one)
// only in its log, never through a return code: a read after such a search
// hands out the next good packet, and one that meets the file's end mid-way
// answers with the end, as a whole file does. The readers tell damage from
// a file as it was written by this count (see StreamDecoder).
class ReadTrouble {
public:
    ReadTrouble() = default;
    ReadTrouble(const ReadTrouble&) = delete;
    ReadTrouble& operator=(const ReadTrouble&) = delete;
    // Has every error FFmpeg logs for `context` (an opened input) counted
    // here; this must outlive the context.
    void watch(AVFormatContext* context);
    unsigned errors() const { return errors_.load(std::memory_order_relaxed); }

private:
    friend struct ReadTroubleLog;
    static constexpr std::uint64_t kTag = 0x6272696d2d726561;  // tells ours from another user's opaque
    std::uint64_t tag_ = kTag;
    std::atomic<unsigned> errors_{0};
};

namespace detail {
struct InputFormatDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFormatDeleter {
    void operator()(AVFormatContext* c) const;  // closes the file, frees the context
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
}  // namespace detail

using InputFormatPtr = std::unique_ptr<AVFormatContext, detail::InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, detail::OutputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, detail::CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, detail::FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, detail::PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, detail::SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, detail::SwrDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, detail::AudioFifoDeleter>;

// An options dictionary, freed with its owner; FFmpeg calls take `&guard.d`.
struct DictionaryGuard {
    AVDictionary* d = nullptr;
    DictionaryGuard() = default;
    DictionaryGuard(const DictionaryGuard&) = delete;
    DictionaryGuard& operator=(const DictionaryGuard&) = delete;
    ~DictionaryGuard() { av_dict_free(&d); }
};

// Allocating constructors that throw instead of returning null.
FramePtr makeFrame();
PacketPtr makePacket();

// Seconds of a timestamp in a time base; NaN for AV_NOPTS_VALUE.
double toSeconds(int64_t ts, AVRational timeBase);

}  // namespace brim::media
