#pragma once
// The media and export checks: command-line modes that drive the real
// engines headless end to end. Each writes its own fixtures into the
// temporary folder, builds a timeline, exports real movies through the
// exporter, reads frames back and judges pixels against fixed thresholds.
//
//   "--imagetest" <image> [out]  a still image stretched to 6 s and exported
//   "--alphatest" [out]          a transparent PNG keeps its alpha and is fitted
//   "--paritytest"               preview and export grade with the same maths
//   "--gradetest" [out]          a grade reaches footage, never image clips
//   "--fittest" [out]            a small image stays at its own pixel size
//   "--nativetest" [extra]       burning in a caption leaves the footage's luma
//   "--selftest" <media> [out]   load, build, transcribe, caption, export
//
// The checks print progress lines beginning with their tag ("[fittest] ")
// and, last, their success line ("FITTEST OK"). The first broken rule throws
// a ModeError, which the dispatcher prints after "FITTEST FAILED: "; the
// process then exits 1 (0 passed, 2 a required input missing).
//
// What a check drives comes in through `Engines`: the exporter, the
// still-video cache, the editor's graded frame and the speech engine. A
// check is offered on the command line only when every engine it needs is
// installed; a check never runs against a stand-in of its own.
#include "composition/Composition.h"
#include "models/AspectRatio.h"
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/Document.h"
#include "models/FilterClip.h"
#include "models/TextOverlay.h"

#include <QImage>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brim::filters {
struct FilterPreset;
}

