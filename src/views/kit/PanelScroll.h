#pragma once
// A panel's one scroller. The scroll area itself takes no Tab stop: the
// controls inside take the focus, and a control the keyboard reaches is
// scrolled into view with room for its focus ring. Panels and sheets set
// theirs up here, so each has one scroller that behaves the same.
class QScrollArea;

namespace brim::views::kit {

// No frame, no horizontal bar, the content as wide as the area, no focus
// of its own, and the focused control kept in view.
void setUpPanelScroller(QScrollArea* area);

// Room kept around a control scrolled into view: its ring and a little air.
inline constexpr int focusScrollMargin = 8;

}  // namespace brim::views::kit
