#pragma once
// Retime proxies made by the derived-media cache (media::RetimeProxyCache):
// one render per proxy file shared by every requester, pruned by age.
#include "media/CacheFiles.h"
#include "media/RetimeProxy.h"
#include "playback/RetimeScheduler.h"

namespace brim::playback {

class CachedRetimeRenderer final : public RetimeProxyRenderer {
public:
    void pruneStale() override { media::RetimeProxyCache::pruneStale(); }
    std::optional<std::filesystem::path> proxyFile(const models::Clip& clip, int fps) override {
        return media::RetimeProxyCache::cacheURL(clip, fps);
    }
    bool ready(const models::Clip& clip, const std::filesystem::path& file) override {
        const auto source = clip.sourceURL.filePath();
        return source && media::CacheFiles::standsFor(file, media::FileVersion::checked(*source));
    }
    std::optional<std::filesystem::path> render(const models::Clip& clip, int fps, std::stop_token stop,
                                                const platform::ProgressFn& progress) override {
        return media::RetimeProxyCache::shared().proxy(clip, fps, std::move(stop), progress);
    }
};

}  // namespace brim::playback
