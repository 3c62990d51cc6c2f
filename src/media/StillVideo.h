#pragma once
// Still videos of images: an image clip lies on a video row like footage,
// so the composition needs a movie of it. Six identical frames at 12 per
// second, QuickTime, ProRes 4444 with alpha when the image has an alpha
// channel (its transparency reaches the composition) and ProRes 422 over
// opaque black otherwise. The picture is the upright image, its longer
// side at most 3840 pixels, each side made even by dropping one pixel (the
// image is squeezed by less than a pixel to fill the frame).
//
// Named "still-" by CacheFiles (image path and date), so a movie is made
// once per image file and date and found again in later runs; written under
// the partial name and moved into place whole, with the record of the bytes
// it was made from beside it (CacheFiles::standsFor): another picture put
// at the path with the same date gets a movie of its own. One job per final
// file.
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace brim::media {

class ImageVideoCache {
public:
    static ImageVideoCache& shared();

    // The still-video folder, created on every call.
    static std::filesystem::path cacheDir();
    // The final "still-" path of an image, whether or not the file exists.
    static std::filesystem::path cacheURL(const std::filesystem::path& image);

    // The still video of `image`: found on disk, or made by this call, or
    // by the running job for the same file that this call joins. The job
    // runs to its end once started; `joinStop` ends only a joiner's wait.
    // Nothing when the image cannot be decoded, is under 2 pixels a side,
    // or the movie cannot be written (no message: callers fall back).
    std::optional<std::filesystem::path> videoURL(const std::filesystem::path& image, std::stop_token joinStop = {});

    // The making itself, without the sharing: the movie at its final name
    // with its record, unless one of these very bytes is there. Blocks until
    // the movie is written or failed; a writer that fails ends it at once.
    static std::optional<std::filesystem::path> generate(const std::filesystem::path& image);

    // Requests waiting for the running job that writes `target`. For tests.
    int waiters(const std::filesystem::path& target) const;

    ImageVideoCache(const ImageVideoCache&) = delete;
    ImageVideoCache& operator=(const ImageVideoCache&) = delete;

private:
    static std::optional<std::filesystem::path> write(const std::filesystem::path& image,
                                                      const std::filesystem::path& target);
    ImageVideoCache();
    ~ImageVideoCache();
    struct Flights;
    std::unique_ptr<Flights> flights_;
};

}  // namespace brim::media
