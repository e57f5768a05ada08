// The engines' containers: DVector (a growable array), DList (a doubly linked list with a cached
// cursor) and DStack (a linked stack). They hold elements by value (pointers are elements like
// any other: nothing they point to is deleted), allocate with the C allocator and report failures
// as result codes. Comparators return a negative number, zero or a positive number.
//
// None of them frees in a destructor: the owner calls Reset (DVector) or Clear/Empty (DList,
// DStack), as the engines' objects do in their own destructors.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/result.h"

template <typename T> class DVector {
    // Storage moves with realloc and tails with memmove.
    static_assert(std::is_trivially_copyable_v<T>, "DVector elements are moved as bytes");

public:
    DVector() = default;
    DVector(unsigned initial, unsigned increment) { SetMemoryUsage(initial, increment); }

    /// A non-zero initial capacity replaces the current one; the increment (0 = double) always
    /// does.
    void SetMemoryUsage(unsigned initial, unsigned increment) {
        if (initial != 0)
            m_initial = initial;
        m_increment = increment;
    }

    unsigned GetCount() const { return m_count; }
    unsigned GetCapacity() const { return m_capacity; }
    unsigned GetInitialCapacity() const { return m_initial; }
    unsigned GetIncrement() const { return m_increment; }
    /// The contiguous elements (null when nothing was ever stored).
    T* GetData() { return m_items; }
    const T* GetData() const { return m_items; }

    OSTX_NODISCARD ResultCode GetItem(unsigned index, T* out) const {
        if (index >= m_count || !out)
            return kErrBadArgument;
        *out = m_items[index];
        return kResultOk;
    }

    OSTX_NODISCARD ResultCode SetItem(unsigned index, const T& item) {
        if (index >= m_count)
            return kErrBadArgument;
        m_items[index] = item;
        return kResultOk;
    }

    OSTX_NODISCARD ResultCode AddItem(const T& item) { return InsertItem(m_count, item); }

    /// Inserts after every element that compares equal, so equal keys keep arrival order.
    template <typename Compare> ResultCode AddItem(const T& item, Compare compare) {
        return InsertItem(m_count == 0 ? 0 : FindSortPosition(item, compare), item);
    }

    OSTX_NODISCARD ResultCode InsertItem(unsigned index, const T& item) {
        if (index > m_count)
            return kErrBadArgument;
        T copy = item; // item may live in the block that growing frees
        if (m_count == m_capacity)
            OSTX_TRY(ExpandArray());
        if (index < m_count)
            std::memmove(static_cast<void*>(m_items + index + 1), m_items + index,
                         size_t(m_count - index) * sizeof(T));
        m_items[index] = copy;
        ++m_count;
        return kResultOk;
    }

    OSTX_NODISCARD ResultCode DeleteItem(unsigned index) {
        if (index >= m_count)
            return kErrBadArgument;
        if (index + 1 < m_count)
            std::memmove(static_cast<void*>(m_items + index), m_items + index + 1,
                         size_t(m_count - index - 1) * sizeof(T));
        --m_count;
        return kResultOk;
    }

    /// Grows to the initial capacity, then by the increment, or doubling when it is 0.
    OSTX_NODISCARD ResultCode ExpandArray() {
        uint64_t next = m_capacity == 0    ? m_initial
                        : m_increment != 0 ? uint64_t(m_capacity) + m_increment
                                           : uint64_t(m_capacity) * 2;
        if (next <= m_capacity)
            next = uint64_t(m_capacity) + 1;
        if (next > 0xFFFFFFFFu || next > SIZE_MAX / sizeof(T))
            return kErrNoMemory;
        void* block = std::realloc(static_cast<void*>(m_items), size_t(next) * sizeof(T));
        if (!block)
            return kErrNoMemory;
        m_items = static_cast<T*>(block);
        m_capacity = unsigned(next);
        return kResultOk;
    }

    /// Frees the storage; the initial capacity and increment stay.
    void Reset() {
        std::free(static_cast<void*>(m_items));
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    OSTX_NODISCARD ResultCode Duplicate(DVector* target) const {
        if (!target)
            return kErrBadArgument;
        if (target == this)
            return kResultOk;
        target->Reset();
        if (m_capacity > 0) {
            void* block = std::malloc(size_t(m_capacity) * sizeof(T));
            if (!block)
                return kErrNoMemory;
            std::memcpy(block, static_cast<const void*>(m_items), size_t(m_count) * sizeof(T));
            target->m_items = static_cast<T*>(block);
        }
        target->m_count = m_count;
        target->m_capacity = m_capacity;
        target->m_initial = m_initial;
        target->m_increment = m_increment;
        return kResultOk;
    }

    /// The index after the last element that compares equal to or below item.
    template <typename Compare> unsigned FindSortPosition(const T& item, Compare compare) const {
        int64_t low = 0, high = int64_t(m_count) - 1, mid = 0;
        bool lastAtOrAbove = false;
        while (low <= high) {
            mid = (low + high) / 2;
            lastAtOrAbove = compare(item, m_items[mid]) >= 0;
            if (lastAtOrAbove)
                low = mid + 1;
            else
                high = mid - 1;
        }
        return unsigned(lastAtOrAbove ? mid + 1 : mid);
    }

    /// Stores the lower bound (first element not below key) into index, found or not.
    template <typename Compare>
    bool BinarySearch(Compare compare, const T& key, unsigned* index) const {
        if (m_count == 0) {
            // The lower bound of an empty vector is 0: callers insert there when not found.
            if (index)
                *index = 0;
            return false;
        }
        return BinarySearch(compare, key, 0, m_count, index);
    }

    /// The same over [first, end); an empty range leaves index untouched.
    template <typename Compare>
    bool BinarySearch(Compare compare, const T& key, unsigned first, unsigned end,
                      unsigned* index) const {
        if (first >= end || end > m_count)
            return false;
        int64_t low = first, high = int64_t(end) - 1;
        while (low <= high) {
            int64_t mid = (low + high) / 2;
            if (compare(key, m_items[mid]) <= 0)
                high = mid - 1;
            else
                low = mid + 1;
        }
        if (index)
            *index = unsigned(low);
        return low < int64_t(end) && compare(key, m_items[low]) == 0;
    }

    template <typename Compare>
    bool LinearSearch(Compare compare, const T& key, unsigned* index) const {
        for (unsigned i = 0; i < m_count; ++i) {
            if (compare(key, m_items[i]) == 0) {
                if (index)
                    *index = i;
                return true;
            }
        }
        return false;
    }

    /// Not stable.
    template <typename Compare> void QuickSort(Compare compare, bool ascending) {
        if (m_count > 0)
            QuickSort(compare, ascending, 0, m_count - 1);
    }

    template <typename Compare>
    void QuickSort(Compare compare, bool ascending, unsigned first, unsigned last) {
        if (last >= m_count)
            return;
        // Recurse into the smaller side and loop over the larger, so that the depth stays
        // logarithmic whatever the data.
        while (first < last) {
            unsigned p = Partition(compare, ascending, first, last);
            if (p - first < last - p) {
                if (p > first)
                    QuickSort(compare, ascending, first, p - 1);
                first = p + 1;
            } else {
                if (p < last)
                    QuickSort(compare, ascending, p + 1, last);
                if (p == 0)
                    return;
                last = p - 1;
            }
        }
    }

    /// Partitions [first, last] around its middle element; answers the pivot's final index.
    template <typename Compare>
    unsigned Partition(Compare compare, bool ascending, unsigned first, unsigned last) {
        if (first >= last || last >= m_count)
            return first;
        Swap(first + (last - first) / 2, last);
        unsigned store = first;
        for (unsigned j = first; j < last; ++j) {
            int c = compare(m_items[j], m_items[last]);
            if (ascending ? c <= 0 : c >= 0) {
                Swap(j, store);
                ++store;
            }
        }
        Swap(store, last);
        return store;
    }

private:
    void Swap(unsigned a, unsigned b) {
        if (a == b)
            return;
        T t = m_items[a];
        m_items[a] = m_items[b];
        m_items[b] = t;
    }

    T* m_items = nullptr;
    unsigned m_count = 0;
    unsigned m_capacity = 0;
    unsigned m_initial = 1;
    unsigned m_increment = 0;
};

template <typename T> class DList {
public:
    struct Item {
        T element;
        Item* next;
        Item* prev;
    };

    DList() { Init(); }

    void Init() {
        m_first = nullptr;
        m_count = 0;
        m_last = nullptr;
        m_cached = nullptr;
        m_cachedIndex = 0;
    }

    unsigned GetCount() const { return m_count; }

    /// Walks from the cursor when it lies at or before index, else from the first node; the
    /// node found becomes the cursor, so visiting in index order costs one step each.
    OSTX_NODISCARD ResultCode GetElement(unsigned index, Item** node) {
        if (index >= m_count)
            return kErrIndexPastEnd;
        if (!node)
            return kErrBadArgument;
        Item* item = m_first;
        unsigned at = 0;
        if (m_cached && index >= m_cachedIndex) {
            item = m_cached;
            at = m_cachedIndex;
        }
        while (at < index && item) {
            item = item->next;
            ++at;
        }
        if (!item)
            return kErrMissingObject;
        m_cached = item;
        m_cachedIndex = index;
        *node = item;
        return kResultOk;
    }

    OSTX_NODISCARD ResultCode GetItem(unsigned index, T* out) {
        if (index >= m_count)
            return kErrIndexPastEnd;
        if (!out)
            return kErrBadArgument;
        Item* node;
        OSTX_TRY(GetElement(index, &node));
        *out = node->element;
        return kResultOk;
    }

    OSTX_NODISCARD ResultCode SetItem(unsigned index, const T& item) {
        Item* node;
        OSTX_TRY(GetElement(index, &node));
        node->element = item;
        return kResultOk;
    }

    OSTX_NODISCARD ResultCode AddItem(const T& item) { return InsertItem(m_count, item); }

    template <typename Compare> ResultCode AddItem(const T& item, Compare compare) {
        return InsertItem(m_count == 0 ? 0 : FindSortPosition(item, compare), item);
    }

    /// Before the node at index, or after the last node when index is not below the count.
    OSTX_NODISCARD ResultCode InsertItem(unsigned index, const T& item) {
        Item* before = nullptr;
        if (index < m_count)
            OSTX_TRY(GetElement(index, &before));
        void* mem = std::malloc(sizeof(Item));
        if (!mem)
            return kErrNoMemory;
        Item* node = new (mem) Item{item, nullptr, nullptr};
        if (before) {
            node->next = before;
            node->prev = before->prev;
            if (before->prev)
                before->prev->next = node;
            else
                m_first = node;
            before->prev = node;
        } else {
            node->prev = m_last;
            if (m_last)
                m_last->next = node;
            else
                m_first = node;
            m_last = node;
        }
        ++m_count;
        ResetCursor();
        return kResultOk;
    }

    OSTX_NODISCARD ResultCode DeleteItem(unsigned index) {
        Item* node;
        OSTX_TRY(GetElement(index, &node));
        if (node->prev)
            node->prev->next = node->next;
        else
            m_first = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            m_last = node->prev;
        FreeNode(node);
        --m_count;
        ResetCursor();
        return kResultOk;
    }

    void Clear() {
        Item* node = m_first;
        while (node) {
            Item* next = node->next;
            FreeNode(node);
            node = next;
        }
        Init();
    }

    /// As DVector::FindSortPosition; an element that cannot be read counts as above item.
    template <typename Compare> unsigned FindSortPosition(const T& item, Compare compare) {
        int64_t low = 0, high = int64_t(m_count) - 1, mid = 0;
        bool lastAtOrAbove = false;
        while (low <= high) {
            mid = (low + high) / 2;
            T element;
            lastAtOrAbove =
                GetItem(unsigned(mid), &element) == kResultOk && compare(item, element) >= 0;
            if (lastAtOrAbove)
                low = mid + 1;
            else
                high = mid - 1;
        }
        return unsigned(lastAtOrAbove ? mid + 1 : mid);
    }

    /// Stores the lower bound into index, found or not; a failed access answers false with
    /// index untouched.
    template <typename Compare> bool BinarySearch(Compare compare, const T& key, unsigned* index) {
        int64_t low = 0, high = int64_t(m_count) - 1;
        T element;
        while (low <= high) {
            int64_t mid = (low + high) / 2;
            if (GetItem(unsigned(mid), &element) != kResultOk)
                return false;
            if (compare(key, element) <= 0)
                high = mid - 1;
            else
                low = mid + 1;
        }
        if (index)
            *index = unsigned(low);
        if (low >= int64_t(m_count) || GetItem(unsigned(low), &element) != kResultOk)
            return false;
        return compare(key, element) == 0;
    }

    template <typename Compare> bool LinearSearch(Compare compare, const T& key, unsigned* index) {
        unsigned i = 0;
        for (Item* node = m_first; node && i < m_count; node = node->next, ++i) {
            if (compare(key, node->element) == 0) {
                if (index)
                    *index = i;
                return true;
            }
        }
        return false;
    }

private:
    void ResetCursor() {
        m_cached = nullptr;
        m_cachedIndex = 0;
    }
    static void FreeNode(Item* node) {
        node->~Item();
        std::free(node);
    }

    Item* m_first;
    unsigned m_count;
    Item* m_last;
    Item* m_cached;
    unsigned m_cachedIndex;
};

template <typename T> class DStack {
public:
    struct Item {
        T element;
        Item* up;
        Item* down;
    };

    DStack() = default;

    unsigned GetCount() const { return m_count; }

    OSTX_NODISCARD ResultCode Push(const T& item) {
        void* mem = std::malloc(sizeof(Item));
        if (!mem)
            return kErrNoMemory;
        Item* node = new (mem) Item{item, nullptr, m_top};
        if (m_top)
            m_top->up = node;
        else
            m_bottom = node;
        m_top = node;
        ++m_count;
        return kResultOk;
    }

    /// The top element, removed; a value-initialised T when the stack is empty.
    T Pop() {
        if (!m_top)
            return T{};
        Item* node = m_top;
        T item = node->element;
        m_top = node->down;
        if (m_top)
            m_top->up = nullptr;
        else
            m_bottom = nullptr;
        node->~Item();
        std::free(node);
        --m_count;
        return item;
    }

    /// The top element without removing it.
    OSTX_NODISCARD ResultCode Top(T* out) const {
        if (!out)
            return kErrBadArgument;
        if (!m_top)
            return kErrIndexPastEnd;
        *out = m_top->element;
        return kResultOk;
    }

    /// Frees every node (empties the stack).
    void Empty() {
        while (m_top)
            Pop();
    }

    const Item* GetBottom() const { return m_bottom; }
    const Item* GetTop() const { return m_top; }

private:
    Item* m_bottom = nullptr;
    unsigned m_count = 0;
    Item* m_top = nullptr;
};
