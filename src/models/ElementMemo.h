#pragma once
// Values worked out from each element of a CowList, kept from one call to
// the next: after an edit, only the elements the list no longer shares with
// the list seen last are worked out again. Whole-document figures that a
// view or the editor needs after every edit (the timeline's end, the audible
// mix's fingerprint) cost what the edit changed this way, not the size of
// the project.
//
// The memo keeps a copy of the list it saw. That copy holds the elements
// alive, so an element object found in both lists is the very element seen
// before (its address cannot have been reused), and since a shared element
// is never written in place (CowList copies it first), its value is
// unchanged. Elements are matched from the front and from the back: an
// element changed, inserted or removed costs itself, a reordering costs the
// reordered stretch. One thread at a time, like the list itself.
#include <cstddef>
#include <utility>
#include <vector>

#include "models/CowList.h"

namespace brim::models {

template <class T, class V>
class ElementMemo {
public:
    // The values of `list`, element by element: derive(element) for each
    // element not shared with the list seen last, the kept value otherwise.
    template <class Derive>
    const std::vector<V>& update(const CowList<T>& list, Derive&& derive) {
        if (identical(list, seen_) && values_.size() == list.size()) return values_;
        const std::size_t n = list.size();
        const std::size_t m = seen_.size();
        std::size_t front = 0;
        while (front < n && front < m && list.sharesElement(front, seen_, front)) ++front;
        std::size_t back = 0;
        while (back < n - front && back < m - front && list.sharesElement(n - 1 - back, seen_, m - 1 - back)) ++back;
        std::vector<V> values;
        values.reserve(n);
        values.insert(values.end(), values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(front));
        for (std::size_t i = front; i < n - back; ++i) values.push_back(derive(list[i]));
        values.insert(values.end(), values_.end() - static_cast<std::ptrdiff_t>(back), values_.end());
        values_ = std::move(values);
        seen_ = list;
        return values_;
    }

    // Whether `list` is the very list seen last (nothing to work out).
    bool holds(const CowList<T>& list) const { return identical(list, seen_) && values_.size() == list.size(); }

private:
    CowList<T> seen_;
    std::vector<V> values_;
};

// Gives each list of `outer` (the clips of each row: listOf(row)) a memo:
// the one that saw that very list last time, else the one at its index, else
// a new one. Rows added, removed or moved keep their memos when their lists
// are unchanged.
template <class Memo, class Outer, class ListOf>
void alignMemos(std::vector<Memo>& memos, const Outer& outer, ListOf&& listOf) {
    std::vector<Memo> old = std::move(memos);
    std::vector<bool> used(old.size(), false);
    std::vector<std::ptrdiff_t> pick(outer.size(), -1);
    for (std::size_t i = 0; i < outer.size(); ++i) {
        for (std::size_t j = 0; j < old.size(); ++j) {
            if (!used[j] && old[j].holds(listOf(outer[i]))) {
                pick[i] = static_cast<std::ptrdiff_t>(j);
                used[j] = true;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (pick[i] < 0 && i < old.size() && !used[i]) {
            pick[i] = static_cast<std::ptrdiff_t>(i);
            used[i] = true;
        }
    }
    memos.clear();
    memos.reserve(outer.size());
    for (std::size_t i = 0; i < outer.size(); ++i)
        memos.push_back(pick[i] >= 0 ? std::move(old[static_cast<std::size_t>(pick[i])]) : Memo{});
}

}  // namespace brim::models
