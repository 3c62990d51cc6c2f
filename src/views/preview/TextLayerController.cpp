/*
 * Turns pointer gestures and the inline edit on titles into changes to the editor. EditorTextPort
 * forwards each query and change to the EditorViewModel, and reorders the titles shown at a time
 * into the project's list order. TextLayerController follows a press with pressMark or
 * pressHandle, then drag calls, then release. It does nothing until the pointer passes a
 * threshold, then sends each change through withTextOverlay: the first with the gesture's undo
 * key, later ones with none. The inline edit keeps its draft apart and writes it once, on commit.
 */
#include "views/preview/TextLayerController.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "editor/EditorViewModel.h"
#include "editor/TextOverlayEdits.h"
#include "views/preview/TextGestureMath.h"

namespace brim::views::preview {

namespace tg = text_gesture;

// ---- EditorTextPort

double EditorTextPort::time() const { return editor_.clock.time.get(); }

std::vector<models::TextOverlay> EditorTextPort::overlaysAt(double t) const {
    auto shown = editor_.textOverlaysAt(t);
    // The export draws the project's list in order; the editor lists the
    // shown ones by start.
    const auto& all = editor_.textOverlays.get();
    // A title's rank is its index in the project's list; an id missing from that list ranks after
    // every listed title.
    const auto rank = [&all](const models::TextOverlay& o) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].id == o.id) return i;
        return all.size();
    };
    // The sort is stable, so titles of equal rank keep the editor's by-start order. With a project
    // list [A, B, C] and shown-by-start [C, A], the result is [A, C].
    std::stable_sort(shown.begin(), shown.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return shown;
}

std::optional<models::TextOverlay> EditorTextPort::overlay(const models::Uuid& id) const {
    for (const auto& o : editor_.textOverlays.get())
        if (o.id == id) return o;
    return std::nullopt;
}

bool EditorTextPort::isSelected(const models::Uuid& id) const { return editor_.selectedTextIDs.get().contains(id); }

void EditorTextPort::selectText(const models::Uuid& id) { editor_.selectText(id, false); }

void EditorTextPort::withTextOverlay(const models::Uuid& id, const std::optional<std::string>& undoKey,
                                     const std::function<void(models::TextOverlay&)>& change) {
    editor_.withTextOverlay(id, undoKey, change);
}

models::AspectRatio EditorTextPort::aspect() const { return editor_.aspect.get(); }

double EditorTextPort::movieLength() const { return editor_.duration.get(); }

// ---- TextLayerController

std::vector<models::TextOverlay> TextLayerController::visible() const {
    auto list = editor_.overlaysAt(editor_.time());
    // The edited title is appended last, in front, so the edit stays open even when the playhead
    // leaves its time or text is hidden.
    if (editingID_ && std::none_of(list.begin(), list.end(), [&](const auto& o) { return o.id == *editingID_; }))
        if (auto edited = editor_.overlay(*editingID_)) list.push_back(std::move(*edited));
    return list;
}

void TextLayerController::pressMark(const models::Uuid& id, QPointF at) {
    // The title is selected at the press, so a click with no drag still selects it.
    press_ = Press{id, std::nullopt, at, false};
    editor_.selectText(id);
}

void TextLayerController::pressHandle(const models::Uuid& id, Handle handle, QPointF at) {
    press_ = Press{id, handle, at, false};
}

void TextLayerController::drag(QPointF at, QSizeF rect) {
    if (!press_) return;
    const QPointF travel = at - press_->at;
    if (!press_->started) {
        // Until the pointer passes the threshold, nothing changes. Once passed, started stays true
        // even if the pointer comes back.
        const double threshold = press_->handle ? tg::handleThreshold : tg::moveThreshold;
        if (std::hypot(travel.x(), travel.y()) < threshold) return;
        press_->started = true;
    }
    // The title is read again on every move, so one that is deleted or locked mid-gesture stops
    // taking changes.
    const auto overlay = editor_.overlay(press_->id);
    if (!overlay || overlay->locked) return;  // a locked title is selected, never changed
    if (press_->handle) {
        handleDrag(*overlay, at, rect);
        return;
    }
    if (!dragStart_) {
        // Travel is always measured from the press point, so each move sets start plus travel
        // rather than adding increments.
        dragStart_ = QPointF(overlay->positionX, overlay->positionY);
        if (!editor_.isSelected(overlay->id)) editor_.selectText(overlay->id);
    }
    apply(travel, rect);
}

