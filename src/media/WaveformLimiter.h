#pragma once
// The process-wide limit on waveform extractions: two at once, first come
// first served, whichever editor asks.
#include "platform/Limiter.h"

namespace brim::media {

platform::Limiter& waveformLimiter();

}  // namespace brim::media
