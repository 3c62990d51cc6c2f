/*
 * Keeps the diagnostic modes sorted by step and offers the command-line arguments to them in that
 * order; the first mode that runs decides the exit status. add keeps the order, shared builds the
 * process-wide instance once through registerDiagnosticModes, and dispatch runs a selected mode
 * according to its WaitStyle.
 */
#include "diagnostics/DiagnosticRegistry.h"

#include <algorithm>
#include <thread>

namespace brim::diagnostics {

namespace {
// Only whole-string equality counts: "--lanetest=1" or a prefix does not select a mode.
bool hasExactArgument(const Arguments& args, const std::vector<std::string>& flags) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
        return std::find(flags.begin(), flags.end(), a) != flags.end();
    });
}
}  // namespace

void DiagnosticRegistry::add(DiagnosticMode mode) {
    // upper_bound with `step < m.step` places the new mode after every mode of equal step: adding
    // step 3 to steps [1, 3, 3, 5] inserts at index 3.
    auto at = std::upper_bound(modes_.begin(), modes_.end(), mode.step,
                               [](int step, const DiagnosticMode& m) { return step < m.step; });
    modes_.insert(at, std::move(mode));
}

bool DiagnosticRegistry::selectsDiagnostic(const Arguments& args) const {
    // InsideMode flags count here too, although dispatch leaves their matching to the mode's own
    // function.
    return std::any_of(modes_.begin(), modes_.end(),
                       [&](const DiagnosticMode& m) { return hasExactArgument(args, m.flags); });
}

std::optional<int> DiagnosticRegistry::dispatch(const Arguments& args,
                                                const std::function<void(double)>& pumpMainLoop) const {
    for (const DiagnosticMode& mode : modes_) {
        switch (mode.style) {
            case WaitStyle::InsideMode:
                if (mode.runIfRequested) {
                    // An InsideMode is asked regardless of its flags; nothing means it did not
                    // apply and the loop moves on.
                    if (auto status = mode.runIfRequested(args)) return status;
                }
                break;
            case WaitStyle::BackgroundTask: {
                if (!mode.run || !hasExactArgument(args, mode.flags)) break;
                // The main thread does nothing else meanwhile: joining the
                // task is the whole wait.
                int status = kPassed;
                // The lambda writes status by reference; join completes before status is read.
                std::thread task([&] { status = mode.run() ? kPassed : kFailed; });
                task.join();
                return status;
            }
            case WaitStyle::MainThreadTask: {
                if (!mode.start || !hasExactArgument(args, mode.flags)) break;
                int status = kPassed;
                bool running = true;
                // done may run inside start itself, in which case the loop below never pumps. If
                // done is never called, the loop does not end.
                mode.start([&](bool passed) {
                    status = passed ? kPassed : kFailed;
                    running = false;
                });
                while (running) pumpMainLoop(0.05);
                return status;
            }
        }
    }
    return std::nullopt;
}

DiagnosticRegistry& DiagnosticRegistry::shared() {
    // A function-local static is initialised once, even with concurrent first calls.
    static DiagnosticRegistry registry = [] {
        DiagnosticRegistry r;
        registerDiagnosticModes(r);
        return r;
    }();
    return registry;
}

}  // namespace brim::diagnostics
