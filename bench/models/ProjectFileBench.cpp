// Saving and opening a large project, with the model's own writer and
// reader next to the JSON library's tree in the same run.
//
//   build/bench/models/project_file_bench
//
// The project: 2,000 clips on 5 rows (camera-style file names, 400 clips
// with three transform keyframes each), 600 caption cues of 3 words (1,800
// transcript words), 60 text overlays, 40 grade segments; about 2.4 MB of
// JSON. Encode: ProjectStore::encode (records written straight to sorted,
// pretty-printed text) next to building the library's ordered tree,
// copying it into a sorted tree and printing that (how documents were
// written before; the bytes must be the same). Decode: ProjectStore::decode
// (the flat tree and the records read from it) next to the library's parse
// into its own tree alone, before any record is read. Then a hostile file:
// a row of a million unreadable clips.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"

using namespace brim::models;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median time of `rounds` runs of `work`, in milliseconds.
double medianMs(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

ProjectFile realisticProject() {
    ProjectFile p;
    p.name = "Lisbon trip";
    int clipNumber = 0;
    for (int r = 0; r < 5; ++r) {
        Track row;
        row.kind = r < 4 ? TrackKind::video : TrackKind::audio;
        row.name = r < 4 ? "Video " + std::to_string(r + 1) : "Audio 1";
        for (int c = 0; c < 400; ++c, ++clipNumber) {
            Clip clip;
            char path[128];
            std::snprintf(path, sizeof path, "/home/maria/Videos/2026-06-14 Lisbon trip/DCIM/100MEDIA/VID_20260614_%06d.MP4",
                          153000 + clipNumber % 250);
            clip.sourceURL = Url::fromFilePath(path);
            clip.kind = row.kind;
            clip.name = "VID_20260614_" + std::to_string(153000 + clipNumber % 250);
            clip.timelineStart = c * 2.35;
            clip.sourceStart = 0.4 + (c % 7) * 0.133;
            clip.duration = 2.35;
            clip.sourceDuration = 31.28;
            clip.volume = 0.8f;
            clip.fadeIn = c % 3 == 0 ? 0.25 : 0;
            if (clipNumber % 5 == 0) {
                for (int k = 0; k < 3; ++k) {
                    TransformKeyframe key;
                    key.time = k * 0.8;
                    key.scale = 1 + k * 0.15;
                    key.offsetX = 0.05 * k;
                    key.offsetY = -0.025 * k;
                    key.rotation = k * 2.5;
                    clip.keyframes.push_back(key);
                }
            }
            if (c % 10 == 0) clip.groupID = Uuid::random();
            row.clips.push_back(std::move(clip));
        }
        p.tracks.push_back(std::move(row));
    }
    for (int i = 0; i < 600; ++i) {
        Caption& cue = p.captions.emplace_back();
        cue.start = i * 1.55;
        cue.end = cue.start + 1.4;
        for (int w = 0; w < 3; ++w) {
            CaptionWord word{Uuid::random(), "word" + std::to_string(i * 3 + w), cue.start + w * 0.45,
                             cue.start + w * 0.45 + 0.4};
            cue.words.push_back(word);
            p.captionWords.push_back(word);
        }
    }
    for (int i = 0; i < 60; ++i) {
        TextOverlay o;
        o.start = i * 15.0;
        o.end = o.start + 3.2;
        o.text = "Title " + std::to_string(i);
        o.lane = i % 2;
        p.textOverlays.push_back(std::move(o));
    }
    for (int i = 0; i < 40; ++i) {
        FilterClip f;
        f.presetID = "vintage";
        f.timelineStart = i * 22.5;
        f.duration = 6.5;
        f.strength = 0.75;
        p.filters.push_back(std::move(f));
    }
    return p;
}

}  // namespace

int main() {
    constexpr int rounds = 41;
    const ProjectFile project = realisticProject();
    const std::string bytes = ProjectStore::encode(project);
    const std::string libraryBytes = coding::dumpPretty(coding::sorted(project.toJSON()));

    std::size_t sink = 0;
    const double encodeMs = medianMs(rounds, [&] { sink += ProjectStore::encode(project).size(); });
    const double libraryEncodeMs =
        medianMs(rounds, [&] { sink += coding::dumpPretty(coding::sorted(project.toJSON())).size(); });
    const double decodeMs = medianMs(rounds, [&] { sink += ProjectStore::decode(bytes).tracks.size(); });
    const double libraryParseMs = medianMs(rounds, [&] { sink += Json::parse(bytes).size(); });

    // A hostile file: one row of a million clips none of which can be read.
    std::string hostile = R"({"tracks": [{"kind": "video", "name": "V", "clips": [)";
    for (int i = 0; i < 1000000; ++i) hostile += i == 0 ? "{}" : ",{}";
    hostile += "]}]}";
    std::size_t lines = 0;
    double hostileMs = 0;
    {
        brim::platform::LogCapture log;
        hostileMs = medianMs(5, [&] { sink += ProjectStore::decode(hostile).tracks.size(); });
        lines = log.lines().size() / 5;
    }

    std::printf("%zu clips, %zu cues, %zu words, %zu overlays, %zu segments; %.2f MB of JSON\n",
                std::size_t{2000}, project.captions.size(), project.captionWords.size(), project.textOverlays.size(),
                project.filters.size(), static_cast<double>(bytes.size()) / 1e6);
    std::printf("same bytes as the library's sorted tree: %s\n", bytes == libraryBytes ? "yes" : "NO");
    std::printf("medians of %d runs       %12s %14s %8s\n", rounds, "model", "JSON library", "ratio");
    std::printf("encode (save)            %9.2f ms %11.2f ms %7.3fx   (library: ordered tree, sorted copy, print)\n",
                encodeMs, libraryEncodeMs, encodeMs / libraryEncodeMs);
    std::printf("decode (open)            %9.2f ms %11.2f ms %7.3fx   (library: its parse alone, no record read)\n",
                decodeMs, libraryParseMs, decodeMs / libraryParseMs);
    std::printf("hostile file: %.1f MB, a row of 1,000,000 unreadable clips: opened in %.1f ms, %zu log lines\n",
                static_cast<double>(hostile.size()) / 1e6, hostileMs, lines);
    return sink == 0 ? 1 : 0;
}
