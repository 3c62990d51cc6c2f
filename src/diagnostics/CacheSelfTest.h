#pragma once
// "--cachetest" and "--cachename <path>": the derived-media cache's rules
// checked from the command line with the real HDR flattener and no window.
//
// "--cachetest" writes a wide-gamut clip (P3 primaries, sRGB transfer),
// flattens it while polling the cache every 5 ms, and checks that a
// half-written copy is never handed out, that the finished copy sits at its
// final name with no partial file left, that it plays at full length, that a
// second process (this executable, started again by its own absolute path)
// names the copy the same, and that pruning removes exactly the names the
// cache does not own. "--cachename <path>" prints the SDR copy's file name
// for <path> (the file need not exist).
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace brim::diagnostics::CacheSelfTest {

// The mode's entry in the start-up dispatch. "--cachename" is looked at
// first: its first occurrence applies when an argument follows it (standing
// last it is passed over); then "--cachetest" anywhere. Nothing when neither
// applies.
std::optional<int> runIfRequested(const std::vector<std::string>& args);

// Prints the SDR copy's file name of `path`, made absolute against the
// working folder and without "." or ".." parts first, and a line feed, and
// returns 0; an empty path names no file: a sentence on `errors` and 2.
int printCacheName(const std::string& path, std::ostream& out, std::ostream& errors = std::cerr);

// What the check drives; empty members take the real ones: the shared HDR
// flattener, the cache's pruning and its lookup.
struct Parts {
    // Makes the SDR copy of a clip in the cache (blocking); nothing when none
    // was made.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&, std::stop_token)> flatten;
    // Removes from a cache folder the files with the prefix the cache cannot
    // name (older schemes, interrupted writes).
    std::function<void(const std::filesystem::path&, const std::string&)> prune;
    // What a reader of the cache is handed for a clip (the copy, once it is
    // complete): asked every 5 ms while the copy is being made.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> cached;
};

// The whole check. `executable` is started again for the second-process
// rule. Lines "[cachetest] ok   — …" / "[cachetest] FAIL — …", then
// "CACHETEST PASSED" (0) or "CACHETEST FAILED: n check(s)" (1); an error
// that stops the check prints "CACHETEST FAILED: <error>" (1).
int run(std::ostream& out, const std::filesystem::path& executable, const Parts& parts = {});

// The fixture: `seconds` × 30 flat frames of 1080 × 1920 (frame i every
// byte (i mod 200) + 20) in H.264, tagged P3-D65 primaries, sRGB transfer
// and BT.709 matrix, no sound. Throws on failure.
void writeP3Clip(const std::filesystem::path& path, int seconds);

}  // namespace brim::diagnostics::CacheSelfTest