void TextLayerController::release(QPointF at, QSizeF rect) {
    if (!press_) return;
    // The last travel is applied only if a move began, so a bare click changes nothing.
    if (dragStart_) apply(at - press_->at, rect);
    press_.reset();
    dragStart_.reset();
    base_.reset();
    snapX_ = snapY_ = false;
}

// One gesture is one undo step, however slow: its first change records the
// step and the rest (the release's too) only change the title. Left to the
// editor's time rule, a main thread held up for 0.7 s between two pointer
// moves (a loaded machine) split a quick turn in two, and one undo left the
// title part way.
std::optional<std::string> TextLayerController::stepKey(const char* key) {
    // std::exchange returns the old flag and sets it, so only the first call of a gesture returns
    // the key. With no press, the result is none.
    if (!press_ || std::exchange(press_->stepOpened, true)) return std::nullopt;
    return std::string(key);
}

void TextLayerController::apply(QPointF translation, QSizeF rect) {
    if (!dragStart_ || !press_) return;
    const tg::Move m = tg::moved(*dragStart_, translation, rect);
    snapX_ = m.snapX;
    snapY_ = m.snapY;
    editor_.withTextOverlay(press_->id, stepKey(tg::dragKey), [&](models::TextOverlay& o) {
        o.positionX = m.x;
        o.positionY = m.y;
    });
}

void TextLayerController::handleDrag(const models::TextOverlay& overlay, QPointF at, QSizeF rect) {
    // The title's centre in canvas points is its fractional position times the canvas size:
    // position (0.5, 0.25) on 1920×1080 gives (960, 270).
    const QPointF c(rect.width() * overlay.positionX, rect.height() * overlay.positionY);
    const QPointF from = press_->at - c;
    const QPointF now = at - c;
    if (!base_) {
        HandleBase b;
        b.scale = overlay.scale;
        b.rotation = overlay.rotation;
        b.angle = std::atan2(from.y(), from.x());
        // The base distance is floored at one point, so a press right on the centre still has a
        // nonzero radius.
        b.radius = std::max(std::hypot(from.x(), from.y()), 1.0);
        base_ = b;
    }
    if (*press_->handle == Handle::scale) {
        const double s = tg::scaled(base_->scale, base_->radius, std::hypot(now.x(), now.y()));
        editor_.withTextOverlay(overlay.id, stepKey(tg::scaleKey),
                                [s](models::TextOverlay& o) { editor::text_edits::setScale(o, s); });
        return;
    }
    const double angle = std::atan2(now.y(), now.x());
    // The turn adds up the steps between successive pointer angles instead of comparing against
    // the press angle. It is then converted to degrees, so π/2 becomes 90.
    base_->turn += tg::turnStep(base_->angle, angle);
    base_->angle = angle;
    const double r = tg::rotated(base_->rotation, base_->turn * 180 / std::numbers::pi);
    editor_.withTextOverlay(overlay.id, stepKey(tg::rotateKey), [r](models::TextOverlay& o) { o.rotation = r; });
}

void TextLayerController::beginEditing(const models::Uuid& id) {
    const auto overlay = editor_.overlay(id);
    // A missing or locked title leaves editingID_ and the draft as they were.
    if (!overlay || overlay->locked) return;
    editor_.selectText(id);
    draft_ = overlay->text;
    editingID_ = id;
}

void TextLayerController::commitEdit() {
    if (!editingID_) return;
    // editingID_ is cleared before the write, so the edit has already ended when the change lands.
    const models::Uuid id = *std::exchange(editingID_, std::nullopt);
    const std::string text = draft_;
    editor_.withTextOverlay(id, tg::oneShotKey, [&text](models::TextOverlay& o) { o.text = text; });
}

// The draft is left in place; the next beginEditing replaces it.
void TextLayerController::cancelEdit() { editingID_.reset(); }

}  // namespace brim::views::preview
