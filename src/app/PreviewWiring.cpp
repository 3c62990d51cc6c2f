#include "app/PreviewWiring.h"

#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "platform/qt/QtScheduler.h"
#include "playback/Preview.h"
#include "views/preview/FullscreenPreview.h"
#include "views/preview/PreviewPane.h"
#include "views/window/ContentView.h"

namespace brim::app {

playback::PlaybackHost playbackHostFor(editor::EditorViewModel& editor) {
    playback::PlaybackHost host;
    host.playheadTime = [&editor] { return editor.clock.time.get(); };
    host.isPlaying = [&editor] { return editor.isPlaying.get(); };
    host.seek = [&editor](double t) { editor.seek(t); };
    host.scheduleRebuild = [&editor] { editor.scheduleRebuild(); };
    host.stillRevision = [&editor] { return editor.stillRevision; };
    host.bumpStillRevision = [&editor] { ++editor.stillRevision; };
    host.projectID = [&editor] { return editor.currentProjectID; };
    host.documentGeneration = [&editor] { return editor.documentGeneration(); };
    return host;
}

playback::Preview& installPreview(editor::EditorViewModel& editor) {
    playback::PlaybackHost host = playbackHostFor(editor);
    // The first library item with the file's path; the search ends there.
    host.mediaFacts = [&editor](const models::Url& url) -> std::optional<playback::MediaFacts> {
        const auto path = url.filePath();
        if (!path) return std::nullopt;
        for (const auto& item : editor.mediaItems.get()) {
            if (!item || item->url() != *path) continue;
            return playback::MediaFacts{item->naturalSize().width, item->naturalSize().height, item->frameRate()};
        }
        return std::nullopt;
    };
    auto* preview = new playback::Preview(platform::QtScheduler::shared(), std::move(host));
    editor.installPlayer(&preview->player);
    editor.installPlaybackService(&preview->engine);
    // Only the end of this player's own item pauses the timeline.
    preview->player.setEndOfItemHandler([&editor] { editor.playerItemDidPlayToEnd(); });
    playback::Preview::setShared(preview);
    // Image clips' previews decode ahead of the playhead: opening a project
    // or adding an image asks for each file (once; the editor and the
    // preview live as long as the process).
    static editor::Subscription warmUp;
    warmUp = editor.tracks.subscribe(
        [images = &preview->images](const models::CowList<models::Track>& rows) { images->ensurePreviewImages(rows); });
    // Every rebuild reads the files again: a picture replaced on disk gets
    // a new preview too.
    static editor::Subscription reread;
    reread = preview->engine.previewRevision.subscribe(
        [images = &preview->images, &editor](const int&) {
            images->ensurePreviewImages(editor.tracks.get(), playback::ImagePreviews::Files::lookAgain);
        });
    return *preview;
}

void installPreviewPanes(views::ContentView& content, editor::EditorViewModel& editor) {
    content.setPaneFactory(views::Pane::preview, [&editor](QWidget* parent) -> QWidget* {
        auto* preview = playback::Preview::shared();
        if (!preview) return nullptr;
        auto& player = preview->player;
        return new views::preview::PreviewPane(
            editor, player, [&player](int w, int h) { player.setSurfaceSize(w, h); }, parent);
    });
    content.setPaneFactory(views::Pane::fullscreenPreview, [&editor](QWidget* parent) -> QWidget* {
        auto* preview = playback::Preview::shared();
        if (!preview) return nullptr;
        auto& player = preview->player;
        return new views::preview::FullscreenPreview(
            editor, player, [&player](int w, int h) { player.setSurfaceSize(w, h); }, parent);
    });
}

}  // namespace brim::app
