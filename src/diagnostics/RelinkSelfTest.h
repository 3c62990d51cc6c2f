#pragma once
// "--relinktest": how a project whose media files have moved opens again,
// checked headless on the real editor state object, its ordinary open
// operation and the real document service. Projects are written by hand
// pointing at media in one folder, the media is moved one level deeper into
// another, and the projects are opened with that other folder as the place
// to search. Seven rules:
//  1. a moved file is noticed and relinked on the first open;
//  2. the loaded clip points at the file's new location;
//  3. the relinked path is written back at once, without any edit;
//  4. a second open finds the file by itself;
//  5. and the clip is still on the timeline;
//  6. after a partial relink the clip whose file is still missing is left
//     off the timeline;
//  7. and the project file is left alone, so the clip can come back.
//
// The check runs on an editor of its own with in-memory settings, so the
// user's recent projects and default caption style are not touched, in a
// work folder under the system temporary folder removed at the end.
#include <functional>
#include <ostream>
#include <string>

namespace brim::platform {
class Scheduler;
}

namespace brim::diagnostics::RelinkSelfTest {

// Starts the check on the main thread of `scheduler`; lines go to `out` and
// `done(passed)` runs once, on the main thread, when it has finished.
void start(platform::Scheduler& scheduler, std::ostream& out, std::function<void(bool)> done);

// Paths compare without a leading "/private" (one folder has two names on
// some systems).
std::string normalised(const std::string& path);

}  // namespace brim::diagnostics::RelinkSelfTest
