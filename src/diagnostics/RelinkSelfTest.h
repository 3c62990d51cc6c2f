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
// The check runs on the process's one editor object with the real document
// service installed for the run (removed after it), in a work folder under
// the system temporary folder removed at the end; every media file is a copy
// of the 30 s delayed-audio fixture. A search folder is always given, so no
// open should ask the user anything: the relink question is answered
// ("Skip") only when it is asked, and an open that asks fails its rule. The
// opens go through the editor's ordinary operation with its side effects
// (the recent-projects list among them).
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace brim::platform {
class Scheduler;
class UserInterfacePort;
}  // namespace brim::platform

namespace brim::editor {
class DocumentService;
class EditorViewModel;
}  // namespace brim::editor

namespace brim::diagnostics::RelinkSelfTest {

// Makes the document service the check installs, over the check's own
// questions to the user.
using DocumentsMaker = std::function<std::unique_ptr<editor::DocumentService>(platform::Scheduler&,
                                                                               platform::UserInterfacePort&)>;

// The mode: the check on EditorViewModel::shared(), on the main thread of
// `scheduler`; lines go to `out` and `done(passed)` runs once, on the main
// thread, when it has finished.
void start(platform::Scheduler& scheduler, std::ostream& out, std::function<void(bool)> done);
// The same on `editor`, with the document service `makeDocuments` makes (the
// real one when empty).
void start(editor::EditorViewModel& editor, platform::Scheduler& scheduler, std::ostream& out,
           std::function<void(bool)> done, DocumentsMaker makeDocuments = {});

// Paths compare without a leading "/private" (one folder has two names on
// some systems).
std::string normalised(const std::string& path);

}  // namespace brim::diagnostics::RelinkSelfTest
