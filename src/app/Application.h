#pragma once
// Start-up: the application object, the font, the diagnostic dispatch, then
// the editor window when no diagnostic flag was given.
#include <string>
#include <vector>

namespace brim::app {

// Runs the whole process and returns its exit status. A diagnostic run ends
// inside (flushing both output streams) and never returns.
int runApplication(int argc, char** argv);

}  // namespace brim::app
