#pragma once
// Wires the preview (player, playback service, stills, image previews) to
// the editor state object.
namespace brim::editor {
class EditorViewModel;
}
namespace brim::playback {
class Preview;
struct PlaybackHost;
}
namespace brim::views {
class ContentView;
}

namespace brim::app {

// The player's host over `editor`: its playhead, play state, seeks,
// rebuilds, stills' revision and project (no media facts: the caller adds
// what it knows of the library).
playback::PlaybackHost playbackHostFor(editor::EditorViewModel& editor);

// Makes the application's preview (never destroyed), installs its player
// and playback service into `editor`, and the player's end of item as the
// editor's. Returns it; playback::Preview::shared() names it too.
playback::Preview& installPreview(editor::EditorViewModel& editor);

// Puts the preview pane and the full-screen preview into the window, both
// drawing the installed preview's player.
void installPreviewPanes(views::ContentView& content, editor::EditorViewModel& editor);

}  // namespace brim::app
