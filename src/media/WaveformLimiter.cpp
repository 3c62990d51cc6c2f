#include "media/WaveformLimiter.h"

namespace brim::media {

platform::Limiter& waveformLimiter() {
    // Slots and waiting jobs keep the limiter's state alive, so this may be
    // destroyed at exit before them.
    static platform::Limiter limiter(2);
    return limiter;
}

}  // namespace brim::media
