// Picks one media check from the command line, runs it to its end and
// returns the exit status.
#include "diagnostics/DiagnosticRegistry.h"
#include "diagnostics/SelfTest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <iostream>
#include <streambuf>
#include <string>
#include <thread>

namespace brim::diagnostics::SelfTest {

const std::vector<CheckInfo>& checkTable() {
    static const std::vector<CheckInfo> table{
        {Check::image, "--imagetest", "imagetest", "brimloft-imagetest.mp4", true, false, "IMAGETEST FAILED: "},
        {Check::alpha, "--alphatest", "alphatest", "brimloft-alphatest.mp4", false, false, "ALPHATEST FAILED: "},
        {Check::hdr, "--hdrtest", "hdrtest", "", false, true, "HDRTEST FAILED: "},
        {Check::parity, "--paritytest", "paritytest", "", false, true, "PARITYTEST FAILED: "},
        {Check::grade, "--gradetest", "gradetest", "brimloft-gradetest.mp4", false, false, "GRADETEST FAILED: "},
        {Check::fit, "--fittest", "fittest", "brimloft-fittest.mp4", false, false, "FITTEST FAILED: "},
        {Check::native, "--nativetest", "nativetest", "", false, false, "NATIVETEST FAILED: "},
        {Check::pipeline, "--selftest", "selftest", "brimloft-selftest.mp4", true, true, "SELFTEST FAILED: "},
    };
    return table;
}

const CheckInfo& info(Check check) {
    const auto& table = checkTable();
    return *std::find_if(table.begin(), table.end(), [&](const CheckInfo& i) { return i.check == check; });
}

bool available(Check check, const Engines& e) {
    switch (check) {
        case Check::image:
        case Check::fit:
        case Check::parity:
            return e.exportMovie && e.stillVideo;
        case Check::alpha:
        case Check::native:
            return bool(e.exportMovie);
        case Check::grade:
            return e.exportMovie && e.stillVideo && e.thumbnailFrame;
        case Check::pipeline:
            return e.exportMovie && e.transcribe;
        case Check::hdr:
            return e.exportMovie && e.sdrCopy;
    }
    return false;
}

std::optional<Selection> select(const std::vector<std::string>& args, const std::vector<Check>& offered,
                                const std::string& tempDir) {
    for (const CheckInfo& row : checkTable()) {
        if (std::find(offered.begin(), offered.end(), row.check) == offered.end()) continue;
        const auto at = std::find(args.begin(), args.end(), std::string(row.flag));
        if (at == args.end()) continue;
        const auto i = static_cast<std::size_t>(at - args.begin());
        const auto argument = [&](std::size_t k) -> std::optional<std::string> {
            if (i + k < args.size()) return args[i + k];
            return std::nullopt;
        };
        Selection s{row.check, "", "", false, std::nullopt, false};
        switch (row.check) {
            case Check::image:
            case Check::pipeline:
                s.input = argument(1).value_or("");
                s.output = argument(2).value_or(tempDir + row.defaultOutput);
                s.outputNamed = argument(2).has_value();
                s.inputMissing = s.input.empty();
                break;
            case Check::alpha:
            case Check::grade:
            case Check::fit:
                s.output = argument(1).value_or(tempDir + row.defaultOutput);
                s.outputNamed = argument(1).has_value();
                break;
            case Check::native:
                if (auto extra = argument(1)) {
                    s.extra = std::filesystem::path(*extra);
                    s.inputMissing = extra->empty();  // named, but as nothing
                }
                break;
            case Check::hdr:
            case Check::parity:
                break;
        }
        return s;
    }
    return std::nullopt;
}

namespace {

void runCheck(const Engines& engines, const Selection& s, std::ostream& out) {
    switch (s.check) {
        case Check::image: return runImage(engines, s.input, s.output, out);
        case Check::alpha: return runAlpha(engines, s.output, out);
        case Check::parity: return runParity(engines, out);
        case Check::grade: return runGrade(engines, s.output, out);
        case Check::fit: return runFit(engines, s.output, out);
        case Check::native: return runNative(engines, s.extra, out);
        case Check::pipeline: return run(engines, s.input, s.output, out);
        case Check::hdr: return runHDR(engines, out);
    }
    throw std::logic_error("this build has no such check");
}

std::vector<Check> offeredChecks(const Engines& engines) {
    std::vector<Check> offered;
    for (const CheckInfo& row : checkTable())
        if (available(row.check, engines)) offered.push_back(row.check);
    return offered;
}

}  // namespace

namespace {

// Passes whole lines on to `target` as they come, one line late: the latest
// complete line is held back until the next one arrives or release() is
// called. The dispatcher prints the check's timing in that gap, so the
// check's success line stays the last line of the run, also where standard
// output and standard error end up in one stream.
class HeldLastLine : public std::streambuf {
public:
    explicit HeldLastLine(std::ostream& target) : target_(target) {}

