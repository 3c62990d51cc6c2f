#pragma once

namespace brim::views {

// The side panel shown at the right of the preview.
enum class RightPanel { none, inspector, captions, text };

}  // namespace brim::views
