#pragma once
// The decoding loop both decoders share: one track's packets read from the
// file, handed to its decoder, and the frames taken back out.
//
// Damage never ends a track before its time. A packet the decoder rejects,
// whatever code it answers with, is skipped and decoding goes on at the next
// one, as players do. A file that cannot be read any further (its media data
// cut off, or its container damaged) ends the track there, as its real end
// would, so everything before the damage still decodes. Each of the two is
// logged once per reader.
#include "media/InputFile.h"

#include <limits>
#include <optional>

namespace brim::media {

// The largest channel count the decoders convert (swresample's own limit).
inline constexpr int kMaxAudioChannels = 64;

// A decoder opened for one stream, with the stream's parameters and packet
// time base. Video decoders use `threads` threads (0: one per core) and
// refuse frames over kMaxFramePixels; audio tracks need a sample rate and 1
// to kMaxAudioChannels channels. Throws MediaError when the stream cannot be
// decoded.
CodecContextPtr openDecoder(const AVStream* stream, int threads = 0);

class StreamDecoder {
public:
    // Decodes track `streamIndex` of `file`, which must outlive it; the file's
    // other tracks are no longer read. A video track decodes on `threads`
    // threads (0: one per core). Throws MediaError (see openDecoder).
    StreamDecoder(InputFile& file, int streamIndex, int threads = 0);

    AVCodecContext* codec() const { return codec_.get(); }
    AVStream* stream() const { return stream_; }

    // The next frame in presentation order into `frame`; false at the end of
    // the track. Throws MediaError only when memory runs out.
    bool receive(AVFrame* frame);

    // Where a seek left the file.
    enum class Landing {
        Nowhere,   // the file could not be moved at all
        KeyFrame,  // a key frame at or before the time asked for
        Start,     // the track's first key frame: asked for, or where a failed seek falls back to
    };
    // Moves the file to the key frame at or before `seconds` (the first one
    // for times at or before the track's start, or not finite), empties the
    // decoder and forgets what decoding found since the last seek (where
    // the track ended early, the first packet, pictures skipped).
    Landing seek(double seconds);

    // Video: pictures presented before `seconds` that no other picture
    // refers to are skipped, not decoded (a seek on its way to a later
    // time does not need them). NaN: every picture is decoded. Applies to
    // packets sent from now on.
    void setSkipBefore(double seconds) { skipBefore_ = seconds; }
    // The latest presentation time, in seconds, of a packet sent since the
    // last seek (or forgetSkipped()) while such pictures were skipped; NaN
    // when none was.
    double skippedUpTo() const { return skippedUpTo_; }
    void forgetSkipped() { skippedUpTo_ = std::numeric_limits<double>::quiet_NaN(); }

    // Timestamps (stream time base) of the first packet read since the last
    // seek; AV_NOPTS_VALUE where unknown. After a seek it is the key frame
    // decoding started from.
    int64_t firstPacketPts() const { return firstPts_; }
    int64_t firstPacketDts() const { return firstDts_; }

    // Set once decoding since the last seek has ended well short of the end
    // the file states (its data cut off or unreadable from there): the
    // time, in seconds of the file's timeline, up to which it could be
    // decoded. Nothing while this run of decoding has not ended early, or
    // where the file states no end. A seek starts a new run: nothing found
    // before it carries over.
    std::optional<double> cutOffAt() const { return cutOffAt_; }

private:
    void feed();
    void skipDamage(int code);
    void endAtDamage(int code);
    void restart();
    void noteFrame(const AVFrame* frame);
    void noteEnd();

    InputFile& file_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
    bool holding_ = false;  // packet_ waits to be sent again after the decoder hands out frames
    bool draining_ = false;
    bool finished_ = false;
    bool sawPacket_ = false;
    int64_t firstPts_ = AV_NOPTS_VALUE;
    int64_t firstDts_ = AV_NOPTS_VALUE;
    bool loggedSkip_ = false;
    bool loggedEnd_ = false;
    bool readFailed_ = false;  // a read error (not the file's end) ended the track
    // The furthest end of any frame decoded, in seconds; NaN before the first.
    double reached_ = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> cutOffAt_;
    double skipBefore_ = std::numeric_limits<double>::quiet_NaN();
    double skippedUpTo_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace brim::media
