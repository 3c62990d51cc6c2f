#pragma once
// Engines for testing the media checks themselves, built on the composition
// and the project's writer: an exporter that renders the rows through the
// frame compositor (footage graded, image clips over it) and paints a bar
// where a caption shows, a still-video maker, and a graded frame. Faults can
// be switched on to prove that a check notices them. They stand in for the
// real engines only inside these tests; the application never offers a
// check without its real engines.
#include "diagnostics/SelfTest.h"

#include <filesystem>
#include <memory>

namespace brim::diagnostics::testing {

struct StandInFaults {
    bool gradeReachesImages = false;  // grade the whole frame, images included
    bool captionDarkensFrame = false; // a burned-in caption dims the footage under it
    bool noGrade = false;             // grade segments ignored
    bool alphaStripped = false;       // images lose their transparency (flattened onto black)
    double imageScale = 1;            // images drawn at this multiple of their proper size
};

struct StandIns {
    std::filesystem::path folder;  // where still videos go
    StandInFaults faults;
    int exports = 0;
};

// Engines over `state`, which must outlive them.
SelfTest::Engines standInEngines(StandIns& state);

}  // namespace brim::diagnostics::testing
