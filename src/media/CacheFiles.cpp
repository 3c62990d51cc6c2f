/*
 * Names derived cache files by hashing their recipe, publishes each derived file and its ".source"
 * record by writing under a partial name and renaming, and prunes names the scheme cannot produce.
 * stableName and mtimePart build the names; writeRecord, commit and forget keep a derived file and
 * its record in step; standsFor reads a record back to judge whether a derived file still matches
 * a source's bytes. Nothing is held in memory between calls, and each folder accessor creates its
 * folder on every call.
 */
#include "media/CacheFiles.h"

#include "models/Hex.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ReadFile.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace brim::media::CacheFiles {

namespace fs = std::filesystem;

std::string stableName(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator keeps the parts apart in the hash: {"ab", "c"} and {"a", "bc"} join to
        // different strings.
        if (i) joined += '\x1f';
        joined += parts[i];
    }
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(joined.data(), static_cast<qsizetype>(joined.size())), QCryptographicHash::Sha256);
    std::string out;
    out.reserve(32);
    // Two digits per byte over 16 bytes gives exactly the 32 characters that pruneUnreachable
    // accepts as well formed.
    for (int i = 0; i < 16; ++i) models::hex::appendByte(out, static_cast<unsigned char>(digest[i]), models::hex::kLowerDigits);
    return out;
}

std::string mtimePart(const fs::path& file) {
    // stat, not lstat: a link whose target is edited in place must get a new
    // name, or its stale derived copy would be served forever.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "0";
    long long seconds = st.st_mtim.tv_sec;
    // A time of -1.5 s is stored as tv_sec -2 plus tv_nsec 500000000; adding one gives -1, so
    // negative times truncate towards zero like positive ones.
    if (seconds < 0 && st.st_mtim.tv_nsec > 0) seconds += 1;  // towards zero
    return std::to_string(seconds);
}

fs::path markedPath(const fs::path& finalPath, const std::string& mark) {
    fs::path p = finalPath;
    const fs::path ext = finalPath.extension();
    // For "clip.mov" this leaves "clip", then appends ".partial" and ".mov" to give
    // "clip.partial.mov".
    p.replace_extension();
    p += "." + mark;
    p += ext;
    return p;
}

fs::path partialPath(const fs::path& finalPath) { return markedPath(finalPath, "partial"); }

std::optional<fs::path> commit(const fs::path& partial, const fs::path& finalPath) {
    std::error_code ignored;
    // The old final file goes first, so after a failed move neither it nor the partial file is
    // left behind to be served.
    fs::remove(finalPath, ignored);
    std::error_code ec;
    fs::rename(partial, finalPath, ec);
    if (!ec) return finalPath;
    platform::log("could not move " + partial.filename().string() + " into place: " + ec.message());
    fs::remove(partial, ignored);
    return std::nullopt;
}

namespace {
constexpr const char* kRecordExtension = ".source";
constexpr std::size_t kRecordLimit = 256;  // bytes: a print's text is under 90
}  // namespace

fs::path recordPath(const fs::path& derived) {
    fs::path p = derived;
    p.replace_extension(kRecordExtension);
    return p;
}

bool writeRecord(const fs::path& derived, const ContentPrint& madeFrom) {
    const fs::path record = recordPath(derived);
    // Under the partial name, which launch pruning removes if it is left.
    const fs::path partial = partialPath(record);
    bool written = false;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << madeFrom.text() << "\n";
        out.close();
        // Testing the stream after close catches a failed open, write or flush alike.
        written = static_cast<bool>(out);
    }
    if (!written) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        platform::log("could not write the record of " + derived.filename().string());
    }
    if (written && commit(partial, record)) return true;
    // Any failure, in writing or in the move, removes the derived file rather than leaving it
    // without a record.
    forget(derived);
    return false;
}

bool standsFor(const fs::path& derived, const FileVersion& source) {
    // A source whose print was not taken matches no derived file.
    if (!source.bytes) return false;
    std::error_code ec;
    if (!fs::is_regular_file(derived, ec)) return false;
    const auto text = platform::readRegularFile(recordPath(derived), nullptr, kRecordLimit);
    if (!text) return false;
    std::string line = *text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return ContentPrint::fromText(line) == source.bytes;
}

void forget(const fs::path& derived) {
    std::error_code ignored;
    fs::remove(recordPath(derived), ignored);
    fs::remove(derived, ignored);
}

