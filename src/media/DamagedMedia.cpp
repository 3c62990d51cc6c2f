#include "media/DamagedMedia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brim::media {

namespace {
void add(std::vector<DamagedSource>& entries, const DamagedSource& d) {
    for (auto& e : entries) {
        if (e.file != d.file) continue;
        e.readableUntil = std::min(e.readableUntil, d.readableUntil);
        e.picture = e.picture || d.picture;
        e.sound = e.sound || d.sound;
        e.lost = e.lost || d.lost;
        return;
    }
    entries.push_back(d);
}
}  // namespace

void DamageNotes::note(const std::filesystem::path& file, double readableUntil, bool picture, bool lost) {
    std::lock_guard lock(mutex_);
    add(entries_, DamagedSource{file, std::max(readableUntil, 0.0), picture, !picture, lost});
}

std::vector<DamagedSource> DamageNotes::list() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool DamageNotes::empty() const {
    std::lock_guard lock(mutex_);
    return entries_.empty();
}

std::vector<DamagedSource> merged(std::vector<DamagedSource> a, const std::vector<DamagedSource>& b) {
    for (const auto& d : b) add(a, d);
    return a;
}

std::string clockTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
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
