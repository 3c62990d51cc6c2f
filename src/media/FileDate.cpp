#include "media/FileDate.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace brim::media {

using models::Date;

Date fileDate(const std::filesystem::path& path) {
    // The birth time is only available through statx, and only on file
    // systems that record it.
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0) return Date::distantPast();
    if ((info.stx_mask & STATX_BTIME) == 0) return Date::distantPast();
    double seconds = static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
    return Date::fromUnixSeconds(seconds);
}

}  // namespace brim::media
