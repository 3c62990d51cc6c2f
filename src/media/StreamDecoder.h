#pragma once
// The decoding loop both decoders share: one track's packets read from the
// file, handed to its decoder, and the frames taken back out.
//
// Damage never ends a track before its time. A packet the decoder rejects,
// whatever code it answers with, is skipped and decoding goes on at the next
// one, as players do. A file that cannot be read any further (its media data
// cut off, or its container damaged) ends the track there, as its real end
// would, so everything before the damage still decodes. Each of the two is
// logged once per reader. Where decoding goes on past a stretch that gave
// nothing because of damage (packets rejected, or bytes the container's
// reader had to search past), the stretch is kept as a hole, so the readers
// can say where a file is damaged inside; a file's own pauses (its times
// jumping where it reads cleanly) are no hole.
#include "media/FileEnds.h"
#include "media/InputFile.h"

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace brim::media {

// The largest channel count the decoders convert (swresample's own limit).
inline constexpr int kMaxAudioChannels = 64;

// A hole shorter than this, or than two of its track's frames, is not kept:
// a picture held a frame or two longer, or a click of missing sound, is what
// a lost packet or two leaves (a dropped frame, one damaged sound packet of
// 20-30 ms) and what players pass over without a sign, while the rounding of
// timestamps (Matroska's milliseconds, AVI's frame counts) and encoders'
// priming only ever jump by a few milliseconds. From a tenth of a second
// on, a held picture or silence is seen or heard as such.
inline constexpr double kShortestHole = 0.1;

// How far the samples of a decoded sound frame reach: whether one is not a
// number (or infinite), which no sound is, and whether one lies past
// kLoudestSample times full scale.
struct SampleReach {
    bool notANumber = false;
    bool pastLoudest = false;
};
SampleReach sampleReach(const AVFrame* frame);
// Sound in floating point may legally lie far past full scale (a file of
// 32-bit float samples holds whatever it was given), and such a file decodes
// without an error: what it holds is its sound. Right after a decoder
// refused damaged bytes, though, what it hands out may be garbage (FFmpeg's
// AAC decoder then at times decodes memory it never wrote, dozens of times
// full scale): sound past this many times full scale within
// kDamageAftermath seconds of a refusal is damage.
inline constexpr double kLoudestSample = 16;
inline constexpr double kDamageAftermath = 0.5;

// A stretch of a track, in seconds of the file, that damage left without
// anything good in it: from the end of the last good frame to the start of
// the next one, and for pictures on to the first picture that is whole
// again (a key picture), since those decoded in between lean on pictures
// the damage took and come out broken.
struct TrackHole {
    double from = 0;
    double to = 0;
    friend bool operator==(const TrackHole&, const TrackHole&) = default;
};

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

    // Whether a seek first decodes on to where a picture hole it leaves
    // ends (see seek()); off by default. Asked between frames while it
    // does: `interrupt` true leaves that for good.
    void setLearnsHoleEnds(bool learns) { learnsHoleEnds_ = learns; }
    void setInterrupt(std::function<bool()> interrupt) { interrupt_ = std::move(interrupt); }

    // Where a seek left the file. A sound track that no seek of its own
    // places (Matroska lists a track's places only where its blocks are
    // marked as key frames, which other writers leave off sound) is placed
    // by the clusters another track lists, or from the first cluster, and
    // the packets before the time are passed over. A track of which the
    // index holds no packet at all (MPEG-4, QuickTime) lands anywhere: there
    // is nothing of it to read.
    enum class Landing {
        Nowhere,   // the file could not be moved at all
        KeyFrame,  // a key frame at or before the time asked for
        Start,     // the track's first key frame: asked for, or where a failed seek falls back to
    };
    // Moves the file to the key frame at or before `seconds` (the first one
    // for times at or before the track's start, or not finite), empties the
    // decoder and forgets what decoding found since the last seek (where
    // the track ended early, the first packet, pictures skipped). Nothing is
    // read past what the seek shows, unless the decoder learns holes' ends:
    // a picture hole whose end is not known yet is then first decoded on to
    // (see holes()), once per hole; a hole that no key picture closes runs
    // to the track's end, and one the interrupt left is not decoded on to
    // again. Otherwise it is known as far as decoding went.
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

    // Set once decoding since the last seek has reached where the track
    // ends early (cut off or unreadable from there): the time, in seconds of
    // the file's timeline, up to which it could be decoded. Judged by
    // judgeRun (FileEnds.h) at the end of the run, against the judgement of
    // the file (where a cut took the rest of the track) and what the run met
    // on its way (damage, a read that failed, the file cut while it was
    // read). Nothing while this run of decoding has not ended early. A seek
    // starts a new run: nothing found before it carries over.
    std::optional<double> cutOffAt() const { return cutOffAt_; }
    // Whether the run since the last seek met nothing of the track, which
    // is silence there, not damage: a track that holds no sound at all (a
    // recorder's whose microphone gave nothing), or sound that ended before
    // a place another track lent (see judgeRun).
    bool heldNothing() const;
    // Judges the ends of runs against `known` rather than the judgement of
    // the file: for the judgement's own reads.
    void judgeEndsBy(const TrackEnd& known) { known_ = known; }

    // The holes decoding has gone past since the decoder was opened, in the
    // order found, each once (a hole found again, or one that meets or all
    // but meets a hole found before, widens that hole): between two frames decoded one after the other, where the
    // second starts more than kShortestHole (and two frames) after the first
    // ends, and, for sound, between where a seek asked to start and its
    // first frame; and only where packets were read for that stretch and
    // gave nothing, or where the container's reader met bytes it could not
    // read between the packets on either side (data missing from a file
    // that keeps its times with its data, as Matroska does, unlike MPEG-4's
    // index). A picture hole grows while the pictures after it are not
    // whole, up to the next key picture (or to the track's end, where none
    // comes). Frames far apart in a file that
    // reads cleanly (pictures standing still, a recording paused, sound
    // that stops and starts again) and pictures passed over on purpose
    // (setSkipBefore) make no hole.
    const std::vector<TrackHole>& holes() const { return holes_; }
    // The hole `seconds` lies inside, when one has been found there.
    std::optional<TrackHole> holeAround(double seconds) const;

private:
    Landing place(double seconds);
    bool placedByOwnIndex(double seconds) const;
    bool lendPlaces();
    bool catchingUp();
    void feed();
    void skipDamage(int code);
    void endAtDamage(int code);
    void restart();
    void noteFrame(const AVFrame* frame);
    void notePacket(bool skipped, bool troubled);
    void noteHole(double from, double to, double frameLength);
    void noteEnd();
    bool othersGoOnPast(double seconds);
    bool pastWhileReading(double seconds);
    bool damagedSound(const AVFrame* frame) const;

    InputFile& file_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
    // While sound is read from a place before the time asked for (NaN: it
    // is not), the latest packet passed over, and the one read after it,
    // which waits while the kept one is decoded first.
    double catchUpTo_ = std::numeric_limits<double>::quiet_NaN();
    PacketPtr kept_;
    PacketPtr queued_;
    // How the reading ended while the kept packet is decoded last (0: it
    // goes on), and whether damaged bytes came before that end.
    int readEnd_ = 0;
    bool readEndTroubled_ = false;
    bool lentPlaces_ = false;  // the places of the others were lent to the track once
    bool holding_ = false;  // packet_ waits to be sent again after the decoder hands out frames
    bool draining_ = false;
    bool finished_ = false;
    bool sawPacket_ = false;
    int64_t firstPts_ = AV_NOPTS_VALUE;
    int64_t firstDts_ = AV_NOPTS_VALUE;
    bool loggedSkip_ = false;
    bool loggedEnd_ = false;
    bool readFailed_ = false;  // a read error (not the file's end) ended the track
    bool heldNothing_ = false;  // the run met nothing of the track, which is silence there
    // What is known of where the track ends, asked of the file's judgement
    // at the end of the first run.
    std::optional<TrackEnd> known_;
    bool runFromStart_ = true;  // this run of decoding began at the track's start (the opening, or a seek there)
    // The furthest end of any frame decoded, in seconds; NaN before the first.
    double reached_ = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> cutOffAt_;
    double skipBefore_ = std::numeric_limits<double>::quiet_NaN();
    double skippedUpTo_ = std::numeric_limits<double>::quiet_NaN();
    // Since the last seek: where it asked to start (NaN when nothing was
    // asked, or once a frame came), the end of the last frame decoded (NaN
    // before the first), the times of the packets sent to be decoded and of
    // the pictures passed over on purpose, where the last packet read ends
    // in decoding order (NaN when unknown) and the stretches, in that
    // order, between two packets whose reading met damaged bytes.
    double runFrom_ = std::numeric_limits<double>::quiet_NaN();
    double runEnd_ = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> sentInRun_;
    std::vector<double> skippedInRun_;
    double packetsEnd_ = std::numeric_limits<double>::quiet_NaN();
    double lastPacketAt_ = std::numeric_limits<double>::quiet_NaN();  // decoding time of the last packet
    double lastShownAt_ = std::numeric_limits<double>::quiet_NaN();   // its presentation time
    std::vector<TrackHole> troubleInRun_;
    // The container's reader met damaged bytes since this track's last
    // packet (reading other tracks' packets, or skipping them), and the read
    // that ended the run did.
    bool troubleSincePacket_ = false;
    bool endedInTrouble_ = false;
    bool errorSinceFrame_ = false;  // the decoder refused something since the last frame it gave
    // The presentation time, in seconds, of the last packet sent, and of the
    // one sent last when the decoder last refused something (NaN: none since
    // the last seek).
    double sentAt_ = std::numeric_limits<double>::quiet_NaN();
    double refusedAt_ = std::numeric_limits<double>::quiet_NaN();
    // The container keeps packet times apart from the data (MPEG-4 and
    // QuickTime, in their index): damage to the data never moves a time,
    // and a jump in the times is the file as it was written (pictures that
    // stood still).
    bool timesInIndex_ = false;
    std::vector<TrackHole> holes_;
    // By hole: its end is known (a whole picture after it came, the track
    // ended inside it, or it is sound's), so a seek need not decode on to
    // find it again; and a seek has decoded on to find it once.
    std::vector<bool> mended_;
    std::vector<bool> pursued_;
    bool learnsHoleEnds_ = false;
    std::function<bool()> interrupt_;
    // The picture hole the frames since it go on to widen, until a whole
    // picture comes.
    std::optional<std::size_t> mending_;
};

}  // namespace brim::media
