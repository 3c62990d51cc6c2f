/*
 * Reads a written movie's sound back for its true peak and drives new encodings to bring it under
 * a ceiling. soundTruePeakDB runs the first sound track, decoded to stereo float, through the
 * loudness meter. holdUnderCeiling compares each reading with the ceiling and, through the
 * caller's encodeAgain, tries the quieter gains from quieterGain until the reading is under the
 * ceiling or the passes run out.
 */
#include "export/SoundCeiling.h"

#include "audio/Loudness.h"
#include "composition/AudioMixer.h"
#include "media/AudioDecoder.h"
#include "platform/JobRunner.h"

#include <algorithm>
#include <cmath>

namespace brim::exporting {

std::optional<double> soundTruePeakDB(const std::filesystem::path& file, const std::function<void(double)>& progress,
                                      std::stop_token stop) {
    media::AudioDecoder decoder(file, media::AudioOutput::Stereo48kFloat);
    const double length = decoder.track().duration;
    audio::LoudnessAccumulator meter(composition::AudioMixer::kSampleRate);
    media::AudioChunk chunk;
    bool any = false;
    double end = 0;
    while (decoder.next(chunk)) {
        platform::throwIfStopped(stop);
        meter.feed(chunk.float32(), chunk.frames);
        any = any || chunk.frames > 0;
        // The last chunk's end time is the meter's length and drives progress.
        end = chunk.start + chunk.duration();
        if (progress && length > 0 && std::isfinite(length)) progress(std::clamp(end / length, 0.0, 1.0));
    }
    if (!any) return std::nullopt;
    return meter.finish(end).truePeakDB;
}

double quieterGain(double gain, double readingDB, double ceilingDB, int pass) {
    // The margin doubles each pass: 0.3, 0.6, 1.2 and 2.4 dB; a pass below 1 counts as 1.
    const double margin = 0.3 * std::pow(2.0, std::max(pass, 1) - 1);
    const double excess = std::max(readingDB - ceilingDB, 0.0);
    // A reading of −0.5 against a ceiling of −1 at pass 1 takes 0.8 dB off, so the gain is
    // multiplied by about 0.912.
    return gain * std::pow(10.0, -(excess + margin) / 20);
}

CeilingHold holdUnderCeiling(double firstReadingDB, double ceilingDB,
                             const std::function<std::optional<double>(double gain, int pass)>& encodeAgain,
                             std::stop_token stop) {
    CeilingHold hold;
    hold.firstReadingDB = hold.readingDB = firstReadingDB;
    while (hold.readingDB > ceilingDB && hold.passes < kMaxSoundPasses) {
        platform::throwIfStopped(stop);
        ++hold.passes;
        const double gain = quieterGain(hold.gain, hold.readingDB, ceilingDB, hold.passes);
        const std::optional<double> reading = encodeAgain(gain, hold.passes);
        if (!reading) {
            // A failed encoding drops the earlier passes as well, putting back the first reading
            // and a gain of 1.
            hold.readingDB = firstReadingDB;
            hold.gain = 1;
            hold.keptFirst = true;
            break;
        }
        hold.gain = gain;
        hold.readingDB = *reading;
    }
    return hold;
}

}  // namespace brim::exporting
