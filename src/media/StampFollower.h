#pragma once
// Where a track's sound frames go, from their timestamps, when the frames
// themselves are laid end to end, sample for sample.
//
// The times a file gives its sound frames are noisy: Matroska keeps them in
// whole milliseconds (a frame of 1024 samples lasts 21.33 ms), mkvmerge gives
// the frames laced into one block the block's time plus a rounded duration
// each (the error growing frame by frame up to a dozen milliseconds, and
// starting again at the next block), and recorders that stamp their sound
// from a clock jitter by a few milliseconds. Every move of the sound away
// from end to end, to follow such noise, drops samples or puts zeros in: a
// click. So the sound is laid end to end, and the times are only followed
// on average: the follower keeps a smoothed error, the frames' times less
// where the sound laid end to end puts them, and
// - within a dead band (kDeadBand), which covers all of that noise, changes
//   nothing at all, so a file whose sound is laid exactly as it was
//   recorded stays exactly so;
// - past it, has the sound stretched or squeezed by a fraction of a per cent
//   (proportional to the excess, at most kMostRate), inaudibly, so sound
//   recorded by a clock that drifts against the one that stamped it stays
//   within a picture frame of its times however long it runs;
// - where a frame's time jumps, further than the noise can take it from the
//   smoothed error (kStep) or from where the sound is laid (kFarthest), the
//   frame is placed at its time and following starts afresh: sound lost, a
//   damaged frame skipped, a paused recording keep their silence (or
//   overlap) and stay in step after it.
// Pure logic, in seconds, so that its rules are tested without files.

namespace brim::media {

class StampFollower {
public:
    // The smoothed error is the raw one averaged twice in a row, each
    // average following with this time constant, in seconds of sound: long
    // enough together to average the noise of many frames (a laced block
    // lasts 0.17 s), short enough to follow a drift closely. Averaged once,
    // over twice as long, the error would change a little at every frame
    // with the noise of its time, and the rate with it, spreading some of a
    // pure tone around it (55 to 60 dB under it); averaged twice, far less
    // of that noise reaches the rate.
    static constexpr double kSettle = 0.25;
    // No correction while the smoothed error stays within this, in seconds:
    // rounding, lacing and jitter average to a few milliseconds at most.
    static constexpr double kDeadBand = 0.010;
    // Past the dead band, the sound's rate changes by the excess error per
    // this many seconds (one second: 1 ms of error past the band, 0.1 %),
    // so a steady drift d settles at kDeadBand + d × kCatchUp behind its
    // times (11 ms for 0.1 %).
    static constexpr double kCatchUp = 1.0;
    // The largest change of rate, 0.5 %: far more than any recorder's clock
    // drifts, and still a pitch change no one hears.
    static constexpr double kMostRate = 0.005;
    // A frame whose raw error lies further than this from the smoothed one
    // is a jump: further than rounding, lacing and jitter take a frame from
    // the average (a dozen milliseconds where a seek lands on the last frame
    // of a laced block), and nearer than the shortest frame a coder loses
    // whole (20 ms of Opus, 21 ms of AAC at 48 kHz).
    static constexpr double kStep = 0.015;
    // A frame further than this from where the sound is laid is a jump too,
    // whatever came before (GStreamer's sinks resync past the same 40 ms):
    // a drift faster than kMostRate corrects is placed anew from here.
    static constexpr double kFarthest = 0.040;

    // What becomes of a frame.
    struct Step {
        // The frame is placed at its time (the first frame, or a jump), not
        // laid after the sound before it.
        bool placed = false;
        // The sound from this frame on is resampled to this many more
        // samples per sample (0.001: a tenth of a per cent more, the sound
        // laid later; negative: fewer).
        double rate = 0;
    };

    // `tick` is the precision of the container's times, in seconds: a frame
    // within one tick of where it belongs never counts as a jump, however
    // coarse the tick.
    explicit StampFollower(double tick = 0) : tick_(tick) {}

    // A frame stamped `stamp` seconds that, laid end to end after the sound
    // before it, would start at `laidAt`, and lasts `duration` seconds of the
    // file. The first frame is placed at its time (`laidAt` unused).
    Step frame(double stamp, double laidAt, double duration);

    // The rate a frame without a time goes on at: it follows the one before.
    double rate() const { return rate_; }
    // The smoothed error, in seconds: how far the times lie after where the
    // sound is laid, on average.
    double error() const { return error_; }

private:
    Step placeAnew();

    double tick_ = 0;
    bool started_ = false;
    double averaging_ = 0;  // the raw error averaged once
    double error_ = 0;      // and again
    double rate_ = 0;
};

}  // namespace brim::media