    // Writes what is held and what follows it (an unfinished last line too).
    void release() {
        target_ << held_ << pending_;
        held_.clear();
        pending_.clear();
        target_.flush();
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_.push_back(traits_type::to_char_type(c));
        if (pending_.back() == '\n') {
            if (!held_.empty()) {
                target_ << held_;
                target_.flush();
            }
            held_ = std::move(pending_);
            pending_.clear();
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
        return n;
    }

private:
    std::ostream& target_;
    std::string held_;
    std::string pending_;
};

}  // namespace

namespace {

// Runs the check with its lines going through `held`, and prints its timing
// on `errors` while the check's last line is still held back. The caller
// releases that line once nothing else of the run can print any more.
int runHoldingLastLine(const Engines& engines, const Selection& s, HeldLastLine& held, std::ostream& out,
                       std::ostream& errors) {
    const CheckInfo& row = info(s.check);
    const auto started = std::chrono::steady_clock::now();
    int status = kPassed;
    std::ostream checkOut(&held);
    checkOut.imbue(out.getloc());
    try {
        runCheck(engines, s, checkOut);
    } catch (const std::exception& e) {
        checkOut << row.failurePrefix << e.what() << "\n";
        status = kFailed;
    } catch (...) {
        checkOut << row.failurePrefix << "unknown error\n";
        status = kFailed;
    }
    // The time each check takes shows in the CI log, on standard error and
    // before the check's last line (its success or failure line), which
    // stays the last line the mode prints.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.flush();
    errors << "[" << row.name << "] took " << twoDecimals(seconds) << " s\n";
    errors.flush();
    return status;
}

}  // namespace

int runSelection(const Engines& engines, const Selection& s, std::ostream& out, std::ostream& errors) {
    const CheckInfo& row = info(s.check);
    if (s.inputMissing) {
        errors << row.name << (s.check == Check::image ? ": missing input image path\n" : ": missing input path\n");
        errors.flush();
        return kInputMissing;
    }
    HeldLastLine held(out);
    const int status = runHoldingLastLine(engines, s, held, out, errors);
    held.release();
    return status;
}

std::vector<std::string> offeredFlags() {
    std::vector<std::string> flags;
    for (Check c : offeredChecks(installedEngines())) flags.emplace_back(info(c).flag);
    return flags;
}

std::optional<int> runIfRequested(const std::vector<std::string>& args) {
    const Engines& engines = installedEngines();
    auto selection = select(args, offeredChecks(engines), temporaryDirectory());
    if (!selection) return std::nullopt;
    if (selection->inputMissing) return runSelection(engines, *selection, std::cout, std::cerr);
    if (engines.prepare) engines.prepare();

    int status = kPassed;
    if (info(selection->check).blocksMainThread || !QCoreApplication::instance()) {
        // The main thread does nothing else meanwhile: joining the task is
        // the whole wait, and nothing in the check may need the main thread.
        std::thread task([&] { status = runSelection(engines, *selection, std::cout, std::cerr); });
        task.join();
        return status;
    }
    // The main thread runs its event loop, which serves what the check asks
    // of it (the editor's graded frames), until the task stops the loop. The
    // status is written before the stop is posted and read after the loop
    // returns.
    // The check's last line is released only after the loop has stopped:
    // until then the loop may still run the editor's timers, whose log lines
    // (the loudness refresh, for one) must not land after it.
    QEventLoop loop;
    HeldLastLine held(std::cout);
    std::thread task([&] {
        status = runHoldingLastLine(engines, *selection, held, std::cout, std::cerr);
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    task.join();
    held.release();
    return status;
}

}  // namespace brim::diagnostics::SelfTest
