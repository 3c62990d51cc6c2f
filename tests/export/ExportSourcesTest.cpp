// The files a movie reads, checked before an export makes anything: a clip
// whose file is gone, is not a file, or no longer reads as media stops the
// export with its name, the old movie untouched, instead of a movie black
// and silent where the clip plays.
#include "ExportSupport.h"

#include "export/ExportSources.h"
#include "export/SDRCopies.h"
#include "media/CacheFiles.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/StillVideo.h"
#include "platform/JobRunner.h"
#include "support/Sync.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

namespace brim::exporting {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Random bytes in place of the file's, as many as it had.
void scramble(const fs::path& file) {
    std::mt19937 random(7);
    std::string bytes(static_cast<std::size_t>(fs::file_size(file)), '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    brim::testing::writeFile(file, bytes);
}

// Each way a clip's file can fail, alone on the timeline or beside a clip
// that reads: the export is refused with the file's name before the SDR
// copies or the build run, the old movie keeps its bytes and nothing is
// left in its folder. A file that is there but does not read as media
// (written over, or cut in half with its index at the end) is said to be
// incomplete or damaged, never missing.
TEST(ExportSources, AClipWhoseFileIsGoneOrUnreadableStopsTheExportNamingIt) {
    const fs::path bars = ExportMedia::get().bars;
    const struct {
        const char* name;
        std::function<void(const fs::path& media)> harm;  // done to media/clip.mp4 and the others
        bool alone;       // the harmed clip is the only one
        bool separateSound;  // the harmed file is a clip's separate sound
        std::string refusal;
    } cases[] = {
        {"removed", [](const fs::path& m) { fs::remove(m / "clip.mp4"); }, false, false,
         "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"the only clip removed", [](const fs::path& m) { fs::remove(m / "clip.mp4"); }, true, false,
         "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"written over with random bytes", [](const fs::path& m) { scramble(m / "clip.mp4"); }, false, false,
         "\u201cclip.mp4\u201d cannot be read: the file is incomplete or damaged."},
        {"the only clip written over", [](const fs::path& m) { scramble(m / "clip.mp4"); }, true, false,
         "\u201cclip.mp4\u201d cannot be read: the file is incomplete or damaged."},
        {"cut in half, its index at the end",
         [](const fs::path& m) { fs::resize_file(m / "clip.mp4", fs::file_size(m / "clip.mp4") / 2); }, false, false,
         "\u201cclip.mp4\u201d cannot be read: the file is incomplete or damaged."},
        {"its separate sound cut in half",
         [](const fs::path& m) { fs::resize_file(m / "voice.m4a", fs::file_size(m / "voice.m4a") / 2); }, false, true,
         "\u201cvoice.m4a\u201d cannot be read: the file is incomplete or damaged."},
        {"one file removed, one cut in half",
         [](const fs::path& m) {
             fs::remove(m / "clip.mp4");
             fs::resize_file(m / "good.mp4", fs::file_size(m / "good.mp4") / 2);
         },
         false, false,
         "\u201cclip.mp4\u201d is missing or cannot be read. \u201cgood.mp4\u201d cannot be read: the file is "
         "incomplete or damaged."},
        {"a folder in its place",
         [](const fs::path& m) {
             fs::remove(m / "clip.mp4");
             fs::create_directory(m / "clip.mp4");
         },
         false, false, "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"its separate sound removed", [](const fs::path& m) { fs::remove(m / "voice.m4a"); }, false, true,
         "\u201cvoice.m4a\u201d is missing or cannot be read."},
        {"two files removed",
         [](const fs::path& m) {
             fs::remove(m / "clip.mp4");
             fs::remove(m / "voice.m4a");
         },
         false, true, "\u201cclip.mp4\u201d and \u201cvoice.m4a\u201d are missing or cannot be read."},
        {"three files removed",
         [](const fs::path& m) {
             fs::remove(m / "clip.mp4");
             fs::remove(m / "voice.m4a");
             fs::remove(m / "grey.png");
         },
         false, true, "\u201cclip.mp4\u201d and 2 other files are missing or cannot be read."},
    };
    for (const auto& c : cases) {
        brim::testing::TempDir dir;
        const fs::path media = dir / "media";
        fs::create_directory(media);
        fs::copy_file(bars, media / "clip.mp4");
        fs::copy_file(bars, media / "voice.m4a");
        fs::copy_file(bars, media / "good.mp4");
        fs::copy_file(ExportMedia::get().grey, media / "grey.png");
        const fs::path out = dir / "old.mp4";
        brim::testing::writeFile(out, "the user's old movie");

        models::Clip clip = clipOf(media / "clip.mp4", 0, 1);
        if (c.separateSound) clip.audioURL = models::Url::fromFilePath(media / "voice.m4a");
        ExportRequest request;
        request.tracks.push_back(
            c.alone ? rowOf({clip})
                    : rowOf({clip, clipOf(media / "good.mp4", 1, 1), clipOf(media / "grey.png", 2, 1, 1, true)}));
        request.settings.shortEdge = 64;
        request.settings.outputURL = out;
        // The files as the editor has read them already: the probes remember them.
        composition::MediaAssets before;
        EXPECT_TRUE(SourceCheck(before).problems(request).empty()) << c.name;
        c.harm(media);

        const Refusal refusal = refusalOf(request);
        EXPECT_EQ(refusal.message, c.refusal) << c.name;
        EXPECT_FALSE(refusal.anythingRan) << c.name;
        EXPECT_TRUE(brim::testing::readFile(out) == "the user's old movie") << c.name << ": the old movie was replaced";
        EXPECT_EQ(brim::testing::namesIn(dir.path()), (std::vector<std::string>{"media", "old.mp4"})) << c.name;
    }
}

// Only what the movie reads is asked for: the pictures of visible video
// rows, and the sound of clips with sound whose row and clip are not muted
// nor at volume 0, hidden rows included (hiding a row hides its pictures
// only). Footage whose SDR copy is made shows the copy. Each file is named
// once.
TEST(ExportSources, OnlyTheFilesTheMovieReadsAreAskedFor) {
    ExportMedia::get();  // the cache folders in its temporary folder
    brim::testing::TempDir dir;
    const fs::path gone = dir / "gone.mp4", voice = dir / "voice.wav", copied = dir / "copied.mov";
    const fs::path good = ExportMedia::get().bars;
    // The copy is read in place of the footage's picture; the footage
    // itself (pictures alone) for its sound.
    media::testing::writeMovie(copied, media::testing::MovieSpec{});
    media::testing::plantDerived(media::CacheFiles::sdrCopyPath(copied), good, copied);

    const auto silent = [](models::Clip c) {
        c.hasAudio = false;
        return c;
    };
    const auto muted = [](models::Clip c) {
        c.isMuted = true;
        return c;
    };
    const auto quiet = [](models::Clip c) {
        c.volume = 0;
        return c;
    };
    const auto row = [](std::vector<models::Clip> clips, bool visible, bool rowMuted,
                        models::TrackKind kind = models::TrackKind::video) {
        models::Track t = rowOf(std::move(clips));
        t.isVisible = visible;
        t.isMuted = rowMuted;
        t.kind = kind;
        return t;
    };
    models::Clip dubbed = clipOf(good, 0, 1);
    dubbed.audioURL = models::Url::fromFilePath(voice);
    models::Clip fast = clipOf(gone, 0, 1, 40);

    const struct {
        const char* name;
        models::Track row;
        std::vector<fs::path> unreadable;
        SourceProblem::Kind kind = SourceProblem::Kind::missing;
    } cases[] = {
        {"a picture", row({silent(clipOf(gone, 0, 1))}, true, false), {gone}},
        {"a muted clip's picture", row({muted(clipOf(gone, 0, 1))}, true, true), {gone}},
        {"an image", row({clipOf(dir / "gone.png", 0, 1, 1, true)}, true, false), {dir / "gone.png"}},
        {"a hidden row's sound", row({clipOf(gone, 0, 1)}, false, false), {gone}},
        {"a hidden row's silent clip", row({silent(clipOf(gone, 0, 1))}, false, false), {}},
        {"a hidden, muted row", row({clipOf(gone, 0, 1)}, false, true), {}},
        {"a hidden row's muted clip", row({muted(clipOf(gone, 0, 1))}, false, false), {}},
        {"a muted sound row", row({clipOf(gone, 0, 1)}, true, true, models::TrackKind::audio), {}},
        {"a sound row at volume 0",
         [&] {
             models::Track t = row({clipOf(gone, 0, 1)}, true, false, models::TrackKind::audio);
             t.volume = 0;
             return t;
         }(),
         {}},
        {"a clip at volume 0 on a sound row", row({quiet(clipOf(gone, 0, 1))}, true, false, models::TrackKind::audio),
         {}},
        {"a clip at volume 0 on a hidden row", row({quiet(clipOf(gone, 0, 1))}, false, false), {}},
        {"a clip at volume 0 still shows", row({quiet(clipOf(gone, 0, 1))}, true, false), {gone}},
        {"a sound row", row({clipOf(gone, 0, 1)}, true, false, models::TrackKind::audio), {gone}},
        {"too fast to be heard", row({fast}, false, false), {}},
        {"a separate sound", row({dubbed}, true, false), {voice}},
        {"a separate sound on a muted row", row({dubbed}, true, true), {}},
        {"footage shown through its copy", row({silent(clipOf(copied, 0, 1))}, true, false), {}},
        {"the copied footage's own sound", row({clipOf(copied, 0, 1)}, true, false), {copied},
         SourceProblem::Kind::noSound},
        {"one file, several clips", row({clipOf(gone, 0, 1), clipOf(gone, 1, 1), clipOf(good, 2, 1)}, true, false),
         {gone}},
    };
    for (const auto& c : cases) {
        ExportRequest request;
        request.tracks.push_back(c.row);
        composition::MediaAssets assets;
        std::vector<fs::path> unreadable;
        for (const SourceProblem& p : SourceCheck(assets).problems(request)) {
            EXPECT_EQ(p.kind, c.kind) << c.name;
            unreadable.push_back(p.file);
        }
        EXPECT_EQ(unreadable, c.unreadable) << c.name;
    }
}

// Generated once per test program: whole movies of 3 s (the index first, as
// phones and editors write them), and what may stand in their place.
struct Sources {
    static const Sources& get() {
        static Sources sources;
        return sources;
    }
    fs::path whole;     // 3 s of numbered pictures and a tone
    fs::path short1s;   // 1 s of the same
    fs::path silent;    // 3 s of pictures, no sound
    fs::path sound;     // 3 s of tone, no pictures (.m4a)

private:
    Sources() {
        media::testing::MovieSpec spec;
        spec.frames = 90;
        spec.gopSize = 15;
        spec.fastStart = true;
        spec.tone = media::testing::Tone{0, 3, 1000, 0.5};
        whole = media::testing::writeMovie(dir_ / "whole.mp4", spec);
        spec.frames = 30;
        spec.tone = media::testing::Tone{0, 1, 1000, 0.5};
        short1s = media::testing::writeMovie(dir_ / "short.mp4", spec);
        spec.frames = 90;
        spec.tone.reset();
        silent = media::testing::writeMovie(dir_ / "silent.mp4", spec);
        spec.video = false;
        spec.tone = media::testing::Tone{0, 3, 1000, 0.5};
        sound = media::testing::writeMovie(dir_ / "sound.m4a", spec);
    }
    brim::testing::TempDir dir_{"brimloft-export-sources-"};
};

void replaceWith(const fs::path& file, const fs::path& other) {
    fs::copy_file(other, file, fs::copy_options::overwrite_existing);
}

// Two clips of 3 s on one row, a.mp4 then the second clip's file, which is
// harmed after the editor read it: a file that opens but does not hold what
// the movie reads of it. The export is refused naming the file and why,
// before anything is made, and the old movie keeps its bytes.
TEST(ExportSources, AFileThatDoesNotHoldWhatTheMovieReadsStopsTheExportNamingIt) {
    const Sources& src = Sources::get();
    enum class Second { movie, soundRow, separateSound, picture };
    const struct {
        const char* name;
        Second second;
        std::function<void(const fs::path& media)> harm;
        std::string refusal;
    } cases[] = {
        {"cut after its index", Second::movie, [](const fs::path& m) { media::testing::cutAfterIndex(m / "b.mp4"); },
         "\u201cb.mp4\u201d cannot be read at 0:00.0."},
        {"cut part-way", Second::movie,
         [](const fs::path& m) { media::testing::cutInsideVideoPacket(m / "b.mp4", 45); },
         "\u201cb.mp4\u201d ends at 0:01.5, but its clip uses it to 0:03.0."},
        {"a movie of 1 s in its place", Second::movie, [&](const fs::path& m) { replaceWith(m / "b.mp4", src.short1s); },
         "\u201cb.mp4\u201d ends at 0:01.0, but its clip uses it to 0:03.0."},
        {"a movie without sound in its place", Second::movie,
         [&](const fs::path& m) { replaceWith(m / "b.mp4", src.silent); }, "\u201cb.mp4\u201d has no sound."},
        {"a sound file in its place", Second::movie, [&](const fs::path& m) { replaceWith(m / "b.mp4", src.sound); },
         "\u201cb.mp4\u201d has no picture."},
        {"a sound file cut after its index", Second::soundRow,
         [](const fs::path& m) { media::testing::cutAfterIndex(m / "b.m4a"); },
         "\u201cb.m4a\u201d cannot be read at 0:00.0."},
        {"a separate sound replaced by pictures alone", Second::separateSound,
         [&](const fs::path& m) { replaceWith(m / "voice.m4a", src.silent); }, "\u201cvoice.m4a\u201d has no sound."},
        {"a picture cut to 200 bytes", Second::picture, [](const fs::path& m) { fs::resize_file(m / "b.png", 200); },
         "\u201cb.png\u201d cannot be read: the file is incomplete or damaged."},
        {"three files at once", Second::separateSound,
         [&](const fs::path& m) {
             replaceWith(m / "a.mp4", src.short1s);
             fs::remove(m / "b.mp4");
             media::testing::cutAfterIndex(m / "voice.m4a");
         },
         "\u201ca.mp4\u201d ends at 0:01.0, but its clip uses it to 0:03.0. \u201cb.mp4\u201d is missing or cannot be "
         "read. 1 other file is missing or cannot be read in full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        brim::testing::TempDir dir;
        const fs::path media = dir / "media";
        fs::create_directory(media);
        fs::copy_file(src.whole, media / "a.mp4");
        models::Track row = rowOf({clipOf(media / "a.mp4", 0, 3)});
        std::optional<models::Track> soundRow;
        switch (c.second) {
        case Second::movie:
            fs::copy_file(src.whole, media / "b.mp4");
            row.clips.push_back(clipOf(media / "b.mp4", 3, 3));
            break;
        case Second::soundRow:
            fs::copy_file(src.sound, media / "b.m4a");
            soundRow = rowOf({clipOf(media / "b.m4a", 3, 3)});
            soundRow->kind = models::TrackKind::audio;
            break;
        case Second::separateSound: {
            fs::copy_file(src.whole, media / "b.mp4");
            fs::copy_file(src.sound, media / "voice.m4a");
            models::Clip dubbed = clipOf(media / "b.mp4", 3, 3);
            dubbed.audioURL = models::Url::fromFilePath(media / "voice.m4a");
            row.clips.push_back(dubbed);
            break;
        }
        case Second::picture:
            fs::copy_file(ExportMedia::get().grey, media / "b.png");
            row.clips.push_back(clipOf(media / "b.png", 3, 3, 1, true));
            break;
        }
        const fs::path out = dir / "old.mp4";
        brim::testing::writeFile(out, "the user's old movie");
        ExportRequest request;
        request.tracks.push_back(row);
        if (soundRow) request.tracks.push_back(*soundRow);
        request.settings.shortEdge = 64;
        request.settings.outputURL = out;
        composition::MediaAssets before;
        EXPECT_TRUE(SourceCheck(before).problems(request).empty()) << "the whole files";
        c.harm(media);

        const Refusal refusal = refusalOf(request);
        EXPECT_EQ(refusal.message, c.refusal);
        EXPECT_FALSE(refusal.anythingRan);
        EXPECT_TRUE(brim::testing::readFile(out) == "the user's old movie") << "the old movie was replaced";
        EXPECT_EQ(brim::testing::namesIn(dir.path()), (std::vector<std::string>{"media", "old.mp4"}));
    }
}

// A file that ends before the length it states, in each container the
// editor imports: cut to half its bytes or its last fifth zeroed before the
// export, the export is refused with where the file ends; cut once the
// export reads it, the finished export names it. Never a plain success with
// a frozen, silent end. Matroska states only the whole file's length, so a
// track's end there is judged by how the file ended. Imported afresh, the
// cut file's length is what it holds.
TEST(ExportSources, AFileThatEndsBeforeItsStatedLengthIsNamedWhateverItsContainer) {
    brim::testing::TempDir dir;
    const auto movie = [&](const std::string& name, bool pictures = true) {
        media::testing::MovieSpec spec;
        spec.video = pictures;
        spec.frames = 240;  // 8 s
        spec.gopSize = 15;
        spec.fastStart = true;
        spec.tone = media::testing::Tone{0, 8, 1000, 0.5};
        if (!name.ends_with(".mkv")) return media::testing::writeMovie(dir / name, spec);
        // Matroska: the same tracks copied in.
        const auto source = media::testing::writeMovie(dir / (name + ".mp4"), spec);
        return media::testing::writeJoinedTracks(dir / name, {source});
    };
    const auto tone = [&](const std::string& name, const char* encoder) {
        return media::testing::writeCodedTone(dir / name, media::testing::Tone{0, 8, 1000, 0.5}, encoder);
    };
    const auto avi = [&](const std::string& name) {
        auto spec = media::testing::mpeg4WithBFrames();
        spec.frames = 240;
        spec.tone = media::testing::Tone{0, 8, 1000, 0.5};
        return media::testing::writeCodedMovie(dir / name, spec);
    };
    // A recording written through a pipe, as a live or streamed one is: no
    // length stated at all.
    const auto live = [&](const std::string& name) {
        return media::testing::writeLiveMatroska(dir / name, movie(name + ".mkv"));
    };
    // Sound blocks not marked as key frames, as GStreamer's writer leaves
    // them (with an index of the pictures' places, and through a pipe).
    const auto unmarked = [&](const std::string& name) {
        return media::testing::writeJoinedTracks(dir / name, {movie(name + ".mp4")},
                                                 media::testing::SoundCopy::unmarked);
    };
    const auto unmarkedLive = [&](const std::string& name) {
        return media::testing::writeLiveMatroska(dir / name, movie(name + ".mp4"), media::testing::SoundCopy::unmarked);
    };
    // A recording written in fragments, each with its own small index.
    const auto fragmented = [&](const std::string& name) {
        return media::testing::writeFragmented(dir / name, {movie(name + ".mp4")});
    };
    using Make = std::function<fs::path(const std::string&)>;
    const struct {
        const char* ext;
        Make make;
        bool zeroesAreSilence = false;  // PCM: zeroed samples are a whole file's silence
        const char* prefix = "take";
    } kinds[] = {
        {"mp4", [&](const std::string& n) { return movie(n); }},
        {"mov", [&](const std::string& n) { return movie(n); }},
        {"m4v", [&](const std::string& n) { return movie(n); }},
        {"mkv", [&](const std::string& n) { return movie(n); }},
        {"avi", avi},
        {"m4a", [&](const std::string& n) { return movie(n, false); }},
        {"mp3", [&](const std::string& n) { return tone(n, "libmp3lame"); }},
        {"wav", [&](const std::string& n) { return tone(n, "pcm_s16le"); }, true},
        {"aac", [&](const std::string& n) { return tone(n, "aac"); }},
        {"aiff", [&](const std::string& n) { return tone(n, "pcm_s16be"); }, true},
        {"caf", [&](const std::string& n) { return tone(n, "pcm_s16le"); }, true},
        {"flac", [&](const std::string& n) { return tone(n, "flac"); }},
        {"mkv", live, false, "live"},
        {"mkv", unmarked, false, "unmarked"},
        {"mkv", unmarkedLive, false, "unmarked-live"},
        {"mp4", fragmented, false, "fragments"},
    };
    // Pictures to go with the sound files: a movie needs one.
    media::testing::MovieSpec pictureSpec;
    pictureSpec.frames = 240;
    const auto pictures = media::testing::writeMovie(dir / "pictures.mp4", pictureSpec);
    enum class Harm { cutToHalf, lastFifthZeroed, cutWhileExporting };
    for (const auto& kind : kinds) {
        for (const Harm harm : {Harm::cutToHalf, Harm::lastFifthZeroed, Harm::cutWhileExporting}) {
            if (harm == Harm::lastFifthZeroed && kind.zeroesAreSilence) continue;
            const std::string name = std::string(kind.prefix) + std::to_string(int(harm)) + "." + kind.ext;
            SCOPED_TRACE(name);
            const fs::path file = kind.make(name);
            platform::LogCapture quiet;
            const auto item = media::MediaLoader::load(file);
            ASSERT_TRUE(item);
            ASSERT_NEAR(item->duration(), 8, 0.1);
            auto clip = clipOf(file, 0, item->duration());
            clip.sourceDuration = item->duration();
            models::Track row = rowOf({clip});
            if (item->kind() == models::MediaKind::audio) row.kind = models::TrackKind::audio;
            ExportRequest request;
            request.tracks = {row};
            if (row.kind == models::TrackKind::audio) {
                auto shown = clipOf(pictures, 0, 8);
                shown.sourceDuration = 8;
                shown.hasAudio = false;
                request.tracks.push_back(rowOf({shown}));
            }
            request.settings.shortEdge = 64;
            request.settings.fps = 10;
            request.settings.outputURL = dir / "out.mp4";
            const auto cut = [&] { fs::resize_file(file, fs::file_size(file) / 2); };
            const std::string quoted = "\u201c" + name + "\u201d";
            if (harm == Harm::cutWhileExporting) {
                std::optional<ExportReport> report;
                try {
                    report = exportMovie(request, onceExporting(cut, 0.3));
                } catch (const ExportError& e) {
                    ADD_FAILURE() << "refused once cut while exporting: " << e.what();
                    continue;
                }
                ASSERT_TRUE(report->warning()) << "a plain success";
                EXPECT_NE(report->warning()->find(quoted), std::string::npos) << *report->warning();
                continue;
            }
            if (harm == Harm::cutToHalf) cut();
            else media::testing::harmBytes(file, 0.8, 1.0, media::testing::ByteHarm::zeroed);
            const Refusal refusal = refusalOf(request);
            if (!refusal.message) {
                ADD_FAILURE() << "exported";
                continue;
            }
            EXPECT_TRUE(refusal.message->starts_with(quoted + " ends at 0:0")) << *refusal.message;
            EXPECT_NE(refusal.message->find(", but its clip uses it to 0:0"), std::string::npos) << *refusal.message;
            if (harm == Harm::cutToHalf) {
                // Imported afresh: as long as what the file holds, and a clip
                // of the whole of it exports.
                const auto again = media::MediaLoader::load(file);
                if (!again) {
                    ADD_FAILURE() << "no longer imports";
                    continue;
                }
                EXPECT_LT(again->duration(), 4.5) << "the import promises what the file does not hold";
                EXPECT_GT(again->duration(), 3) << "the import keeps less than the file holds";
                request.tracks[0].clips[0].duration = again->duration();
                request.tracks[0].clips[0].sourceDuration = again->duration();
                composition::MediaAssets assets;
                for (const SourceProblem& p : SourceCheck(assets).problems(request)) ADD_FAILURE() << p.sentence();
            }
        }
    }
}

// Where a file states no length, or only a guess, the check takes the
// length the import does: a clip of the whole of a fresh import passes, and
// a clip to the guessed length, or to where a recording went before it was
// interrupted (a project made earlier), is refused where the file ends,
// rather than a movie silent or frozen there. A track that ended cleanly
// before the file was cut is no cut.
TEST(ExportSources, AFileThatStatesNoLengthOrOnlyAGuessIsCheckedAgainstWhatItHolds) {
    brim::testing::TempDir dir;
    media::testing::MovieSpec spec;
    spec.frames = 240;  // 8 s
    spec.gopSize = 30;
    spec.tone = media::testing::Tone{0, 8, 1000, 0.5};
    const fs::path take = media::testing::writeMovie(dir / "take.mp4", spec);
    const fs::path interrupted = media::testing::writeLiveMatroska(dir / "interrupted.mkv", take);
    fs::resize_file(interrupted, fs::file_size(interrupted) * 6 / 10);
    media::testing::MovieSpec picture;
    picture.width = 320;
    picture.height = 240;
    picture.frames = 300;  // 10 s
    picture.gopSize = 40;  // no key picture where the sound ends
    const fs::path early = media::testing::writeJoinedTracks(
        dir / "sound-ends-early.mkv",
        {media::testing::writeMovie(dir / "picture.mp4", picture),
         media::testing::writeTone(dir / "three.m4a", media::testing::Tone{0, 3, 1000, 0.5})});
    media::testing::cutInsideVideoPacket(early, 270);
    media::testing::MovieSpec pictureSpec;
    pictureSpec.frames = 300;
    const auto pictures = media::testing::writeMovie(dir / "pictures.mp4", pictureSpec);
    // Cut in the middle of a frame, which reads as a packet like any other:
    // the length is where the sound still decodes.
    const fs::path cutShort = media::testing::writeGrowingRateSound(dir / "cut-short.aac");
    fs::resize_file(cutShort, fs::file_size(cutShort) * 6 / 10);

    const struct {
        fs::path file;
        double before;  // a clip's length made of it before: a guess, or the recording before its cut
        const char* refusal;
    } cases[] = {
        {media::testing::writeGrowingRateSound(dir / "growing.aac"), media::InputFile(dir / "growing.aac").duration(),
         "\u201cgrowing.aac\u201d ends at 0:10.0, but its clip uses it to "},
        {media::testing::writeGrowingRateSound(dir / "growing.mp3"), media::InputFile(dir / "growing.mp3").duration(),
         "\u201cgrowing.mp3\u201d ends at 0:10.0, but its clip uses it to "},
        {media::testing::writeLiveMatroska(dir / "live.mkv", take), 0, nullptr},
        {cutShort, 10, "\u201ccut-short.aac\u201d ends at 0:0"},
        {interrupted, 8, "\u201cinterrupted.mkv\u201d ends at 0:0"},
        {early, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(c.file);
        ASSERT_TRUE(item);
        const auto requestOf = [&](double length) {
            auto clip = clipOf(c.file, 0, length);
            clip.sourceDuration = length;
            models::Track row = rowOf({clip});
            ExportRequest request;
            if (item->kind() == models::MediaKind::audio) {
                row.kind = models::TrackKind::audio;
                auto shown = clipOf(pictures, 0, 10);
                shown.sourceDuration = 10;
                shown.hasAudio = false;
                request.tracks.push_back(rowOf({shown}));
            }
            request.tracks.push_back(row);
            request.settings.shortEdge = 64;
            request.settings.fps = 10;
            request.settings.outputURL = dir / "out.mp4";
            return request;
        };
        composition::MediaAssets assets;
        for (const SourceProblem& p : SourceCheck(assets).problems(requestOf(item->duration())))
            ADD_FAILURE() << "a clip of all of it: " << p.sentence();
        // And it exports, as long as the file plays and without a word.
        try {
            const ExportReport report = exportMovie(requestOf(item->duration()), {});
            EXPECT_FALSE(report.warning()) << *report.warning();
            EXPECT_NEAR(media::InputFile(dir / "out.mp4").duration(),
                        item->kind() == models::MediaKind::audio ? std::max(10.0, item->duration()) : item->duration(),
                        0.15);
        } catch (const ExportError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
        if (!c.refusal) continue;
        EXPECT_GT(c.before, item->duration() + 1) << "the import takes the guess";
        const Refusal refusal = refusalOf(requestOf(c.before));
        if (!refusal.message) {
            ADD_FAILURE() << "exported";
            continue;
        }
        EXPECT_TRUE(refusal.message->starts_with(c.refusal)) << *refusal.message;
        EXPECT_FALSE(refusal.anythingRan);
    }
}

// Where each track of a file plays to, read from its start as the mixer and
// the compositor read it: the end of its last frame (a picture stands a
// frame), nothing when nothing of it decodes.
struct TrackEnds {
    std::optional<double> picture, sound;
};
TrackEnds decodedEnds(const fs::path& file) {
    platform::LogCapture quiet;
    TrackEnds ends;
    try {
        media::VideoDecoder picture(file);
        const double step = 1 / picture.track().frameRate;
        while (const auto f = picture.next()) ends.picture = f->time + step;
    } catch (const media::MediaError&) {
    }
    try {
        media::AudioDecoder sound(file, media::AudioOutput::Stereo48kFloat);
        media::AudioChunk chunk;
        while (sound.next(chunk)) ends.sound = chunk.start + chunk.duration();
    } catch (const media::MediaError&) {
    }
    return ends;
}

// A clip of the whole of `item` on a row of its own (a sound file's under
// pictures of `pictures`), exported small.
ExportRequest wholeClipOf(const media::MediaItem& item, const fs::path& pictures, const fs::path& out) {
    auto clip = clipOf(item.url(), 0, item.duration());
    clip.sourceDuration = item.duration();
    models::Track row = rowOf({clip});
    ExportRequest request;
    if (item.kind() == models::MediaKind::audio) {
        row.kind = models::TrackKind::audio;
        auto shown = clipOf(pictures, 0, item.duration());
        shown.sourceDuration = item.duration();
        shown.hasAudio = false;
        request.tracks.push_back(rowOf({shown}));
    }
    request.tracks.push_back(row);
    request.settings.shortEdge = 64;
    request.settings.fps = 10;
    request.settings.outputURL = out;
    return request;
}

// Recordings written in fragments (an index before each stretch of data),
// interrupted: each fragment's index promises samples whose bytes were
// never written, and a track's fragments may end before the other's. The
// import's length is where the file's tracks still decode (a track that
// stopped well before the other, on its own or cut, keeps the other's end,
// one of which nothing is left limits nothing), and a clip of all of it
// exports: without a word where its tracks end together, else naming the
// track that stops from there, or, where nothing of it is left, as missing.
TEST(ExportSources, ARecordingWrittenInFragmentsAndCutShortExportsAllItHolds) {
    brim::testing::TempDir dir;
    const auto source = [&](const std::string& name, int gop, double soundFor, bool pictures = true) {
        media::testing::MovieSpec spec;
        spec.video = pictures;
        spec.width = 320;
        spec.height = 240;
        spec.frames = 240;  // 8 s
        spec.gopSize = gop;
        spec.tone = media::testing::Tone{0, soundFor, 1000, 0.5};
        return media::testing::writeMovie(dir / (name + ".source.mp4"), spec);
    };
    const std::vector<std::pair<std::string, std::string>> eachKey = {{"movflags", "frag_keyframe+empty_moov"}};
    // What is left of the tracks: both, up to the cut; the pictures alone,
    // the sound lying after them; both, the sound having stopped at 3 s.
    enum class Left { both, soundGone, soundStopped };
    // Where the file is cut: inside its first picture, or sound, from a
    // time on, or inside the index of the fragment that holds it (which
    // FFmpeg opens only as far as the whole fragments before); or between
    // two boxes, right before a fragment that holds sound alone, pictures
    // alone, or any, near `cutAt` of the 8 s (the file ends at a box's end).
    enum class Cut { picture, sound, pictureIndex, soundIndex, beforeSound, beforePictures, beforeAny };
    const auto apart = std::vector<std::pair<std::string, std::string>>{
        {"movflags", "frag_keyframe+empty_moov+separate_moof"}};
    const struct {
        const char* name;
        int gop;
        double soundFor;
        std::vector<std::pair<std::string, std::string>> options;
        double cutAt;
        Left tracks = Left::both;
        Cut cut = Cut::picture;
        bool pictures = true;
        bool soundFirst = false;  // the sound is the file's first track
        bool unknown = false;     // its durations given as all ones, "unknown"
    } cases[] = {
        {"frag.mp4", 30, 8, eachKey, 6.5},
        {"two-second.mp4", 60, 8,
         {{"movflags", "+frag_keyframe+empty_moov+default_base_moof"}, {"frag_duration", "2000000"}}, 6.5},
        {"one-fragment.mp4", 300, 8, eachKey, 5, Left::soundGone},
        {"apart.mp4", 30, 8, {{"movflags", "frag_keyframe+empty_moov+separate_moof"}}, 4.5},
        {"frag.mov", 30, 8, eachKey, 5.5},
        {"sound-stopped.mp4", 30, 3, eachKey, 6.5, Left::soundStopped},
        {"frag.m4a", 30, 8, {{"movflags", "frag_keyframe+empty_moov"}, {"frag_duration", "1000000"}}, 5.5,
         Left::both, Cut::sound, false},
        {"index-cut.mp4", 30, 8, eachKey, 5.5, Left::both, Cut::pictureIndex},
        // The pictures of 6-7 s whole, the sound's index after them cut.
        {"apart-index-cut.mp4", 30, 8, {{"movflags", "frag_keyframe+empty_moov+separate_moof"}}, 6.5, Left::both,
         Cut::soundIndex},
        // Each track in fragments of its own, cut between two: the pictures
        // a fragment ahead of the sound, or the sound ahead of them.
        {"apart-between.mp4", 30, 8, apart, 5, Left::both, Cut::beforeSound},
        {"apart-between.mov", 30, 8, apart, 5, Left::both, Cut::beforeSound},
        {"sound-ahead.mp4", 30, 8, apart, 5, Left::both, Cut::beforePictures, true, true},
        // A global index of every fragment ("sidx", which FFmpeg takes for
        // the tracks' lengths), or one before each fragment, the file cut
        // between two fragments.
        {"global-index.mp4", 30, 8, {{"movflags", "dash+frag_keyframe+empty_moov+global_sidx"}}, 5.5, Left::both,
         Cut::beforeAny},
        {"each-indexed.mp4", 30, 8, {{"movflags", "dash+frag_keyframe+empty_moov"}}, 5.5, Left::both, Cut::beforeAny},
        // Durations all ones, as stream savers write them: the same rules.
        {"unknown-cut.mp4", 30, 8, eachKey, 5.5, Left::both, Cut::picture, true, false, true},
        {"unknown-between.mp4", 30, 8, apart, 5, Left::both, Cut::beforeSound, true, false, true},
    };
    media::testing::MovieSpec pictureSpec;
    pictureSpec.frames = 240;
    const auto pictures = media::testing::writeMovie(dir / "pictures.mp4", pictureSpec);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> sources = {source(c.name, c.gop, c.soundFor, c.pictures)};
        if (c.soundFirst) {
            media::testing::MovieSpec mute;
            mute.width = 320;
            mute.height = 240;
            mute.frames = 240;
            mute.gopSize = c.gop;
            sources = {media::testing::writeTone(dir / (std::string(c.name) + ".sound.m4a"),
                                                 media::testing::Tone{0, c.soundFor, 1000, 0.5}),
                       media::testing::writeMovie(dir / (std::string(c.name) + ".pictures.mp4"), mute)};
        }
        const fs::path file = media::testing::writeFragmented(dir / c.name, sources, c.options);
        if (c.unknown) media::testing::giveUnknownLengths(file);
        // A clip's times are the file's own, and a length runs from the
        // file's start (pictures reordered start a frame or two in).
        double start = 0;
        if (c.cut == Cut::beforeSound || c.cut == Cut::beforePictures || c.cut == Cut::beforeAny) {
            const AVMediaType holding = c.cut == Cut::beforeSound      ? AVMEDIA_TYPE_AUDIO
                                        : c.cut == Cut::beforePictures ? AVMEDIA_TYPE_VIDEO
                                                                       : AVMEDIA_TYPE_UNKNOWN;
            media::testing::cutBeforeFragment(file, (c.cutAt - 0.5) / 8, holding);
        } else {
            // Cut where a recorder was interrupted.
            media::InputFile probe(file);
            media::PacketPtr packet = media::makePacket();
            const AVMediaType cutIn =
                c.cut == Cut::picture || c.cut == Cut::pictureIndex ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
            int64_t cut = -1;
            while (cut < 0 && av_read_frame(probe.context(), packet.get()) >= 0) {
                const AVStream* s = probe.stream(packet->stream_index);
                const double at = static_cast<double>(packet->pts) * av_q2d(s->time_base);
                if (s->codecpar->codec_type == cutIn && at >= c.cutAt) cut = packet->pos + packet->size / 2;
                av_packet_unref(packet.get());
            }
            ASSERT_GT(cut, 0);
            if (c.cut == Cut::pictureIndex || c.cut == Cut::soundIndex) {
                // Inside the last fragment index ("moof" box) before it.
                const std::string bytes = brim::testing::readFile(file);
                int64_t index = -1;
                for (std::size_t at = 0; at + 8 <= bytes.size();) {
                    const auto byte = [&](std::size_t i) {
                        return static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i]));
                    };
                    const uint64_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
                    if (length < 8 || static_cast<int64_t>(at) >= cut) break;
                    if (bytes.compare(at + 4, 4, "moof") == 0) index = static_cast<int64_t>(at);
                    at += length;
                }
                ASSERT_GT(index, 0);
                cut = index + 120;
            }
            fs::resize_file(file, static_cast<std::uintmax_t>(cut));
        }
        {
            platform::LogCapture quiet;
            const media::InputFile cutFile(file);
            start = std::max(0.0, static_cast<double>(cutFile.context()->start_time) / AV_TIME_BASE);
        }
        const TrackEnds ends = decodedEnds(file);
        ASSERT_TRUE(c.pictures ? ends.picture.has_value() : ends.sound.has_value()) << "does not open";
        // What the file holds: where its tracks still decode.
        double holds = c.pictures ? *ends.picture : *ends.sound;
        if (c.tracks == Left::soundGone) {
            ASSERT_FALSE(ends.sound) << "the sound is not all gone";
        }
        if (c.tracks == Left::soundStopped) {
            ASSERT_TRUE(ends.sound);
            ASSERT_NEAR(*ends.sound, 3, 0.1);
        }
        if (c.tracks == Left::both && c.pictures) {
            ASSERT_TRUE(ends.sound);
            holds = std::min(holds, *ends.sound);
        }
        ASSERT_LT(holds, c.cutAt + 0.1) << "not cut where the case needs it";
        if (c.cut == Cut::beforeSound || c.cut == Cut::beforePictures) {
            // One track a fragment ahead of the other: the cut took the
            // other's next.
            ASSERT_GT(c.cut == Cut::beforeSound ? *ends.picture - *ends.sound : *ends.sound - *ends.picture, 0.5)
                << "the tracks end together";
        }

        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(file);
        ASSERT_TRUE(item);
        EXPECT_NEAR(item->duration(), holds - start, 0.05);
        try {
            const ExportReport report = exportMovie(wholeClipOf(*item, pictures, dir / "out.mp4"), {});
            if (c.tracks == Left::soundGone || c.tracks == Left::soundStopped) {
                // The cut may have taken the sound from where it stops.
                ASSERT_TRUE(report.warning()) << "a plain success without the sound";
                EXPECT_EQ(*report.warning(), "The export finished, but \u201c" + std::string(c.name) +
                                                 "\u201d could not be read after " +
                                                 (c.tracks == Left::soundGone ? "0:00.0" : "0:03.0") +
                                                 ": the movie has none of its sound from there.");
            } else {
                EXPECT_FALSE(report.warning()) << *report.warning();
            }
            EXPECT_NEAR(media::InputFile(dir / "out.mp4").duration(), item->duration(), 0.15);
        } catch (const ExportError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

// Numbered colour bars (160 × 96, a key picture a second, no B-frames) and a
// 1 kHz tone coded by `encoder` at `rate`, as the ffmpeg tool codes them,
// `seconds` long.
fs::path codedMovie(const fs::path& path, double seconds, const std::string& encoder, int rate) {
    media::testing::CodedMovieSpec c;
    c.width = 160;
    c.height = 96;
    c.frames = static_cast<int>(std::lround(seconds * 30));
    c.gopSize = 30;
    c.tone = media::testing::Tone{0, seconds, 1000, 0.5};
    c.audioEncoder = encoder;
    c.sampleRate = rate;
    return media::testing::writeCodedMovie(path, c);
}

// Files as writers other than FFmpeg's leave them export whole, from any
// time in them: a Matroska file whose sound blocks are not marked as key
// frames (GStreamer's writer, mkvmerge after it; with an index of the
// pictures' places, or none at all through a pipe), a sound track that
// holds no sound (a recorder whose microphone gave nothing; also in a
// Matroska file cut short), and an MPEG-4 file, in fragments or not, whose
// durations are all ones, "unknown" (web players' and stream savers'
// writers), which imports at the length it plays.
TEST(ExportSources, FilesOfOtherWritersExportWholeFromAnyTime) {
    ExportMedia::get();
    brim::testing::TempDir dir;
    using media::testing::SoundCopy;
    media::testing::MovieSpec spec;
    spec.width = 160;
    spec.height = 96;
    spec.frames = 240;  // 8 s
    spec.gopSize = 30;
    spec.tone = media::testing::Tone{0, 8, 1000, 0.5};
    const fs::path aac = media::testing::writeMovie(dir / "aac.mp4", spec);
    // The same with MP3 and Opus sound.
    const fs::path mp3 = codedMovie(dir / "mp3.mkv", 8, "libmp3lame", 44100);
    media::testing::MovieSpec silentSpec = spec;
    silentSpec.tone.reset();
    const fs::path opusSound =
        media::testing::writeCodedTone(dir / "opus-sound.mkv", media::testing::Tone{0, 8, 1000, 0.5}, "libopus");
    const fs::path mute = media::testing::writeMovie(dir / "mute.mp4", silentSpec);
    const fs::path opus = media::testing::writeJoinedTracks(dir / "opus.mkv", {mute, opusSound});
    const fs::path tone = media::testing::writeTone(dir / "tone.m4a", media::testing::Tone{0, 8, 1000, 0.5});
    using Make = std::function<fs::path(const fs::path&)>;
    const auto joined = [](const fs::path& source, SoundCopy sound) -> Make {
        return [=](const fs::path& f) { return media::testing::writeJoinedTracks(f, {source}, sound); };
    };
    const auto live = [](const fs::path& source, SoundCopy sound) -> Make {
        return [=](const fs::path& f) { return media::testing::writeLiveMatroska(f, source, sound); };
    };
    const auto fragmented = [](const fs::path& source, SoundCopy sound) -> Make {
        return [=](const fs::path& f) {
            return media::testing::writeFragmented(f, {source}, {{"movflags", "frag_keyframe+empty_moov"}}, sound);
        };
    };
    // Its durations all ones (`soundOnly`: the sound track's alone).
    const auto unknown = [&](const fs::path& source, bool soundOnly) -> Make {
        return [=](const fs::path& f) {
            media::testing::writeFragmented(f, {source},
                                            {{"movflags", "frag_keyframe+empty_moov"}, {"frag_duration", "1000000"}});
            media::testing::giveUnknownLengths(f, soundOnly);
            return f;
        };
    };
    // A copy of `source` changed by `change`.
    const auto changed = [](const fs::path& source, std::function<void(const fs::path&)> change) -> Make {
        return [=](const fs::path& f) {
            fs::copy_file(source, f);
            change(f);
            return f;
        };
    };
    const auto unknownLengths = [](const fs::path& f) { media::testing::giveUnknownLengths(f); };
    const struct {
        const char* name;
        Make make;
        bool heard;  // the file has sound to hear
    } cases[] = {
        {"unmarked.mkv", joined(aac, SoundCopy::unmarked), true},
        {"unmarked-mp3.mkv", joined(mp3, SoundCopy::unmarked), true},
        {"unmarked-opus.mkv", joined(opus, SoundCopy::unmarked), true},
        {"unmarked-live.mkv", live(aac, SoundCopy::unmarked), true},
        {"silent.mp4", fragmented(aac, SoundCopy::none), false},
        {"silent.mov", fragmented(aac, SoundCopy::none), false},
        {"silent.mkv", joined(aac, SoundCopy::none), false},
        {"silent-live.mkv", live(aac, SoundCopy::none), false},
        {"unknown.mp4", unknown(aac, false), true},
        {"unknown-sound.mp4", unknown(aac, true), true},
        {"unknown.m4a", unknown(tone, false), true},
        // Not in fragments: the movie's, the tracks' and the media's
        // durations all ones.
        {"unknown-plain.mp4", changed(aac, unknownLengths), true},
        {"unknown-plain.m4a", changed(tone, unknownLengths), true},
        // A sound track that never held sound, the file then cut: nothing
        // of its sound was there to lose.
        {"silent-cut.mkv", changed(joined(aac, SoundCopy::none)(dir / "silent-whole.mkv"),
                                   [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) * 8 / 10); }),
         false},
    };
    media::testing::MovieSpec pictureSpec;
    pictureSpec.frames = 240;
    const auto pictures = media::testing::writeMovie(dir / "pictures.mp4", pictureSpec);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.make(dir / c.name);
        const TrackEnds ends = decodedEnds(file);
        ASSERT_EQ(ends.sound.has_value(), c.heard) << "not the case asked for";
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(file);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->hasAudio());
        // A length runs from the file's start (pictures reordered start a
        // frame or two in).
        const double start = std::max(0.0, media::InputFile(file).context()->start_time / double(AV_TIME_BASE));
        EXPECT_NEAR(item->duration(), std::max(ends.picture.value_or(0), ends.sound.value_or(0)) - start, 0.05);
        // Sound asked for anywhere starts at or shortly before the time.
        if (c.heard) {
            media::AudioDecoder sound(file, media::AudioOutput::Stereo48kFloat);
            media::AudioChunk chunk;
            ASSERT_TRUE(sound.next(chunk));
            const double first = chunk.start;  // the first sound the file holds
            for (const double at : {0.0, 2.5, 5.0, 7.5}) {
                sound.seek(at);
                ASSERT_TRUE(sound.next(chunk)) << at;
                EXPECT_LE(chunk.start, std::max(at, first) + 1e-6) << at;
                EXPECT_GT(chunk.start, at - 1) << at;
            }
        }
        for (const double from : {0.0, 4.5}) {
            SCOPED_TRACE(from);
            ExportRequest request = wholeClipOf(*item, pictures, dir / "out.mp4");
            for (models::Track& row : request.tracks) {
                for (models::Clip& clip : row.clips) {
                    clip.sourceStart = from;
                    clip.duration = item->duration() - from;
                }
            }
            try {
                const ExportReport report = exportMovie(request, {});
                EXPECT_FALSE(report.warning()) << *report.warning();
                const double length = item->duration() - from;
                EXPECT_NEAR(media::InputFile(dir / "out.mp4").duration(), length, 0.15);
                if (c.heard) {
                    const std::vector<float> heard = readSound(dir / "out.mp4");
                    EXPECT_GT(peakBetween(heard, 0.1, 0.5), 0.3f) << "silent where the clip starts";
                    EXPECT_GT(peakBetween(heard, length - 0.5, length - 0.15), 0.3f) << "silent where it ends";
                } else if (!media::InputFile(dir / "out.mp4").audioTracks().empty()) {
                    EXPECT_LT(peakBetween(readSound(dir / "out.mp4"), 0, length), 0.01f);
                }
            } catch (const ExportError& e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
        }
    }
}

// Where the fragment of a recording written in fragments that holds the
// track's packets from `from` on starts (found by one a little past it: the
// writer's shift of the sound's priming moves packets by a frame); -1 where
// there is none.
int64_t fragmentFrom(const fs::path& file, AVMediaType kind, double from) {
    int64_t pos = -1;
    {
        media::InputFile input(file);
        media::PacketPtr packet = media::makePacket();
        while (pos < 0 && av_read_frame(input.context(), packet.get()) >= 0) {
            const AVStream* s = input.stream(packet->stream_index);
            const double at = static_cast<double>(packet->dts) * av_q2d(s->time_base);
            if (s->codecpar->codec_type == kind && at >= from + 0.1) pos = packet->pos;
            av_packet_unref(packet.get());
        }
    }
    int64_t index = -1;
    for (const int64_t at : media::readTopLevelBoxes(file).fragmentIndexes)
        if (at < pos) index = at;
    return index;
}

// Cuts it there, or `into` bytes into that fragment's index, as a recorder
// killed there leaves it.
void cutBefore(const fs::path& file, AVMediaType kind, double from, int64_t into = 0) {
    const int64_t index = fragmentFrom(file, kind, from);
    ASSERT_GT(index, 0) << "no such fragment";
    fs::resize_file(file, static_cast<std::uintmax_t>(index + into));
}

// A recording written in fragments whose writer did not finish it (no index
// of its fragments at its end, none that lists exactly its bytes) may have
// been cut between two writes, where one track's next fragment was lost
// while the other's was written, and nothing in it tells that from a track
// that ended on its own. Its whole clip never exports without a word over a
// stretch one track lacks: the movie names the silence, or the frozen
// picture, from where that track stops, and a track of which nothing is
// left as missing from the start. Finished by its writer, the same file
// exports without a word over all its length, also where a track ends
// early by design; so does one that indexes before each of its fragments
// or in one global index (of either version) finish, its sound heard to
// where its packets end.
TEST(ExportSources, ARecordingItsWriterDidNotFinishNamesWhereATrackStops) {
    brim::testing::TempDir dir;
    using media::testing::OwnFragments;
    const auto movie = [&](const std::string& name, double seconds, int gop, double soundFor, bool pictures = true) {
        media::testing::MovieSpec spec;
        spec.video = pictures;
        spec.width = 160;
        spec.height = 96;
        spec.frames = static_cast<int>(std::lround(seconds * 30));
        spec.gopSize = gop;
        if (soundFor > 0) spec.tone = media::testing::Tone{0, soundFor, 1000, 0.5};
        return media::testing::writeMovie(dir / (name + ".source.mp4"), spec);
    };
    const auto tone = [&](const std::string& name, double seconds) {
        return media::testing::writeTone(dir / (name + ".sound.m4a"), media::testing::Tone{0, seconds, 1000, 0.5});
    };
    const auto fragmented = [&](const std::string& name, const std::vector<fs::path>& sources, const char* flags) {
        return media::testing::writeFragmented(dir / name, sources, {{"movflags", flags}});
    };
    const auto own = [&](const std::string& name, const std::vector<fs::path>& sources, const OwnFragments& ends) {
        return media::testing::writeOwnFragments(dir / name, sources, ends);
    };
    const auto sound = [](const std::string& name, const char* at) {
        return "The export finished, but \u201c" + name + "\u201d could not be read after " + at +
               ": the movie has none of its sound from there.";
    };
    using Make = std::function<fs::path(const std::string&)>;
    // Each track in fragments at a rhythm of its own: the pictures' every
    // second and the sound's every two; or both every second up to 6 s,
    // then one fragment eight seconds long.
    const Make ownRhythm = [&](const std::string& n) {
        return own(n, {movie(n, 8, 30, 8)}, {{1, 2, 3, 4, 5, 6, 7}, {2, 4, 6}});
    };
    const std::vector<double> longSixth = {1, 2, 3, 4, 5, 6, 14};
    const Make longFragment = [&](const std::string& n) {
        return own(n, {movie(n, 20, 30, 20)}, {longSixth, longSixth});
    };
    // An index before each fragment (dash), or global ones and the sound
    // 0.48 s shorter by design.
    const Make dash = [&](const std::string& n) {
        return fragmented(n, {movie(n, 10, 30, 10)}, "dash+frag_keyframe+empty_moov");
    };
    const Make globalIndex = [&](const std::string& n) {
        return fragmented(n, {movie(n, 8, 30, 7.52)}, "dash+frag_keyframe+empty_moov+global_sidx");
    };
    const struct {
        std::string name;
        Make make;
        std::function<void(const fs::path&)> cut;  // none: whole as written
        std::optional<std::string> named;          // the finished export's word
    } cases[] = {
        // A recorder killed before it wrote any sound.
        {"first-only.mp4",
         [&](const std::string& n) {
             return fragmented(n, {movie(n, 10, 150, 10)}, "frag_keyframe+empty_moov+separate_moof");
         },
         [&](const fs::path& f) { cutBefore(f, AVMEDIA_TYPE_AUDIO, 0); }, sound("first-only.mp4", "0:00.0")},
        // Killed while it wrote the index of the sound from 6 s, two
        // fragments of pictures on.
        {"own-rhythm.mp4", ownRhythm, [&](const fs::path& f) { cutBefore(f, AVMEDIA_TYPE_AUDIO, 6, 50); },
         sound("own-rhythm.mp4", "0:06.0")},
        {"own-rhythm-whole.mp4", ownRhythm, {}, {}},
        // The long fragment cut before its sound, or, the sound written
        // first, before its pictures.
        {"long.mp4", longFragment, [&](const fs::path& f) { cutBefore(f, AVMEDIA_TYPE_AUDIO, 6); },
         sound("long.mp4", "0:06.0")},
        {"long-whole.mp4", longFragment, {}, {}},
        {"long-sound-first.mp4",
         [&](const std::string& n) {
             return own(n, {tone(n, 20), movie(n, 20, 30, 0)}, {longSixth, {1, 2, 3, 4, 5, 6, 13.9}});
         },
         [&](const fs::path& f) { cutBefore(f, AVMEDIA_TYPE_VIDEO, 6); },
         "The export finished, but \u201clong-sound-first.mp4\u201d could not be read after 0:06.0: the movie shows "
         "its last good frame from there."},
        // Finished, with a track that ends early by design: the sound 0.6 s
        // before the pictures, the pictures at 3 s of 10.
        {"sound-early.mp4",
         [&](const std::string& n) { return fragmented(n, {movie(n, 8, 30, 7.4)}, "frag_keyframe+empty_moov"); }, {},
         {}},
        {"pictures-stop.mp4",
         [&](const std::string& n) {
             return fragmented(n, {movie(n, 3, 30, 0), tone(n, 10)}, "frag_keyframe+empty_moov");
         },
         {}, {}},
        // The last fragment's sound heard: the file whole, without its index
        // of fragments, cut after a fragment.
        {"dash.mp4", dash, {}, {}},
        {"dash-unindexed.mp4", dash, media::testing::stripFragmentIndex, {}},
        {"dash-cut.mp4", dash, [&](const fs::path& f) { cutBefore(f, AVMEDIA_TYPE_VIDEO, 6); }, {}},
        // No index of fragments at the end: FFmpeg writes the global
        // indexes in version 1, other packagers in version 0.
        {"global-index.mp4", globalIndex, media::testing::stripFragmentIndex, {}},
        {"global-index-v0.mp4", globalIndex,
         [](const fs::path& f) {
             media::testing::stripFragmentIndex(f);
             media::testing::writeIndexInVersionZero(f);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.make(c.name);
        if (c.cut) c.cut(file);
        if (::testing::Test::HasFatalFailure()) return;
        const TrackEnds ends = decodedEnds(file);
        ASSERT_TRUE(ends.picture);
        double start = 0;
        {
            platform::LogCapture quiet;
            start = std::max(0.0, media::InputFile(file).context()->start_time / double(AV_TIME_BASE));
        }
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(file);
        ASSERT_TRUE(item);
        // All that any track holds is imported.
        EXPECT_NEAR(item->duration(), std::max(*ends.picture, ends.sound.value_or(0)) - start, 0.05);
        try {
            const ExportReport report = exportMovie(wholeClipOf(*item, file, dir / "out.mp4"), {});
            EXPECT_EQ(report.warning(), c.named);
            // The sound is heard to where its packets end.
            if (ends.sound && *ends.sound > 1 && *ends.sound <= item->duration() + start + 0.05) {
                const double heardTo = *ends.sound - start;
                EXPECT_GT(peakBetween(readSound(dir / "out.mp4"), heardTo - 0.5, heardTo - 0.15), 0.3f);
            }
        } catch (const ExportError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

// The import and the export judge a file's ends alike, whatever shape its
// writer left it in: a clip of all that a fresh import takes exports at that
// length, a whole file without a word, and a word names only what the movie
// lacks, with its time, and never a file the user did not make. The shapes:
// a recording in fragments of unknown durations and no index of them (web
// players' transmuxers write it so), whole or cut between two writes where
// its tracks end within a frame or two of each other; a Matroska file whose
// header states a little more than its tracks hold (GStreamer's writer
// counts a last sound frame whole), with colours that need an SDR copy; a
// finished fragmented file with padding after its index of fragments,
// pictures that stop early or a sound track without sound; a Matroska file
// with an empty sound track, cut, its clip starting near the cut; a plain
// file of unknown durations whose movie box has a 64-bit length; and a
// recording cut before any of its pictures.
TEST(ExportSources, TheImportAndTheExportAgreeOnWhereAFileEnds) {
    ExportMedia::get();  // the cache folders in its temporary folder
    brim::testing::TempDir dir;
    using media::testing::SoundCopy;
    const auto movie = [&](const std::string& name, double seconds, double soundFor,
                           std::optional<media::ColourTags> colour = std::nullopt) {
        media::testing::MovieSpec spec;
        spec.width = 160;
        spec.height = 96;
        spec.frames = static_cast<int>(std::lround(seconds * 30));
        spec.gopSize = 30;
        if (colour) spec.colour = *colour;
        if (soundFor > 0) spec.tone = media::testing::Tone{0, soundFor, 1000, 0.5};
        return media::testing::writeMovie(dir / (name + ".source.mp4"), spec);
    };
    const auto fragmented = [&](const std::string& name, const std::vector<fs::path>& sources,
                                const char* flags = "frag_keyframe+empty_moov",
                                SoundCopy sound = SoundCopy::asWritten) {
        return media::testing::writeFragmented(dir / name, sources, {{"movflags", flags}}, sound);
    };
    // A transmuxer's recording: pictures without B-frames in a fine time
    // scale (from which FFmpeg guesses a bit rate, and from that a length of
    // hours), every duration unknown, no index of the fragments at the end.
    const std::pair<std::string, std::string> fineTimes{"video_track_timescale", "90000"};
    const auto unfinishedUnknown = [](const fs::path& f) {
        media::testing::giveUnknownLengths(f);
        media::testing::stripFragmentIndex(f);
        return f;
    };
    const auto withoutBFrames = [&](const std::string& name) {
        return codedMovie(dir / (name + ".source.mp4"), 10, "aac", 48000);
    };
    const auto transmuxed = [&](const std::string& name) {
        return unfinishedUnknown(media::testing::writeFragmented(
            dir / name, {withoutBFrames(name)}, {{"movflags", "frag_keyframe+empty_moov"}, fineTimes}));
    };
    const auto append = [](const fs::path& f, const std::string& bytes) {
        std::ofstream(f, std::ios::binary | std::ios::app) << bytes;
        return f;
    };
    const std::string freeBox("\0\0\0\x08" "free", 8);
    // Pictures that stop at 3 s of 8, finished with the index of its
    // fragments.
    const auto picturesStop = [&](const std::string& n) {
        return fragmented(n, {movie(n, 3, 0), media::testing::writeTone(dir / (n + ".sound.m4a"),
                                                                        media::testing::Tone{0, 8, 1000, 0.5})});
    };
    using Make = std::function<fs::path(const std::string&)>;
    const struct {
        std::string name;
        Make make;
        std::vector<double> from = {0};  // where the clips start
        std::optional<std::string> named = std::nullopt;  // the finished export's word
        bool sdrCopies = false;  // made before the export, as the editor's export does
    } cases[] = {
        {"transmuxed.mp4", transmuxed},
        {"transmuxed-cut.mp4",
         [&](const std::string& n) {
             const fs::path f = transmuxed(n);
             media::testing::cutBeforeFragment(f, 0.6);
             return f;
         }},
        // Each track segmented on its own, the sound's segments ending 0.05 s
        // before the pictures', cut before the pictures from 6 s and the
        // sound from 5.95 s.
        {"transmuxed-apart.mp4",
         [&](const std::string& n) {
             const fs::path f = unfinishedUnknown(media::testing::writeOwnFragments(
                 dir / n, {withoutBFrames(n)},
                 {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0.95, 1.95, 2.95, 3.95, 4.95, 5.95, 6.95, 7.95, 8.95}, {fineTimes}}));
             const int64_t at =
                 std::min(fragmentFrom(f, AVMEDIA_TYPE_VIDEO, 6), fragmentFrom(f, AVMEDIA_TYPE_AUDIO, 5.95));
             fs::resize_file(f, static_cast<std::uintmax_t>(at));
             return f;
         }},
        {"states-more.mkv",
         [&](const std::string& n) {
             const fs::path f = media::testing::writeJoinedTracks(
                 dir / n, {movie(n, 6, 6, media::ColourTags{AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M,
                                                            AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG})});
             media::testing::stateLongerLength(f, 0.096);
             return f;
         },
         {0}, std::nullopt, true},
        {"padded.mp4", [&](const std::string& n) { return append(picturesStop(n), freeBox); }},
        {"zero-padded.mp4", [&](const std::string& n) { return append(picturesStop(n), std::string(100, '\0')); }},
        {"silent-padded.mp4",
         [&](const std::string& n) {
             return append(fragmented(n, {movie(n, 8, 8)}, "frag_keyframe+empty_moov", SoundCopy::none), freeBox);
         }},
        {"silent-cut.mkv",
         [&](const std::string& n) {
             const fs::path f = media::testing::writeJoinedTracks(dir / n, {movie(n, 10, 10)}, SoundCopy::none);
             fs::resize_file(f, fs::file_size(f) * 6 / 10);
             return f;
         },
         {0, 4.5, -0.5}},
        {"unknown-wide.mp4",
         [&](const std::string& n) {
             const fs::path f = dir / n;
             fs::copy_file(movie(n, 8, 8), f);
             media::testing::giveUnknownLengths(f);
             media::testing::widenMovieBox(f);
             return f;
         },
         {0, 4.5}},
        {"pictures-gone.mp4",
         [&](const std::string& n) {
             const fs::path f = fragmented(n,
                                           {media::testing::writeTone(dir / (n + ".sound.m4a"),
                                                                      media::testing::Tone{0, 8, 1000, 0.5}),
                                            movie(n, 8, 0)},
                                           "frag_keyframe+empty_moov+separate_moof");
             media::testing::cutBeforeFragment(f, 0, AVMEDIA_TYPE_VIDEO);
             return f;
         },
         {0},
         "The export finished, but \u201cpictures-gone.mp4\u201d could not be read after 0:00.0: the movie has none "
         "of its picture from there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.make(c.name);
        const TrackEnds ends = decodedEnds(file);
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(file);
        ASSERT_TRUE(item);
        // All that its tracks hold, and no more: a length runs from the
        // file's start.
        const double start = std::max(0.0, media::InputFile(file).context()->start_time / double(AV_TIME_BASE));
        const double holds = std::max(ends.picture.value_or(0), ends.sound.value_or(0)) - start;
        if (!(std::abs(item->duration() - holds) < 0.1)) {
            ADD_FAILURE() << "imported at " << item->duration() << " s, holding " << holds << " s";
            continue;  // its export would run on
        }
        for (double from : c.from) {
            if (from < 0) from += item->duration();
            SCOPED_TRACE(from);
            ExportRequest request = wholeClipOf(*item, file, dir / "out.mp4");
            request.settings.fps = 30;  // the editor's: the end is allowed a thirtieth of a second
            for (models::Clip& clip : request.tracks.back().clips) {
                clip.sourceStart = from;
                clip.duration = item->duration() - from;
            }
            ExporterParts parts;
            if (c.sdrCopies) parts.ensureSDRCopies = makeSDRCopies;
            try {
                const ExportReport report = exportMovie(request, {}, {}, parts);
                EXPECT_EQ(report.warning(), c.named);
                EXPECT_NEAR(media::InputFile(dir / "out.mp4").duration(), item->duration() - from, 0.15);
            } catch (const ExportError& e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
        }
    }
}

// A picture stands until the next one or the file's end, in every
// container: a slideshow, or a screen recording that writes a picture only
// when the screen changes, whose last picture comes well before its sound
// ends, exports whole. A picture track cut short by damage is still named.
TEST(ExportSources, PicturesThatStopBeforeTheSoundStandToTheEnd) {
    brim::testing::TempDir dir;
    // A picture every `apart` seconds up to 8 s (each a key picture or not),
    // and sound to 10 s.
    const auto slides = [&](const std::string& name, double apart, bool keysOnly) {
        media::VideoSettings v;
        v.width = 64;
        v.height = 112;
        v.preset = "veryfast";
        v.timeBase = AVRational{1, 600};
        if (keysOnly) v.gopSize = 1;
        const fs::path pictures = dir / (name + ".pictures.mp4");
        {
            media::MediaWriter w(pictures, v, std::nullopt);
            media::RgbaImage image;
            image.resize(64, 112);
            for (int k = 0; k * apart <= 8 + 1e-9; ++k) {
                media::testing::drawColourBars(image, k);
                w.writeVideo(image, k * apart);
            }
            EXPECT_TRUE(w.finish());
        }
        const fs::path sound = media::testing::writeTone(dir / (name + ".m4a"), media::testing::Tone{0, 10, 1000, 0.5});
        return media::testing::writeJoinedTracks(dir / name, {pictures, sound});
    };
    media::testing::MovieSpec pictureSpec;
    pictureSpec.frames = 300;
    const auto pictures = media::testing::writeMovie(dir / "pictures.mp4", pictureSpec);
    for (const auto& file : {slides("slides.mkv", 2, false), slides("seconds.mkv", 1, false),
                             slides("three.mkv", 3, false), slides("keys.mkv", 2, true), slides("slides.mp4", 2, false),
                             slides("slides.mov", 2, false)}) {
        SCOPED_TRACE(file.filename().string());
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(file);
        ASSERT_TRUE(item);
        EXPECT_NEAR(item->duration(), 10, 0.1);
        const ExportRequest request = wholeClipOf(*item, pictures, dir / "out.mp4");
        composition::MediaAssets assets;
        for (const SourceProblem& p : SourceCheck(assets).problems(request)) ADD_FAILURE() << p.sentence();
        try {
            const ExportReport report = exportMovie(request, {});
            EXPECT_FALSE(report.warning()) << *report.warning();
            // The last picture stands to the end.
            const auto shown = readPictures(dir / "out.mp4");
            ASSERT_FALSE(shown.empty());
            EXPECT_GT(shown.back().time, 9.8);
            const auto& last = shown.back().image;
            EXPECT_GT(luma(last, last.width / 2, last.height / 2) + luma(last, 2, 2), 40) << "black at the end";
        } catch (const ExportError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
    // Cut inside its last picture, the Matroska slideshow is still named
    // where its pictures end.
    const fs::path cut = dir / "cut.mkv";
    fs::copy_file(dir / "slides.mkv", cut);
    media::testing::cutInsideVideoPacket(cut, 4);
    platform::LogCapture quiet;
    auto clip = clipOf(cut, 0, 10);
    clip.sourceDuration = 10;
    ExportRequest request;
    request.tracks = {rowOf({clip})};
    request.settings.shortEdge = 64;
    request.settings.fps = 10;
    request.settings.outputURL = dir / "out.mp4";
    const Refusal refusal = refusalOf(request);
    ASSERT_TRUE(refusal.message) << "exported";
    EXPECT_TRUE(refusal.message->starts_with("\u201ccut.mkv\u201d ends at 0:0")) << *refusal.message;
}

// Clips made from freshly imported, whole files (their length the file's
// own, as the import reads it) are never refused, however their picture and
// sound end, wherever in the file they lie and whatever shows for them.
TEST(ExportSources, ClipsOfWholeFilesAreNeverRefused) {
    ExportMedia::get();  // the cache folders in its temporary folder
    brim::testing::TempDir dir;
    const auto movie = [&](const char* name, int frames, std::optional<media::testing::Tone> tone, int gop = 15) {
        media::testing::MovieSpec spec;
        spec.frames = frames;
        spec.gopSize = gop;
        spec.tone = tone;
        return media::testing::writeMovie(dir / name, spec);
    };
    // A clip of the whole file as the import makes it, or of [from, from + length).
    const auto imported = [](const fs::path& file, double speed = 1, double from = 0, double length = 0) {
        const auto item = media::MediaLoader::load(file);
        EXPECT_TRUE(item) << file;
        const double whole = item ? item->duration() : 0;
        models::Clip c = clipOf(file, 0, length > 0 ? length : (whole - from) / speed, speed);
        c.sourceStart = from;
        c.sourceDuration = whole;
        return c;
    };
    const fs::path soundLonger = movie("sound-longer.mp4", 60, media::testing::Tone{0, 3, 1000, 0.5});
    const fs::path pictureLonger = movie("picture-longer.mp4", 90, media::testing::Tone{0, 2, 1000, 0.5});
    const fs::path lateSound = movie("late-sound.mp4", 90, media::testing::Tone{1, 1, 1000, 0.5});
    const fs::path longGop = movie("long-gop.mp4", 450, media::testing::Tone{0, 15, 1000, 0.5}, 300);
    const fs::path tone = media::testing::writeTone(dir / "tone.m4a", media::testing::Tone{0, 2.5, 1000, 0.5});
    const fs::path wav = media::testing::writeTone(dir / "tone.wav", media::testing::Tone{0, 1.5, 1000, 0.5});
    const fs::path image = media::testing::writePng(dir / "image.png", 64, 48, false);
    const fs::path stillImage = media::testing::writePng(dir / "still.png", 48, 64, true);
    ASSERT_TRUE(media::ImageVideoCache::generate(stillImage));
    // Merged with a clip of 3 s: the editor takes sound up to 0.05 s shorter.
    const fs::path voice = media::testing::writeTone(dir / "voice.m4a", media::testing::Tone{0, 2.96, 1000, 0.5});
    models::Clip dubbed = imported(pictureLonger);
    dubbed.audioURL = models::Url::fromFilePath(voice);
    const auto soundRow = [](models::Clip c) {
        models::Track t = rowOf({std::move(c)});
        t.kind = models::TrackKind::audio;
        return t;
    };
    // MPEG-4 with B-frames and MP3 sound in AVI: its last picture, decoded
    // alone after a seek to the end, carries no timestamp.
    media::testing::CodedMovieSpec aviSpec = media::testing::mpeg4WithBFrames();
    aviSpec.width = 160;
    aviSpec.height = 120;
    aviSpec.frames = 120;
    aviSpec.tone = media::testing::Tone{0, 4, 1000, 0.5};
    const fs::path avi = media::testing::writeCodedMovie(dir / "mpeg4.avi", aviSpec);
    // Matroska states only the whole file's length: a track that ends before
    // it, cleanly, is whole.
    const auto inMatroska = [&](const fs::path& file) {
        return media::testing::writeJoinedTracks(dir / (file.stem().string() + ".mkv"), {file});
    };
    const fs::path pausedMkv =
        media::testing::writeJoinedInTime(dir / "paused.mkv", {{pictureLonger, 0}, {pictureLonger, 4.5}});
    const auto mutedRow = [](models::Clip c) {
        models::Track t = rowOf({std::move(c)});
        t.isMuted = true;
        return t;
    };
    const auto soundOff = [](models::Clip c) {
        c.isMuted = true;
        return c;
    };

    const struct {
        const char* name;
        models::Track row;
    } cases[] = {
        {"sound longer than the picture", rowOf({imported(soundLonger)})},
        {"picture longer than the sound", rowOf({imported(pictureLonger)})},
        {"sound that starts late in its file", rowOf({imported(lateSound)})},
        {"the last frame alone", rowOf({imported(pictureLonger, 1, 89.0 / 30, 1.0 / 30)})},
        {"the last second", rowOf({imported(soundLonger, 1, 2)})},
        {"at speed 2", rowOf({imported(soundLonger, 2)})},
        {"at speed 0.5", rowOf({imported(pictureLonger, 0.5)})},
        {"trimmed in the middle of a long group of pictures", rowOf({imported(longGop, 1, 7.3, 4.1)})},
        {"a separate sound a little shorter than its clip", rowOf({dubbed})},
        {"a sound file", soundRow(imported(tone))},
        {"a WAV file", soundRow(imported(wav))},
        {"an image", rowOf({clipOf(image, 0, 4, 1, true)})},
        {"an image whose clip says it has sound (a document's default)",
         rowOf({[&] {
             models::Clip c = clipOf(image, 0, 4, 1, true);
             c.hasAudio = true;
             return c;
         }()})},
        {"an image's still video", rowOf({clipOf(stillImage, 0, 4, 1, true)})},
        {"an AVI with B-frames", rowOf({imported(avi)})},
        {"an AVI with B-frames at speed 0.5", rowOf({imported(avi, 0.5)})},
        {"an AVI with B-frames on a muted row", mutedRow(imported(avi))},
        {"an AVI with B-frames, its sound off", rowOf({soundOff(imported(avi))})},
        {"the last second of an AVI with B-frames", rowOf({imported(avi, 1, 3)})},
        {"Matroska, sound longer than the picture", rowOf({imported(inMatroska(soundLonger))})},
        {"Matroska, picture longer than the sound", rowOf({imported(inMatroska(pictureLonger))})},
        {"Matroska, the last second of picture longer than the sound",
         rowOf({imported(inMatroska(pictureLonger), 1, 2)})},
        {"Matroska, sound that starts late", rowOf({imported(inMatroska(lateSound))})},
        {"Matroska, a recording paused", rowOf({imported(pausedMkv)})},
    };
    for (const auto& c : cases) {
        ExportRequest request;
        request.tracks.push_back(c.row);
        composition::MediaAssets assets;
        for (const SourceProblem& p : SourceCheck(assets).problems(request)) ADD_FAILURE() << c.name << ": " << p.sentence();
    }
}

// A provider and reads that answer from tables, recording what is read.
class TableAssets final : public composition::AssetProvider {
public:
    std::map<fs::path, std::optional<composition::VideoAsset>> video;
    std::map<fs::path, std::optional<composition::AudioAsset>> audio;
    std::optional<composition::VideoAsset> videoTrack(const fs::path& file) override {
        auto it = video.find(file);
        return it != video.end() ? it->second : std::nullopt;
    }
    std::optional<composition::AudioAsset> audioTrack(const fs::path& file) override {
        auto it = audio.find(file);
        return it != audio.end() ? it->second : std::nullopt;
    }
    std::optional<fs::path> retimeProxy(const models::Clip&, int) override { return std::nullopt; }
    std::optional<fs::path> sdrCopy(const fs::path&) override { return std::nullopt; }
    std::optional<composition::StillMedia> still(const fs::path&) override { return std::nullopt; }
};

class TableReads final : public SourceReads {
public:
    struct Track {
        double start = 0;
        std::optional<double> end;
        double frameLength = 0;
        std::optional<double> cutOffAt;  // reads from here on find it; below 0: nothing decodes, no end known
    };
    std::map<std::pair<fs::path, SourceTrack>, Track> tracks;
    std::vector<std::string> log;  // "open a.mp4 picture", "a.mp4 picture 2.5"
    std::function<std::optional<SourceRead>()> reading;  // what a read finds instead, when it says

    std::unique_ptr<SourceTrackReader> open(const media::FileVersion& version, SourceTrack track) override {
        const fs::path& file = version.path;
        log.push_back("open " + name(file, track));
        auto it = tracks.find({file, track});
        if (it == tracks.end()) return nullptr;
        return std::make_unique<Reader>(*this, name(file, track), it->second);
    }
    bool pictureDecodes(const media::FileVersion&) override { return true; }

private:
    static std::string name(const fs::path& file, SourceTrack track) {
        return file.filename().string() + (track == SourceTrack::picture ? " picture" : " sound");
    }
    struct Reader final : SourceTrackReader {
        Reader(TableReads& reads, std::string name, Track track) : reads(reads), name(std::move(name)), track(track) {}
        double start() const override { return track.start; }
        std::optional<double> end() const override { return track.end; }
        double frameLength() const override { return track.frameLength; }
        SourceRead at(double seconds) override {
            char text[32];
            std::snprintf(text, sizeof text, " %.4f", seconds);
            reads.log.push_back(name + text);
            if (reads.reading)
                if (auto read = reads.reading()) return *read;
            if (track.cutOffAt && *track.cutOffAt < 0) return {false, std::nullopt};
            if (track.cutOffAt && *track.cutOffAt <= seconds) return {false, track.cutOffAt};
            return {true, std::nullopt};
        }
        TableReads& reads;
        std::string name;
        Track track;
    };
};

// What is read of a file: each end of each stretch once, in order, through
// one reader per track; the last needed time a frame of the movie (in the
// file's time) before the stretch's end, or before the track's own end when
// it ends first. A stretch past the file's end by less than that frame is
// whole. A second check reads nothing again.
TEST(ExportSources, EachEndOfEachStretchIsReadOnceAndTheEndIsAllowedAFrame) {
    const fs::path a = "/m/a.mp4", b = "/m/b.mp4";
    const auto clip = [](const fs::path& file, double at, double from, double length, double speed = 1) {
        models::Clip c = clipOf(file, at, length, speed);
        c.sourceStart = from;
        return c;
    };
    const auto silent = [](models::Clip c) {
        c.hasAudio = false;
        return c;
    };
    using Kind = SourceProblem::Kind;
    const struct {
        const char* name;
        std::vector<models::Clip> clips;
        double pictureEnd, soundEnd;  // of a.mp4, a file of 3 s at 30 frames a second
        std::optional<double> cutOffAt;
        std::vector<std::string> reads;
        std::optional<SourceProblem> problem;
    } cases[] = {
        {"the whole file", {clip(a, 0, 0, 3)}, 3, 3, {},
         {"open a.mp4 picture", "a.mp4 picture 0.0000", "a.mp4 picture 2.9667", "open a.mp4 sound",
          "a.mp4 sound 0.0000", "a.mp4 sound 2.9667"}, {}},
        {"three clips, two the same", {silent(clip(a, 0, 0, 1)), silent(clip(a, 1, 0, 1)), silent(clip(a, 2, 1, 1))},
         3, 3, {}, {"open a.mp4 picture", "a.mp4 picture 0.0000", "a.mp4 picture 0.9667", "a.mp4 picture 1.0000",
          "a.mp4 picture 1.9667"}, {}},
        {"past the end by less than a frame", {silent(clip(a, 0, 0, 3.03))}, 3, 3, {},
         {"open a.mp4 picture", "a.mp4 picture 0.0000", "a.mp4 picture 2.9667"}, {}},
        {"past the end by more", {silent(clip(a, 0, 0, 3.05))}, 3, 3, {}, {"open a.mp4 picture"},
         SourceProblem{a, Kind::endsEarly, 3, 3.05}},
        {"at speed 2, past the end by less than its frame", {clip(a, 0, 1, 1.02, 2)}, 3, 3, {},
         {"open a.mp4 picture", "a.mp4 picture 1.0000", "a.mp4 picture 2.9333", "open a.mp4 sound",
          "a.mp4 sound 1.0000", "a.mp4 sound 2.9333"}, {}},
        {"at speed 2, past the end by more", {clip(a, 0, 1, 1.04, 2)}, 3, 3, {}, {"open a.mp4 picture"},
         SourceProblem{a, Kind::endsEarly, 3, 3.08}},
        {"picture shorter than the file", {clip(a, 0, 0, 3)}, 2.5, 3, {},
         {"open a.mp4 picture", "a.mp4 picture 0.0000", "a.mp4 picture 2.4667", "open a.mp4 sound",
          "a.mp4 sound 0.0000", "a.mp4 sound 2.9667"}, {}},
        {"sound shorter than the file", {clip(a, 0, 0, 3)}, 3, 2.5, {},
         {"open a.mp4 picture", "a.mp4 picture 0.0000", "a.mp4 picture 2.9667", "open a.mp4 sound",
          "a.mp4 sound 0.0000", "a.mp4 sound 2.4667"}, {}},
        {"a stretch after the sound's end", {clip(a, 0, 2.6, 0.4)}, 3, 2.5, {},
         {"open a.mp4 picture", "a.mp4 picture 2.6000", "a.mp4 picture 2.9667", "open a.mp4 sound"}, {}},
        {"a stretch after the picture's end", {silent(clip(a, 0, 2.6, 0.4))}, 2.5, 3, {},
         {"open a.mp4 picture", "a.mp4 picture 2.4667"}, {}},
        {"data cut off", {silent(clip(a, 0, 0, 1)), silent(clip(a, 1, 2, 1))}, 3, 3, 1.5,
         {"open a.mp4 picture", "a.mp4 picture 0.0000", "a.mp4 picture 0.9667", "a.mp4 picture 2.0000"},
         SourceProblem{a, Kind::endsEarly, 1.5, 3}},
        {"nothing decodes", {silent(clip(a, 0, 0.5, 1))}, 3, 3, -1,
         {"open a.mp4 picture", "a.mp4 picture 0.5000"}, SourceProblem{a, Kind::unreadableAt, 0.5, 0}},
        {"a track that does not open", {silent(clip(b, 0, 0.5, 1))}, 3, 3, {}, {"open b.mp4 picture"},
         SourceProblem{b, Kind::unreadableAt, 0.5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableAssets assets;
        assets.video[a] = composition::VideoAsset{composition::NaturalSize{64, 112}, composition::Affine{}, 3.0};
        assets.audio[a] = composition::AudioAsset{c.soundEnd};
        assets.video[b] = assets.video[a];
        TableReads reads;
        reads.tracks[{a, SourceTrack::picture}] = {0, c.pictureEnd, 1.0 / 30, c.cutOffAt};
        reads.tracks[{a, SourceTrack::sound}] = {0, c.soundEnd, 0, c.cutOffAt};
        ExportRequest request;
        request.tracks.push_back(rowOf(c.clips));
        SourceCheck check(assets, reads);
        const auto problems = check.problems(request);
        EXPECT_EQ(reads.log, c.reads);
        if (c.problem) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0].file, c.problem->file);
            EXPECT_EQ(problems[0].kind, c.problem->kind);
            EXPECT_NEAR(problems[0].at, c.problem->at, 1e-9);
            EXPECT_NEAR(problems[0].usedTo, c.problem->usedTo, 1e-9);
        } else {
            EXPECT_TRUE(problems.empty());
        }
        reads.log.clear();
        EXPECT_EQ(check.problems(request).size(), problems.size()) << "asked again";
        EXPECT_TRUE(reads.log.empty()) << "asked again, it read " << reads.log.size() << " times";
    }
}

// A separate sound merged onto a clip is read at the clip's in-point and
// may end before the clip does (the clip is silent from there): only what
// it has of the stretch is read, and it is refused only when its data turn
// out to end before its stated end, named with the end its clip plays.
TEST(ExportSources, AMergedSoundMayEndBeforeItsClip) {
    const fs::path movie = "/m/movie10.mp4", voice = "/m/voice4.m4a";
    using Kind = SourceProblem::Kind;
    const struct {
        const char* name;
        double inPoint;
        std::optional<double> cutOffAt;  // of the voice
        std::vector<std::string> reads;  // of the voice
        std::optional<SourceProblem> problem;
    } cases[] = {
        {"read from its start", 0, {}, {"open voice4.m4a sound", "voice4.m4a sound 0.0000", "voice4.m4a sound 3.9500"}, {}},
        {"read from 2 s, ending 2 s into the clip", 2, {},
         {"open voice4.m4a sound", "voice4.m4a sound 2.0000", "voice4.m4a sound 3.9500"}, {}},
        {"read from past its end", 4.5, {}, {"open voice4.m4a sound"}, {}},
        {"cut off", 2, 3.0, {"open voice4.m4a sound", "voice4.m4a sound 2.0000", "voice4.m4a sound 3.9500"},
         SourceProblem{voice, Kind::endsEarly, 3.0, 4.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableAssets assets;
        assets.video[movie] = composition::VideoAsset{composition::NaturalSize{64, 112}, composition::Affine{}, 10.0};
        assets.audio[voice] = composition::AudioAsset{4.0};
        TableReads reads;
        reads.tracks[{movie, SourceTrack::picture}] = {0, 10.0, 1.0 / 30, std::nullopt};
        reads.tracks[{voice, SourceTrack::sound}] = {0, 4.0, 0, c.cutOffAt};
        models::Clip clip = clipOf(movie, 0, 4);
        clip.sourceStart = c.inPoint;
        clip.sourceDuration = 10;
        clip.audioURL = models::Url::fromFilePath(voice);
        ExportRequest request;
        request.tracks.push_back(rowOf({clip}));
        const auto problems = SourceCheck(assets, reads).problems(request);
        std::vector<std::string> voiceReads;
        for (const auto& line : reads.log)
            if (line.find("voice4") != std::string::npos) voiceReads.push_back(line);
        EXPECT_EQ(voiceReads, c.reads);
        if (c.problem) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0], *c.problem);
            EXPECT_EQ(problems[0].sentence(), "\u201cvoice4.m4a\u201d ends at 0:03.0, but its clip uses it to 0:04.0.");
        } else {
            for (const auto& p : problems) ADD_FAILURE() << p.sentence();
        }
    }
}

// A stop while the check reads (the export cancelled) ends the check as
// cancelled, never as a refusal naming the file whose read the stop cut
// short, and that read is not kept: the next check reads it again.
TEST(ExportSources, AStopWhileReadingCancelsTheCheckAndKeepsNothingItCutShort) {
    const fs::path a = "/m/a.mp4";
    TableAssets assets;
    assets.video[a] = composition::VideoAsset{composition::NaturalSize{64, 112}, composition::Affine{}, 3.0};
    TableReads reads;
    reads.tracks[{a, SourceTrack::picture}] = {0, 3.0, 1.0 / 30, std::nullopt};
    models::Clip clip = clipOf(a, 0, 3);
    clip.hasAudio = false;
    ExportRequest request;
    request.tracks.push_back(rowOf({clip}));
    SourceCheck check(assets, reads);

    brim::testing::WatchedScheduler main;
    platform::JobRunner runner(main, "export", 1);
    platform::JobHandle job;
    brim::testing::Signal submitted;
    bool cancelledWithin = false, ended = false;
    // The second read is the one the stop cuts short, as FFmpeg's reads end.
    reads.reading = [&]() -> std::optional<SourceRead> {
        if (reads.log.size() < 3) return std::nullopt;
        job.cancel();
        return SourceRead{false, 0.4};
    };
    job = runner.submit(
        "export",
        [&](std::stop_token, const platform::ProgressFn&) {
            EXPECT_TRUE(submitted.wait());
            try {
                return check.problems(request).size();
            } catch (const platform::JobCancelled&) {
                cancelledWithin = true;
                throw;
            }
        },
        [&](platform::JobResult<std::size_t>) { ended = true; });
    submitted.set();
    ASSERT_TRUE(main.runUntil([&] { return ended; }));
    EXPECT_TRUE(cancelledWithin);
    EXPECT_EQ(reads.log, (std::vector<std::string>{"open a.mp4 picture", "a.mp4 picture 0.0000", "a.mp4 picture 2.9667"}));

    reads.reading = nullptr;
    reads.log.clear();
    EXPECT_TRUE(check.problems(request).empty());
    EXPECT_EQ(reads.log, (std::vector<std::string>{"open a.mp4 picture", "a.mp4 picture 2.9667"}));
}

// The refusal names the first two files with their causes and counts the
// rest; when every file is missing, or every file is there but does not
// read as media, it says so in one sentence.
// A source replaced while the export makes the SDR copies (the copy then
// made is the new file's) is no longer the file checked: the check that
// follows the copies finds it so, and the export stops there, before the
// build, the old movie untouched.
TEST(ExportSources, ASourceReplacedWhileItsCopyIsMadeStopsTheExport) {
    ExportMedia::get();  // the cache folders in its temporary folder
    brim::testing::TempDir dir;
    const fs::path take = dir / "take.mp4", out = dir / "old.mp4";
    fs::copy_file(ExportMedia::get().bars, take);
    brim::testing::writeFile(out, "the user's old movie");
    ExportRequest request;
    request.tracks.push_back(rowOf({clipOf(take, 0, 1)}));
    request.settings.outputURL = out;
    ExporterParts parts;
    parts.ensureSDRCopies = [&](const models::Rows&) {
        media::testing::MovieSpec other;  // another take, its bytes not the first one's
        other.frames = 45;
        media::testing::writeMovie(dir / "new.mp4", other);
        fs::rename(dir / "new.mp4", take);
        media::testing::plantDerived(media::CacheFiles::sdrCopyPath(take), take, take);
    };
    bool built = false;
    parts.build = [&](const composition::BuildRequest& b) {
        built = true;
        return composition::CompositionBuilder::build(b);
    };
    try {
        exportMovie(request, {}, {}, parts);
        ADD_FAILURE() << "exported";
    } catch (const ExportError& e) {
        EXPECT_STREQ(e.what(), "\u201ctake.mp4\u201d is missing or cannot be read.");
    }
    EXPECT_FALSE(built);
    EXPECT_TRUE(brim::testing::readFile(out) == "the user's old movie");
    media::CacheFiles::forget(media::CacheFiles::sdrCopyPath(take));
}

TEST(ExportSources, TheRefusalNamesTwoFilesAndCountsTheRest) {
    using Kind = SourceProblem::Kind;
    const SourceProblem gone{"/m/a.mp4", Kind::missing}, gone2{"/m/b.m4a", Kind::missing},
        gone3{"/m/c.png", Kind::missing}, damaged{"/m/h.mp4", Kind::unreadable},
        damaged2{"/m/i.m4a", Kind::unreadable}, damaged3{"/m/j.png", Kind::unreadable},
        noPicture{"/m/d.mp4", Kind::noPicture},
        noSound{"/m/e.mp4", Kind::noSound}, short1s{"/m/f.mp4", Kind::endsEarly, 1.02, 3},
        cut{"/m/g.m4a", Kind::unreadableAt, 62.37};
    const struct {
        std::vector<SourceProblem> problems;
        std::string message;
    } cases[] = {
        {{gone}, "\u201ca.mp4\u201d is missing or cannot be read."},
        {{gone, gone2}, "\u201ca.mp4\u201d and \u201cb.m4a\u201d are missing or cannot be read."},
        {{gone, gone2, gone3}, "\u201ca.mp4\u201d and 2 other files are missing or cannot be read."},
        {{noPicture}, "\u201cd.mp4\u201d has no picture."},
        {{noSound}, "\u201ce.mp4\u201d has no sound."},
        {{short1s}, "\u201cf.mp4\u201d ends at 0:01.0, but its clip uses it to 0:03.0."},
        {{cut}, "\u201cg.m4a\u201d cannot be read at 1:02.3."},
        {{gone, noSound}, "\u201ca.mp4\u201d is missing or cannot be read. \u201ce.mp4\u201d has no sound."},
        {{short1s, gone, gone2},
         "\u201cf.mp4\u201d ends at 0:01.0, but its clip uses it to 0:03.0. \u201ca.mp4\u201d is missing or cannot "
         "be read. 1 other file is missing or cannot be read in full."},
        {{damaged}, "\u201ch.mp4\u201d cannot be read: the file is incomplete or damaged."},
        {{damaged, damaged2}, "\u201ch.mp4\u201d and \u201ci.m4a\u201d cannot be read: the files are incomplete or damaged."},
        {{damaged, damaged2, damaged3},
         "\u201ch.mp4\u201d and 2 other files cannot be read: the files are incomplete or damaged."},
        {{gone, damaged},
         "\u201ca.mp4\u201d is missing or cannot be read. \u201ch.mp4\u201d cannot be read: the file is incomplete or "
         "damaged."},
        {{gone, gone2, cut, gone3},
         "\u201ca.mp4\u201d is missing or cannot be read. \u201cb.m4a\u201d is missing or cannot be read. 2 other "
         "files are missing or cannot be read in full."},
    };
    for (const auto& c : cases) EXPECT_EQ(sourceProblemsMessage(c.problems), c.message);
}

}  // namespace
}  // namespace brim::exporting
