#pragma once
// CowList<T>: a list of values whose copies share what they did not change.
//
// The editor keeps up to 80 undo steps of a document that may hold
// thousands of clips, and hands copies of the document to worker threads.
// Copying a CowList copies one pointer; the elements are held one by one,
// so a list that changes one element shares every other element with its
// earlier copies. Reading never copies. Writing copies on demand:
//  - any non-const access first takes a private copy of the list of element
//    pointers when another list still shares it (one pointer per element);
//  - dereferencing a non-const iterator, operator[], front(), back() or at()
//    then takes a private copy of that one element when another list still
//    holds it.
// So `rows[2].clips[7].timelineStart = 3` copies the row list's pointers, one
// row, that row's clip pointers and one clip, never the other clips.
//
// The interface is the part of std::vector the project uses. Elements are
// never shared with a non-const reference held elsewhere, so a copy taken
// by another thread stays unchanged whatever this one does (the shared
// parts are only ever read). Each list object itself is not thread-safe,
// like a vector: one writer, or readers only.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace brim::models {

template <class T>
class CowList {
    using Slot = std::shared_ptr<T>;
    using Slots = std::vector<Slot>;

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename Slots::const_iterator at) : at_(at) {}

        const T& operator*() const { return **at_; }
        const T* operator->() const { return at_->get(); }
        const T& operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++at_; return old; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { auto old = *this; --at_; return old; }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        friend class CowList;
        typename Slots::const_iterator at_{};
    };

    // Dereferencing takes a private copy of a shared element; the list of
    // pointers it walks is already the list's own (begin() makes it so).
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() = default;
        explicit iterator(typename Slots::iterator at) : at_(at) {}

        T& operator*() const { return own(*at_); }
        T* operator->() const { return &own(*at_); }
        T& operator[](difference_type n) const { return own(at_[n]); }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { auto old = *this; ++at_; return old; }
        iterator& operator--() { --at_; return *this; }
        iterator operator--(int) { auto old = *this; --at_; return old; }
        iterator& operator+=(difference_type n) { at_ += n; return *this; }
        iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }
        operator const_iterator() const { return const_iterator(typename Slots::const_iterator(at_)); }

    private:
        friend class CowList;
        typename Slots::iterator at_{};
    };

    CowList() = default;
    CowList(std::initializer_list<T> values) : CowList(values.begin(), values.end()) {}
    CowList(const std::vector<T>& values) : CowList(values.begin(), values.end()) {}  // NOLINT: converting on purpose
    CowList(std::vector<T>&& values) {  // NOLINT: converting on purpose
        if (values.empty()) return;
        auto pointers = std::make_shared<Slots>();
        pointers->reserve(values.size());
        for (auto& value : values) pointers->push_back(std::make_shared<T>(std::move(value)));
        slots_ = std::move(pointers);
    }
    template <class It>
    CowList(It first, It last) {
        if (first == last) return;
        auto pointers = std::make_shared<Slots>();
        for (; first != last; ++first) pointers->push_back(std::make_shared<T>(*first));
        slots_ = std::move(pointers);
    }

    // ---- Reading
    size_type size() const { return slots_ ? slots_->size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(pointers().begin()); }
    const_iterator end() const { return const_iterator(pointers().end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const T& operator[](size_type i) const { return *pointers()[i]; }
    const T& at(size_type i) const { return *pointers().at(i); }
    const T& front() const { return *pointers().front(); }
    const T& back() const { return *pointers().back(); }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // Whether two lists are the same list (no element differs because none
    // was ever copied): a cheap "unchanged" test for copies of one list.
    friend bool identical(const CowList& a, const CowList& b) {
        return a.slots_ == b.slots_ || (a.empty() && b.empty());
    }
    // Whether the two lists hold the same element object at `i`.
    bool sharesElement(size_type i, const CowList& other) const { return pointers()[i] == other.pointers()[i]; }
    // Whether this list's element `i` is the same element object as the
    // other list's element `j`.
    bool sharesElement(size_type i, const CowList& other, size_type j) const {
        return pointers()[i] == other.pointers()[j];
    }

    friend bool operator==(const CowList& a, const CowList& b) {
        if (identical(a, b)) return true;
        if (a.size() != b.size()) return false;
        for (size_type i = 0; i < a.size(); ++i)
            if (a.pointers()[i] != b.pointers()[i] && !(a[i] == b[i])) return false;
        return true;
    }

    // ---- Writing
    iterator begin() { return iterator(own().begin()); }
    iterator end() { return iterator(own().end()); }
    T& operator[](size_type i) { return own(own()[i]); }
    T& at(size_type i) { return own(own().at(i)); }
    T& front() { return own(own().front()); }
    T& back() { return own(own().back()); }

    void push_back(T value) { own().push_back(std::make_shared<T>(std::move(value))); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return *own().emplace_back(std::make_shared<T>(std::forward<Args>(args)...));
    }
    iterator insert(const_iterator position, T value) {
        const auto offset = position - cbegin();
        auto& pointers = own();
        return iterator(pointers.insert(pointers.begin() + offset, std::make_shared<T>(std::move(value))));
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = first - cbegin();
        const auto to = last - cbegin();
        auto& pointers = own();
        return iterator(pointers.erase(pointers.begin() + from, pointers.begin() + to));
    }
    void clear() { slots_.reset(); }
    void reserve(size_type n) { own().reserve(n); }
    void pop_back() { own().pop_back(); }

    // Removes the elements `pred` holds for, without copying any element.
    template <class Pred>
    friend size_type erase_if(CowList& list, Pred pred) {
        if (list.empty()) return 0;
        auto& pointers = list.own();
        const auto before = pointers.size();
        std::erase_if(pointers, [&](const Slot& slot) { return pred(std::as_const(*slot)); });
        return before - pointers.size();
    }

    // A stable sort that moves element pointers, never elements.
    template <class Less>
    void stableSort(Less less) {
        if (size() < 2) return;
        auto& pointers = own();
        std::stable_sort(pointers.begin(), pointers.end(),
                         [&](const Slot& a, const Slot& b) { return less(std::as_const(*a), std::as_const(*b)); });
    }

private:
    static const Slots& emptySlots() {
        static const Slots none;
        return none;
    }
    const Slots& pointers() const { return slots_ ? *slots_ : emptySlots(); }
    // The list of pointers, made this list's own.
    Slots& own() {
        if (!slots_)
            slots_ = std::make_shared<Slots>();
        else if (slots_.use_count() > 1)
            slots_ = std::make_shared<Slots>(*slots_);
        return *slots_;
    }
    // One element, made this list's own.
    static T& own(Slot& slot) {
        if (slot.use_count() > 1) slot = std::make_shared<T>(std::as_const(*slot));
        return *slot;
    }

    std::shared_ptr<Slots> slots_;
};

}  // namespace brim::models
