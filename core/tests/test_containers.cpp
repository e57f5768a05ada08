/*
 * Exercises a growable array, a linked list and a stack through their public calls, with int
 * elements for the most part, a small keyed struct for stability and C strings for one stack. Two
 * comparators feed the sorted inserts, searches and sorts. Fill loads a container and Contents
 * reads it back by index, so a test can compare a whole sequence after a run of edits. Where array
 * and list share an operation, some tests run both on the same input, while others pin where their
 * error codes and index rules part.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/containers.h"

namespace test_containers {

namespace {

// Elements with equal keys stay distinguishable by tag, which makes insertion order visible after
// a sorted insert.
struct Keyed {
    int key;
    int tag; // tells apart elements with equal keys
};

// Comparing instead of subtracting keeps the sign right where a - b would overflow, as with
// INT_MIN and 1.
int CompareInt(const int& a, const int& b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
// The tag is left out on purpose: two elements with the same key must compare as 0, or the
// stability test would prove nothing.
int CompareKey(const Keyed& a, const Keyed& b) {
    return CompareInt(a.key, b.key);
}

// Works on any container with GetCount and GetItem. It uses EXPECT since ASSERT needs a function
// returning void; a failed read is reported and the walk goes on.
template <typename V> std::vector<int> Contents(V& v) {
    std::vector<int> out;
    for (unsigned i = 0; i < v.GetCount(); ++i) {
        int x = 0;
        EXPECT_EQ(v.GetItem(i, &x), kResultOk);
        out.push_back(x);
    }
    return out;
}

// Returns void because ASSERT_EQ returns from the enclosing function on failure. That leaves Fill
// only, so the calling test continues with a partly filled container.
template <typename V> void Fill(V& v, std::initializer_list<int> items) {
    for (int x : items)
        ASSERT_EQ(v.AddItem(x), kResultOk);
}

} // namespace

TEST(DVector, GrowthSteps) {
    // An increment of 0 doubles the capacity, so an initial 3 gives 3, 6, 12. A nonzero one is
    // added: 10 and 5 give 10, 15, 20.
    struct Case {
        unsigned initial, increment;
        std::vector<unsigned> capacities; // after each append
    } cases[] = {
        {0, 0, {1, 2, 4, 4, 8}}, // defaults
        {10, 5, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 15, 15, 15, 15, 15, 20}},
        {3, 0, {3, 3, 3, 6, 6, 6, 12}},
    };
    for (const auto& c : cases) {
        DVector<int> v;
        // An initial of 0 marks the row that leaves the vector unconfigured, so its built-in
        // defaults are what gets measured.
        if (c.initial)
            v.SetMemoryUsage(c.initial, c.increment);
        for (unsigned i = 0; i < c.capacities.size(); ++i) {
            ASSERT_EQ(v.AddItem(int(i)), kResultOk);
            EXPECT_EQ(v.GetCapacity(), c.capacities[i]) << "append " << i;
        }
        v.Reset();
        EXPECT_EQ(v.GetCount(), 0u);
        EXPECT_EQ(v.GetCapacity(), 0u);
        EXPECT_EQ(v.GetInitialCapacity(), c.initial ? c.initial : 1u); // kept by Reset
    }
    DVector<int> v(10, 5);
    EXPECT_EQ(v.GetInitialCapacity(), 10u);
    EXPECT_EQ(v.GetIncrement(), 5u);
}

TEST(DVector, InsertDeleteAndBadIndices) {
    DVector<int> v;
    Fill(v, {1, 2, 3});
    EXPECT_EQ(v.InsertItem(3, 4), kResultOk); // index == count appends
    EXPECT_EQ(v.InsertItem(0, 0), kResultOk);
    // With five elements the last valid insert position is 5, so 6 is refused and the contents
    // stay as they were.
    EXPECT_EQ(v.InsertItem(6, 9), kErrBadArgument);
    EXPECT_EQ(Contents(v), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(v.DeleteItem(5), kErrBadArgument);
    // Indices shift after each deletion: removing index 2 leaves 0, 1, 3, 4, so index 3 then holds
    // the 4.
    EXPECT_EQ(v.DeleteItem(2), kResultOk);
    EXPECT_EQ(v.DeleteItem(3), kResultOk);
    EXPECT_EQ(Contents(v), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(v.GetCapacity(), 8u); // never shrinks
    int x;
    EXPECT_EQ(v.GetItem(3, &x), kErrBadArgument);
    EXPECT_EQ(v.GetItem(0, nullptr), kErrBadArgument);
    EXPECT_EQ(v.SetItem(3, 1), kErrBadArgument);
    EXPECT_EQ(v.SetItem(2, 7), kResultOk);
    EXPECT_EQ(Contents(v), (std::vector<int>{0, 1, 7}));

    // Inserting an element of the vector itself while it grows.
    DVector<int> w;
    Fill(w, {5, 6});
    // Two elements fill a capacity of 2, so this insert must grow while its argument comes from
    // the vector's own storage. The value has to be the 6 that was there before anything moved.
    EXPECT_EQ(w.InsertItem(0, w.GetData()[1]), kResultOk);
    EXPECT_EQ(Contents(w), (std::vector<int>{6, 5, 6}));

    DVector<int> copy;
    // The target starts non-empty to show that Duplicate replaces old content rather than
    // appending to it.
    Fill(copy, {42});
    ASSERT_EQ(v.Duplicate(&copy), kResultOk);
    EXPECT_EQ(Contents(copy), Contents(v));
    EXPECT_EQ(copy.GetCapacity(), v.GetCapacity());
    // Distinct storage means the copy does not share its buffer with the source.
    EXPECT_NE(copy.GetData(), v.GetData());
    v.Reset();
    w.Reset();
    copy.Reset();
}

TEST(Containers, SortedInsertionIsStable) {
    DVector<Keyed> v;
    DList<Keyed> l;
    const Keyed items[] = {{3, 0}, {1, 1}, {2, 2}, {2, 3}, {1, 4}, {3, 5}};
    for (const auto& k : items) {
        ASSERT_EQ(v.AddItem(k, CompareKey), kResultOk);
        ASSERT_EQ(l.AddItem(k, CompareKey), kResultOk);
    }
    // Tags in key order, with equal keys in order of arrival: key 1 gives 1, 4, key 2 gives 2, 3
    // and key 3 gives 0, 5. A new element therefore goes behind its equals.
    const int tags[] = {1, 4, 2, 3, 0, 5};
    for (unsigned i = 0; i < 6; ++i) {
        Keyed a{}, b{};
        ASSERT_EQ(v.GetItem(i, &a), kResultOk);
        ASSERT_EQ(l.GetItem(i, &b), kResultOk);
        EXPECT_EQ(a.tag, tags[i]);
        EXPECT_EQ(b.tag, tags[i]);
    }
    v.Reset();
    l.Clear();
}

TEST(Containers, BinarySearchGivesTheLowerBound) {
    struct Case {
        std::vector<int> items;
        int key;
        bool found;
        // Position of the first element not less than the key: 4 in 1, 3, 5 gives 2, and 6 gives
        // 3, the count. Among duplicates it is the first, so 2 in 1, 2, 2, 2 gives 1.
        unsigned index;
    } cases[] = {
        {{1, 3, 5}, 4, false, 2}, {{1, 3, 5}, 0, false, 0},   {{1, 3, 5}, 6, false, 3},
        {{1, 3, 5}, 3, true, 1},  {{2, 2, 2, 3}, 2, true, 0}, {{1, 2, 2, 2}, 2, true, 1},
        {{}, 7, false, 0},        {{7}, 7, true, 0},
    };
    for (const auto& c : cases) {
        DVector<int> v;
        DList<int> l;
        for (int x : c.items) {
            EXPECT_EQ(v.AddItem(x), 0u);
            EXPECT_EQ(l.AddItem(x), 0u);
        }
        // 99 lies outside the expected answers, so an index that was never stored shows up.
        unsigned vi = 99, li = 99;
        EXPECT_EQ(v.BinarySearch(CompareInt, c.key, &vi), c.found) << c.key;
        EXPECT_EQ(l.BinarySearch(CompareInt, c.key, &li), c.found) << c.key;
        // Found or not, and for an empty container too, the lower bound is stored.
        EXPECT_EQ(vi, c.index) << c.key;
        EXPECT_EQ(li, c.index) << c.key;
        v.Reset();
        l.Clear();
    }

    // The range form answers absolute indices and leaves index alone for an empty range.
    DVector<int> v;
    Fill(v, {1, 3, 5, 7, 9});
    unsigned index = 99;
    // The range is half-open: 2 to 5 covers 5, 7, 9, and the answer 3 counts from the start of the
    // vector, not of the range.
    EXPECT_TRUE(v.BinarySearch(CompareInt, 7, 2, 5, &index));
    EXPECT_EQ(index, 3u);
    EXPECT_FALSE(v.BinarySearch(CompareInt, 1, 2, 5, &index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(v.BinarySearch(CompareInt, 8, 1, 4, &index));
    EXPECT_EQ(index, 4u); // the end of the range
    index = 99;
    EXPECT_FALSE(v.BinarySearch(CompareInt, 1, 3, 3, &index));
    EXPECT_EQ(index, 99u);

    EXPECT_TRUE(v.LinearSearch(CompareInt, 9, &index));
    EXPECT_EQ(index, 4u);
    index = 99;
    // Unlike a binary search over a non-empty range, a failed linear search has no position to
    // offer and leaves the index untouched.
    EXPECT_FALSE(v.LinearSearch(CompareInt, 4, &index));
    EXPECT_EQ(index, 99u);
    v.Reset();
}

TEST(DVector, QuickSort) {
    struct Case {
        std::vector<int> items;
        bool ascending;
    } cases[] = {
        {{2, 9, 4}, false},
        {{2, 9, 4}, true},
        {{}, true},
        {{5}, true},
        {{3, 3, 1, 3, 1}, true},
        {{1, 2, 3, 4, 5, 6, 7, 8}, false},
        {{8, 7, 6, 5, 4, 3, 2, 1, 0}, true},
    };
    for (const auto& c : cases) {
        DVector<int> v;
        for (int x : c.items)
            EXPECT_EQ(v.AddItem(x), 0u);
        v.QuickSort(CompareInt, c.ascending);
        std::vector<int> expected = c.items;
        if (c.ascending)
            std::sort(expected.begin(), expected.end());
        else
            std::sort(expected.rbegin(), expected.rend());
        // The descending expectation comes from sorting through reverse iterators, which puts the
        // largest element first.
        EXPECT_EQ(Contents(v), expected);
        v.Reset();
    }

    // A sub-range sort leaves the rest alone; a large input of few distinct keys stays shallow.
    DVector<int> v;
    Fill(v, {9, 5, 4, 3, 0});
    // Both bounds are inclusive here, unlike the range form of BinarySearch: 1 to 3 sorts 5, 4, 3
    // and leaves the outer 9 and 0 in place.
    v.QuickSort(CompareInt, true, 1, 3);
    EXPECT_EQ(Contents(v), (std::vector<int>{9, 3, 4, 5, 0}));
    v.Reset();
    for (int i = 0; i < 4000; ++i)
        EXPECT_EQ(v.AddItem((i * 7919) % 3), 0u);
    v.QuickSort(CompareInt, true);
    std::vector<int> all = Contents(v);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    v.Reset();
}

TEST(DVector, PartitionAroundTheMiddleElement) {
    DVector<int> v;
    Fill(v, {7, 1, 5, 9, 3});
    // The bounds are inclusive and the pivot is the element at index 2. Two elements, 1 and 3, are
    // smaller, so the returned final position of the pivot is 2. Order within either side is not
    // checked.
    unsigned p = v.Partition(CompareInt, true, 0, 4); // pivot 5
    EXPECT_EQ(p, 2u);
    EXPECT_EQ(Contents(v)[2], 5);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_TRUE(i < p ? Contents(v)[i] <= 5 : Contents(v)[i] >= 5);
    v.Reset();
}

TEST(DList, CursorWalksForwardAndRestarts) {
    DList<int> l;
    Fill(l, {10, 11, 12, 13, 14, 15, 16});
    DList<int>::Item* node = nullptr;
    DList<int>::Item* prev = nullptr;
    for (unsigned i = 0; i < 7; ++i) {
        ASSERT_EQ(l.GetElement(i, &node), kResultOk);
        EXPECT_EQ(node->element, int(10 + i));
        if (prev) {
            EXPECT_EQ(prev->next, node); // each forward step is one link
        }
        prev = node;
    }
    // Moves the cursor well into the list so that the next request, for index 0, lies behind it.
    ASSERT_EQ(l.GetElement(5, &node), kResultOk);
    ASSERT_EQ(l.GetElement(0, &node), kResultOk); // behind the cursor: from the first node
    EXPECT_EQ(node->element, 10);
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(l.GetElement(7, &node), kErrIndexPastEnd);
    EXPECT_EQ(l.GetElement(0, nullptr), kErrBadArgument);

    // The cursor is dropped by every insertion and deletion, so reads stay right.
    ASSERT_EQ(l.GetElement(4, &node), kResultOk);
    // The list becomes 10, 11, 99, 12, 13 and so on, so index 4 now holds 13. A cursor kept from
    // before the insert would still point at 14.
    EXPECT_EQ(l.InsertItem(2, 99), kResultOk);
    int x = 0;
    EXPECT_EQ(l.GetItem(4, &x), kResultOk);
    EXPECT_EQ(x, 13);
    // Removing the front shifts index 4 on to 14, where a kept cursor would answer 13.
    EXPECT_EQ(l.DeleteItem(0), kResultOk);
    EXPECT_EQ(l.GetItem(4, &x), kResultOk);
    EXPECT_EQ(x, 14);
    EXPECT_EQ(Contents(l), (std::vector<int>{11, 99, 12, 13, 14, 15, 16}));
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0u);
}

TEST(DList, IndexRulesDifferFromDVector) {
    DList<int> l;
    Fill(l, {1, 2});
    // The list reports a bad index as past the end, where the vector answers kErrBadArgument for
    // the same mistake.
    EXPECT_EQ(l.DeleteItem(2), kErrIndexPastEnd);
    EXPECT_EQ(l.InsertItem(2, 3), kResultOk);  // appends
    EXPECT_EQ(l.InsertItem(50, 4), kResultOk); // beyond the end also appends
    EXPECT_EQ(l.SetItem(4, 0), kErrIndexPastEnd);
    int x;
    EXPECT_EQ(l.GetItem(4, &x), kErrIndexPastEnd);
    EXPECT_EQ(l.GetItem(0, nullptr), kErrBadArgument);
    EXPECT_EQ(Contents(l), (std::vector<int>{1, 2, 3, 4}));
    // Deleting the ends keeps both links consistent.
    EXPECT_EQ(l.DeleteItem(3), kResultOk);
    EXPECT_EQ(l.DeleteItem(0), kResultOk);
    // Adding right after the last node was deleted depends on an up-to-date tail, and the insert
    // at 0 likewise on the head. The list goes from 2, 3 to 2, 3, 5 and then 0, 2, 3, 5.
    EXPECT_EQ(l.AddItem(5), kResultOk);
    EXPECT_EQ(l.InsertItem(0, 0), kResultOk);
    EXPECT_EQ(Contents(l), (std::vector<int>{0, 2, 3, 5}));
    unsigned index = 9;
    EXPECT_TRUE(l.LinearSearch(CompareInt, 5, &index));
    EXPECT_EQ(index, 3u);
    l.Clear();
}

TEST(DStack, PushPopOrder) {
    DStack<int> s;
    EXPECT_EQ(s.Pop(), 0); // empty: a zero element
    for (int x : {1, 2, 3})
        ASSERT_EQ(s.Push(x), kResultOk);
    int top = 0;
    EXPECT_EQ(s.Top(&top), kResultOk);
    EXPECT_EQ(top, 3);
    EXPECT_EQ(s.Pop(), 3);
    EXPECT_EQ(s.Pop(), 2);
    EXPECT_EQ(s.Pop(), 1);
    EXPECT_EQ(s.GetBottom(), nullptr);
    EXPECT_EQ(s.GetTop(), nullptr);
    // Top reports an empty stack as an error, whereas the zero from Pop looks the same as a stored
    // zero.
    EXPECT_EQ(s.Top(&top), kErrIndexPastEnd);

    DStack<const char*> names;
    EXPECT_EQ(names.Push("a"), 0u);
    EXPECT_EQ(names.Push("b"), 0u);
    EXPECT_EQ(names.GetCount(), 2u);
    // Empty is a command that drops the elements, not a query.
    names.Empty();
    EXPECT_EQ(names.GetCount(), 0u);
    // For a pointer element type the zero element is a null pointer.
    EXPECT_EQ(names.Pop(), nullptr);
}

} // namespace test_containers
