#include "diagnostics/DiagnosticRegistry.h"

namespace brim::diagnostics {

// Dispatch steps, first match wins:
//  1 selftest family   2 loudness family   3 wavetest   4 lanetest
//  5 speedtest         6 captionaudiotest  7 relinktest 8 cachename/cachetest
// A mode that this build does not have yet is simply not registered, so its
// flag starts the editor like any unknown flag.
void registerDiagnosticModes(DiagnosticRegistry& registry) {
    (void)registry;
}

}  // namespace brim::diagnostics
