#pragma once
// Calls a view's refresh once after a run of editor changes. The editor
// announces a change before it happens; the refresh runs on the next turn
// of the event loop, when the whole change is in place, so a view updates in
// place once per batch and never rebuilds itself on every announcement.
#include <QObject>
#include <functional>

#include "editor/EditorViewModel.h"

namespace brim::views {

class EditorObserver {
public:
    EditorObserver(editor::EditorViewModel& editor, QObject* context, std::function<void()> refresh);
    // Asks for one refresh on the next turn of the loop.
    void schedule();

private:
    QObject* context_;
    std::function<void()> refresh_;
    bool pending_ = false;
    editor::Subscription subscription_;
};

}  // namespace brim::views
