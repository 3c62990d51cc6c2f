/*
 * Checks a copy-on-write list. A copy shares all elements with its source until it is written, and
 * a write copies only the element it reaches. Every mutating call takes a private copy first, so
 * the source never changes. Sorting and erasing rearrange shared elements without copying them,
 * which the tests observe through element addresses. Equality compares element values, and the
 * last test reads a snapshot on another thread while the original list keeps being written.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "models/CowList.h"

namespace brim::models {
namespace {

// The defaulted == lets lists of Items be compared by value.
struct Item {
    int value = 0;
    std::string name;
    friend bool operator==(const Item&, const Item&) = default;
};

CowList<Item> items(int n) {
    CowList<Item> list;
    for (int i = 0; i < n; ++i) list.push_back({i, "item " + std::to_string(i)});
    return list;
}

TEST(CowList, ACopySharesEverythingUntilOneSideWritesAndThenOnlyTheWrittenElement) {
    const CowList<Item> original = items(5);
    CowList<Item> copy = original;
    EXPECT_TRUE(identical(copy, original));

    copy[2].value = 20;
    EXPECT_FALSE(identical(copy, original));
    EXPECT_EQ(original[2].value, 2) << "the original never changes";
    // After one element is written, only that index stops being shared; the other four still use
    // the source's elements.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(copy.sharesElement(i, original), i != 2) << i;

    // Every way of writing takes a private copy first.
    CowList<Item> other = original;
    for (auto& item : other) item.name += "!";
    other.front().value = -1;
    other.back().value = -2;
    other.at(1).value = -3;
    other.push_back({9, "new"});
    other.insert(other.cbegin() + 1, {8, "inserted"});
    other.erase(other.cbegin() + 3);
    EXPECT_EQ(original, items(5));
    EXPECT_EQ(other.size(), 6u);
    EXPECT_EQ(other[1].name, "inserted");
    EXPECT_EQ(other[0].value, -1);
}

TEST(CowList, SortingAndRemovingMoveElementsWithoutCopyingThem) {
    const CowList<Item> original = {{3, "c"}, {1, "a"}, {2, "b"}, {1, "a2"}};
    CowList<Item> sorted = original;
    sorted.stableSort([](const Item& a, const Item& b) { return a.value < b.value; });
    EXPECT_EQ(sorted.toVector(), (std::vector<Item>{{1, "a"}, {1, "a2"}, {2, "b"}, {3, "c"}})) << "stable";
    // The sorted list's first element has the same address as the source's second, so it was moved
    // into place, not copied.
    EXPECT_EQ(&std::as_const(sorted)[0], &original[1]) << "the same element object, moved";

    CowList<Item> kept = original;
    // erase_if returns how many elements it removed: here the two with value 1.
    EXPECT_EQ(erase_if(kept, [](const Item& item) { return item.value == 1; }), 2u);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(&std::as_const(kept)[1], &original[2]);
    EXPECT_EQ(original.size(), 4u);
}

TEST(CowList, EqualityComparesValuesAndEmptyListsAreAlike) {
    EXPECT_EQ(items(3), items(3));
    EXPECT_NE(items(3), items(4));
    CowList<Item> changed = items(3);
    changed[1].name = "other";
    EXPECT_NE(changed, items(3));
    CowList<Item> emptied = items(2);
    emptied.clear();
    EXPECT_TRUE(identical(emptied, CowList<Item>{}));
    EXPECT_TRUE(CowList<Item>{}.begin() == CowList<Item>{}.end());
}

// A copy handed to another thread is read there while this thread goes on
// writing its own list (run under the sanitizers, this is where a shared
// element written in place would show).
TEST(CowList, ACopyReadOnAnotherThreadNeverSeesTheWriters) {
    CowList<Item> list = items(200);
    const CowList<Item> snapshot = list;
    long long sum = 0;
    std::thread reader([&] {
        for (int round = 0; round < 50; ++round)
            for (const auto& item : snapshot) sum += item.value;
    });
    for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < list.size(); i += 7) list[i].value += 1000;
        list.push_back({round, "more"});
    }
    reader.join();
    // The reader's total is 50 rounds of 0 + 1 + … + 199 = 19900, so none of the +1000 writes or
    // appended items reached the snapshot.
    EXPECT_EQ(sum, 50LL * (199 * 200 / 2));
    EXPECT_EQ(snapshot, items(200));
}

}  // namespace
}  // namespace brim::models
