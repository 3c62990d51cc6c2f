/*
 * Keeps, under one mutex, two lists that a job's readers fill from any thread: one entry per
 * damaged file, and the damaged stretches inside files. Every note passes through an anonymous add
 * that folds it into what is already listed for the same file. merged runs the same add over a
 * second list, so joining two lists follows the same rules. clockTime turns times into text for
 * messages.
 */
#include "media/DamagedMedia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace brim::media {

namespace {
// Folds d into the file's existing entry: the earliest readableUntil wins, and each flag stays set
// once any note set it. A file not yet listed is appended, so entries keep the order in which
// files were first noted.
void add(std::vector<DamagedSource>& entries, const DamagedSource& d) {
    for (auto& e : entries) {
        if (e.file != d.file) continue;
        e.readableUntil = std::min(e.readableUntil, d.readableUntil);
        e.picture = e.picture || d.picture;
        e.sound = e.sound || d.sound;
        e.lost = e.lost || d.lost;
        e.replaced = e.replaced || d.replaced;
        return;
    }
    entries.push_back(d);
}

// Joins `d` into the list, with every stretch of its file it overlaps. A
// file's stretches stay together in time order, at the file's first place.
void add(std::vector<DamagedStretch>& stretches, DamagedStretch d) {
    std::size_t place = stretches.size();  // where the file's stretches begin
    for (std::size_t i = 0; i < stretches.size();) {
        DamagedStretch& s = stretches[i];
        if (s.file != d.file) {
            ++i;
            continue;
        }
        place = std::min(place, i);
        // Closed intervals: stretches that only touch, such as [0,2] and [2,3], are joined too.
        if (s.from <= d.to && d.from <= s.to) {
            // Each kind's own span, joined where both have it.
            const auto join = [](bool a, std::pair<double, double> x, bool b, std::pair<double, double> y) {
                // A kind that only one side has keeps that side's span; picture [1,5] joined with
                // picture [3,8] gives [1,8].
                if (!a) return y;
                if (!b) return x;
                return std::pair{std::min(x.first, y.first), std::max(x.second, y.second)};
            };
            const auto picture = join(d.picture, d.pictureSpan(), s.picture, s.pictureSpan());
            const auto sound = join(d.sound, d.soundSpan(), s.sound, s.soundSpan());
            d.from = std::min(d.from, s.from);
            d.to = std::max(d.to, s.to);
            d.picture = d.picture || s.picture;
            d.sound = d.sound || s.sound;
            constexpr std::pair<double, double> unset{DamagedStretch::kUnset, DamagedStretch::kUnset};
            // A kind neither side has goes back to kUnset, so pictureSpan and soundSpan answer the
            // whole [from, to].
            std::tie(d.pictureFrom, d.pictureTo) = d.picture ? picture : unset;
            std::tie(d.soundFrom, d.soundTo) = d.sound ? sound : unset;
            // Erasing leaves the next element at i, which is why i is not advanced here.
            stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Inserts after this file's stretches that start earlier; a file with none left lands at its
    // first place, or at the end when it had none.
    std::size_t at = place;
    while (at < stretches.size() && stretches[at].file == d.file && stretches[at].from < d.from) ++at;
    stretches.insert(stretches.begin() + static_cast<std::ptrdiff_t>(at), std::move(d));
}
}  // namespace

void DamageNotes::note(const std::filesystem::path& file, double readableUntil, bool picture, bool lost,
                       bool replaced) {
    std::lock_guard lock(mutex_);
    // Negative times become 0. Sound is set as the opposite of picture, so one call notes one
    // kind, and replaced counts only together with lost.
    add(entries_, DamagedSource{file, std::max(readableUntil, 0.0), picture, !picture, lost, lost && replaced});
}

std::vector<DamagedSource> DamageNotes::list() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool DamageNotes::empty() const {
    std::lock_guard lock(mutex_);
    return entries_.empty();
}

// b's files that are not in a follow a's, in b's order.
std::vector<DamagedSource> merged(std::vector<DamagedSource> a, const std::vector<DamagedSource>& b) {
    for (const auto& d : b) add(a, d);
    return a;
}

void DamageNotes::noteStretch(const std::filesystem::path& file, double from, double to, bool picture) {
    // The negated test also drops stretches with a NaN bound.
    if (!(to > from)) return;
    std::lock_guard lock(mutex_);
    // Only from is clamped to 0; the noted kind's own span starts as the whole stretch.
    DamagedStretch d{file, std::max(from, 0.0), to, picture, !picture};
    (picture ? d.pictureFrom : d.soundFrom) = d.from;
    (picture ? d.pictureTo : d.soundTo) = d.to;
    add(stretches_, d);
}

std::vector<DamagedStretch> DamageNotes::stretches() const {
    std::lock_guard lock(mutex_);
    return stretches_;
}

std::vector<DamagedStretch> merged(std::vector<DamagedStretch> a, const std::vector<DamagedStretch>& b) {
    for (const auto& d : b) add(a, d);
    return a;
}

std::string clockTime(double seconds) {
    // Negative, NaN or infinite input shows as "0:00.0".
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Counts whole tenths, truncated; the 1e-6 keeps a product just below a whole tenth from
    // losing it. 3723.45 s gives 37234 tenths, that is 1 h, 2 min, 3 s and 4 tenths, shown as
    // "1:02:03.4".
    const long long tenths = static_cast<long long>(std::floor(seconds * 10 + 1e-6));
    const long long hours = tenths / 36000;
    const long long minutes = tenths / 600 % 60;
    const long long wholeSeconds = tenths / 10 % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", hours, minutes, wholeSeconds, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, wholeSeconds, tenths % 10);
    return text;
}

}  // namespace brim::media
