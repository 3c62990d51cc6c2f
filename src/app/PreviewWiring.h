#pragma once
// Wires the preview (player, playback service, stills, image previews) to
// the editor state object.
namespace brim::editor {
class EditorViewModel;
}
namespace brim::playback {
class Preview;
}
namespace brim::views {
class ContentView;
}

namespace brim::app {

// Makes the application's preview (never destroyed), installs its player
// and playback service into `editor`, and the player's end of item as the
// editor's. Returns it; playback::Preview::shared() names it too.
playback::Preview& installPreview(editor::EditorViewModel& editor);

// Puts the preview pane and the full-screen preview into the window, both
// drawing the installed preview's player.
void installPreviewPanes(views::ContentView& content, editor::EditorViewModel& editor);

}  // namespace brim::app