std::optional<fs::path> recordMadeFrom(const std::optional<fs::path>& made, const FileVersion& source,
                                       const std::string& what) {
    if (!made) return std::nullopt;
    // With no print, or a source changed since its print, the derived file may mix two versions of
    // the source.
    if (!source.bytes || !source.isCurrent()) {
        platform::log(what + " of " + source.path.filename().string() +
                      " not kept: the file changed while it was read");
        forget(*made);
        return std::nullopt;
    }
    if (!writeRecord(*made, *source.bytes)) return std::nullopt;
    return made;
}

void pruneUnreachable(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> doomed;
    std::vector<fs::path> records;
    std::set<std::string> stems;  // of the derived files kept
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Names without the prefix are skipped and so never removed.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string stem = fs::path(name).stem().string();
        // For "sdr-<32 hex>.partial.mov" the stem keeps ".partial", so rest is 40 characters long
        // and a leftover partial file is removed; "sdr-<32 hex>.source" is well formed and is
        // sorted as a record.
        const std::string rest = stem.size() >= prefix.size() ? stem.substr(prefix.size()) : std::string();
        bool wellFormed = rest.size() == 32;
        for (char c : rest) wellFormed = wellFormed && std::isxdigit(static_cast<unsigned char>(c));
        if (!wellFormed) doomed.push_back(it->path());
        else if (it->path().extension() == kRecordExtension) records.push_back(it->path());
        else stems.insert(stem);
    }
    // A record outlives its derived file only when something removed the
    // file alone (the retime cache's age rule, a person): it stands for nothing.
    for (const auto& r : records)
        if (!stems.contains(r.stem().string())) doomed.push_back(r);
    for (const auto& p : doomed) {
        std::error_code ignored;
        // remove_all also takes away a directory whose name matched.
        fs::remove_all(p, ignored);
    }
}

fs::path cacheRoot() {
    fs::path caches = platform::standardFolders().caches;
    // An empty caches entry means there is no user cache folder, so the temporary folder is used
    // instead.
    return caches.empty() ? platform::temporaryFolder() : caches;
}

namespace {
fs::path folder(const char* name) {
    fs::path p = cacheRoot() / "BrimLoft" / name;
    std::error_code ignored;
    fs::create_directories(p, ignored);
    return p;
}
}  // namespace

fs::path sdrFolder() { return folder("SDRFlattened"); }
fs::path stillVideoFolder() { return folder("StillVideos"); }
fs::path retimeFolder() { return folder("RetimeProxies"); }

fs::path sdrCopyPath(const fs::path& source) {
    // The leading "1" here and "2" for stills keep the two kinds' hashes apart for the same path
    // and date.
    return sdrFolder() / ("sdr-" + stableName({"1", source.string(), mtimePart(source)}) + ".mov");
}

fs::path stillVideoPath(const fs::path& image) {
    return stillVideoFolder() / ("still-" + stableName({"2", image.string(), mtimePart(image)}) + ".mov");
}

fs::path retimeProxySource(const fs::path& source) {
    const fs::path sdr = sdrCopyPath(source);
    std::error_code ec;
    // The look on disk first: without a copy the source is not sampled.
    if (fs::is_regular_file(sdr, ec) && standsFor(sdr, FileVersion::checked(source))) return sdr;
    return source;
}

std::optional<fs::path> retimeProxyPath(const fs::path& source, double sourceStart, double duration, double speed,
                                        int fps) {
    const double span = duration * speed;
    // In thousandths, a bound of 9e15 keeps each value well inside the range llround can return.
    const double parts[] = {sourceStart * 1000, span * 1000, speed * 1000};
    for (double v : parts)
        if (!std::isfinite(v) || std::abs(v) > 9.0e15) return std::nullopt;
    if (fps < 1 || fps > std::numeric_limits<int32_t>::max() / 100) return std::nullopt;
    const fs::path from = retimeProxySource(source);
    // Hashing the file actually sampled gives a proxy made from the SDR copy a different name from
    // one made from the source.
    const std::string name = stableName({"1", from.string(), mtimePart(from), std::to_string(std::llround(parts[0])),
                                         std::to_string(std::llround(parts[1])), std::to_string(std::llround(parts[2])),
                                         std::to_string(fps)});
    return retimeFolder() / ("retime-" + name + ".mov");
}

void pruneAtLaunch() {
    pruneUnreachable(sdrFolder(), "sdr-");
    pruneUnreachable(stillVideoFolder(), "still-");
}

}  // namespace brim::media::CacheFiles