namespace brim::diagnostics::SelfTest {

// ---------------------------------------------------------------------------
// Errors

// A broken rule of a check: the check's own name as the domain (so a failure
// names the check that failed), a code and a message. what() shows all three.
class ModeError : public std::runtime_error {
public:
    ModeError(std::string domain, int code, std::string message);
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    std::string domain_;
    int code_;
    std::string message_;
};

ModeError err(const std::string& domain, int code, const std::string& message);

// ---------------------------------------------------------------------------
// Measurements shared by the checks

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The pixel at column x, row y from the top-left, as 0-255 RGB premultiplied
// by its alpha (a transparent pixel reads 0, 0, 0); outside the image 0, 0, 0.
Rgb pixel(const QImage& image, int x, int y);
// (30 R + 59 G + 11 B) / 100 in integer division.
int luma(const Rgb& c);
// Mean over the pixels of (|dR| + |dG| + |dB|) / 3 on the 0-255 scale, both
// images scaled (not cropped) to the smaller width and height; alpha is
// ignored. 999 when either has no pixels.
double meanAbsDiff(const QImage& a, const QImage& b);
// The lumas at column W/2, rows H/4, H/2 and 3H/4 of the first `count`
// decoded frames. Throws err(domain, 60, ...) without a video track and
// err(domain, 61, "only decoded N frames") when fewer frames decode.
std::vector<std::array<int, 3>> firstFrames(const std::filesystem::path& movie, int count, const std::string& domain);

// The frame of a movie on screen at `seconds` (exact, no tolerance), upright,
// as RGBA. Throws media::MediaError when the file has no frame to give.
QImage grabFrame(const std::filesystem::path& movie, double seconds);
// The length of a media file in seconds (NaN when the file does not say).
// Throws media::MediaError when it cannot be opened.
double mediaDuration(const std::filesystem::path& file);

// What a written movie holds: its length, the size of its first video track
// (0 × 0 without one), and whether a frame of that track decodes.
struct MovieSummary {
    double duration = 0;
    int width = 0;
    int height = 0;
    bool decodesAFrame = false;
};
MovieSummary inspectMovie(const std::filesystem::path& movie);

// ---------------------------------------------------------------------------
// Engines the checks drive

// One export, as the export sheet asks for it, at quality high.
struct ExportJob {
    models::Rows tracks;
    std::vector<models::Caption> captions;
    models::CaptionStyle style;  // the built-in default unless set
    std::vector<models::TextOverlay> textOverlays;
    std::vector<models::FilterClip> filters;
    models::AspectRatio aspect = models::AspectRatio::vertical;
    int shortEdge = 1080;
    int fps = 30;
    std::filesystem::path output;
};

struct Engines {
    // Called on the main thread, with the application object made, before
    // a check starts: what an engine must learn there (where the speech
    // engine is installed).
    std::function<void()> prepare;
    // Writes the movie; throws with the exporter's own error.
    std::function<void(const ExportJob&)> exportMovie;
    // The cached still video that stands for a picture in compositions.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& image)> stillVideo;
    // The editor's graded frame of these rows and grades at a time, as the
    // cover designer fetches it. Called from the check's thread; it does its
    // work on the main thread, which keeps running its loop meanwhile.
    std::function<std::optional<QImage>(const models::Rows&, const std::vector<models::FilterClip>&,
                                        models::AspectRatio, double)>
        thumbnailFrame;
    // The speech engine on a built composition's sound; progress texts go
    // to the callback. Throws the transcriber's errors.
    std::function<std::vector<models::CaptionWord>(const composition::BuiltComposition&,
                                                   const std::function<void(const std::string&)>&)>
        transcribe;
    // The SDR copy of HDR or wide-gamut footage, as the flattener makes it;
    // nothing when none could be made.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> sdrCopy;
};

// The engines of this build (SelfTestEngines.cpp): those whose subsystem
// has landed, the others empty.
const Engines& installedEngines();

// ---------------------------------------------------------------------------
// The checks. Each prints to `out` and throws on its first broken rule.

void runImage(const Engines& engines, const std::string& input, const std::string& output, std::ostream& out);
void runAlpha(const Engines& engines, const std::string& output, std::ostream& out);
void runParity(const Engines& engines, std::ostream& out);
void runGrade(const Engines& engines, const std::string& output, std::ostream& out);
void runFit(const Engines& engines, const std::string& output, std::ostream& out);
void runNative(const Engines& engines, const std::optional<std::filesystem::path>& extra, std::ostream& out);
void run(const Engines& engines, const std::string& input, const std::string& output, std::ostream& out);
void runHDR(const Engines& engines, std::ostream& out);

// The HDR check's fixture: "brimloft-hdr-src.mov" in the temporary folder,
// 30 frames (1 s) of 480 × 854 HEVC, 10-bit, tagged BT.2020 / HLG, grey
// 0.18 with bands of 0.9, 2, 4 and 8 × SDR white centred 0.15, 0.38, 0.61
// and 0.84 of the height up from the bottom, each 0.12 high. Throws
// err("hdrtest", 50 or 52, ...) when it cannot be written.
std::filesystem::path writeHDRFixture();
// The HLG signal (0-1) of linear scene light `v`, 1 being SDR white, carried
// as E = v ÷ 12 (the convention the flattener inverts).
double hlgSignal(double v);

// How far the export's grading of a frame lies from the still path's grading
// of the same plate: the plate graded by `preset` at strength 1 (or as it
// is, without one) through the exact float grade, against the frame at
// `at` of an export of `track` with one grade segment of the preset over
// [0, dur). The temporary export is removed on every road out.
double parityDiff(const Engines& engines, const filters::FilterPreset* preset, const models::Track& track,
                  const QImage& plate, models::AspectRatio aspect, double dur, double at);

// The rules of the checks, as pure functions so their edges are tested.
namespace rules {
bool showsRed(const Rgb& c);        // R >= 151, G <= 89, B <= 89
bool showsBlue(const Rgb& c);       // B >= 151, R <= 89, G <= 89
bool showsBlueAbove(const Rgb& c);  // B >= 151, G <= 89 (red not tested)
bool isGrey(const Rgb& c);          // |R - G| <= 29 and |G - B| <= 29
bool agrees(const Rgb& a, const Rgb& b);  // every channel within 44
bool parityHolds(double worstExcess);     // below 4
bool durationNear(double seconds, double target, double tolerance);  // false for NaN
bool bandsApart(int dimmer, int brighter);        // dimmer + 2 < brighter
bool stillMatchesExport(double diff);             // below 8
// Every one of the three lumas within 4 of the other frame's.
bool firstFrameToneMapped(const std::array<int, 3>& first, const std::array<int, 3>& second);
}  // namespace rules

// Number formats of the lines: "%.2f"; a size "(1080.0, 1920.0)"; the
// shortest decimal that reads back ("5.5", "6.0", "0.05").
std::string twoDecimals(double v);
std::string sizeText(double width, double height);
std::string shortest(double v);

// ---------------------------------------------------------------------------
// Dispatch

enum class Check { image, alpha, hdr, parity, grade, fit, native, pipeline };

struct CheckInfo {
    Check check;
    const char* flag;       // "--imagetest"
    const char* name;       // "imagetest": the tag and the error domain
    const char* defaultOutput;  // file name in the temporary folder; "" for none
    bool needsInput;        // the first argument after the flag is required
    bool blocksMainThread;  // the main thread waits on a semaphore (else it runs its loop)
    const char* failurePrefix;  // "IMAGETEST FAILED: "
};
// The eight checks in dispatch order (table order wins over the command line's).
const std::vector<CheckInfo>& checkTable();
const CheckInfo& info(Check check);

// Whether `engines` holds everything `check` drives.
bool available(Check check, const Engines& engines);

struct Selection {
    Check check;
    std::string input;   // "" when absent
    std::string output;  // the default when absent
    bool outputNamed = false;  // given on the command line (else the default)
    std::optional<std::filesystem::path> extra;  // "--nativetest" only
    bool inputMissing = false;
};
// The first check, in table order, among `offered` whose flag equals an
// argument; its arguments taken by position from its first occurrence.
// `tempDir` ends with a separator.
std::optional<Selection> select(const std::vector<std::string>& args, const std::vector<Check>& offered,
                                const std::string& tempDir);

// Runs a selection to its end: prints the failure line when the check
// throws, and the time it took on `errors` before the check's last line, so
// the success or failure line is the last line of the run. The output movie
// stays where it was written, named or the default. Returns the exit status.
int runSelection(const Engines& engines, const Selection& selection, std::ostream& out, std::ostream& errors);

// The start-up hook: nothing when no offered flag is present, otherwise the
// exit status of the check, run with the installed engines. Semaphore checks
// run on a task while the main thread blocks; run-loop checks run on a task
// while the main thread runs its event loop, which the task stops.
std::optional<int> runIfRequested(const std::vector<std::string>& args);
// The flags of the checks this build offers.
std::vector<std::string> offeredFlags();

// The platform's temporary folder, ending with a separator.
std::string temporaryDirectory();

}  // namespace brim::diagnostics::SelfTest
