/*
 * Folds the editor's change announcements into one refresh: each announcement calls schedule,
 * which queues a zero-delay timer on the context unless one is already pending.
 */
#include "views/EditorObserver.h"

#include <QTimer>

namespace brim::views {

EditorObserver::EditorObserver(editor::EditorViewModel& editor, QObject* context, std::function<void()> refresh)
    : context_(context), refresh_(std::move(refresh)),
      subscription_(editor.objectWillChange.connect([this] { schedule(); })) {}

void EditorObserver::schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, context_, [this] {
        pending_ = false;
        refresh_();
    });
}

}  // namespace brim::views
