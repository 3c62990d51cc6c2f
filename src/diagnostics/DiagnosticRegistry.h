#pragma once
// The command-line diagnostic modes and the start-up dispatch over them.
//
// Each mode registers itself (RegisterModes.cpp) with the step it takes in
// the dispatch order and the way the process waits for it:
//  - InsideMode: one call that examines the arguments itself and returns an
//    exit status when it ran, nothing when none of its flags applies;
//  - BackgroundTask: selected by an argument exactly equal to one of its
//    flags; runs on a background thread while the main thread waits;
//  - MainThreadTask: selected the same way; started on the main thread and
//    finished later, while the main loop is pumped in 0.05 s slices.
// The first step whose flag is present runs; nothing after it does.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim::diagnostics {

using Arguments = std::vector<std::string>;

enum class WaitStyle { InsideMode, BackgroundTask, MainThreadTask };

struct DiagnosticMode {
    int step = 0;                    // position in the dispatch order
    std::string name;                // e.g. "wavetest", for logs and docs
    std::vector<std::string> flags;  // every flag that may select the mode
    WaitStyle style = WaitStyle::InsideMode;
    // InsideMode: the exit status when the mode ran, nothing otherwise.
    std::function<std::optional<int>(const Arguments&)> runIfRequested;
    // BackgroundTask: true when every rule passed. Must not need the main thread.
    std::function<bool()> run;
    // MainThreadTask: starts on the main thread and calls done(passed) once.
    std::function<void(std::function<void(bool)> done)> start;
};

class DiagnosticRegistry {
public:
    void add(DiagnosticMode mode);
    // Modes in dispatch order (by step; equal steps keep registration order).
    const std::vector<DiagnosticMode>& modes() const { return modes_; }

    // True when an argument equals a flag of any registered mode: the run is
    // then headless, and the caller forces the offscreen platform before the
    // application object exists.
    bool selectsDiagnostic(const Arguments& args) const;

    // Offers the arguments to each mode in order. Returns the exit status of
    // the mode that ran, or nothing when no mode was selected (the editor
    // starts). `pumpMainLoop(seconds)` runs the main event loop for about
    // that long; it is used only while a MainThreadTask runs.
    std::optional<int> dispatch(const Arguments& args,
                                const std::function<void(double)>& pumpMainLoop) const;

    // The process-wide registry, filled by registerDiagnosticModes().
    static DiagnosticRegistry& shared();

private:
    std::vector<DiagnosticMode> modes_;
};

// Adds every mode this build has. Later modes add one line each.
void registerDiagnosticModes(DiagnosticRegistry& registry);

// The status convention of every mode.
inline constexpr int kPassed = 0;
inline constexpr int kFailed = 1;
inline constexpr int kInputMissing = 2;

}  // namespace brim::diagnostics
