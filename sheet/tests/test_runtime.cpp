// The engine runtime: memory callbacks, per-thread configuration and hook, the three arrays.
#include "counting-mem.h"
#include "sheet/core/base/config.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/zuv-mem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Value-initialising the struct leaves count, capacity and data at zero, so nothing is allocated
// until the first insert or size hint. The caller's mem must outlive the array, because only its
// address is stored.
xls_array MakeArray(const zuv_mem* mem, uint32_t elementSize, uint32_t step,
                    uint32_t stepsPerBlock) {
    xls_array a{};
    a.mem = mem;
    a.element_size = elementSize;
    a.step = step;
    a.steps_per_block = stepsPerBlock;
    return a;
}

// Reads through xls_array_access instead of indexing data, so one helper serves both the flat and
// the blocked layout. Elements must be four bytes wide.
std::vector<uint32_t> Contents(const xls_array& a) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i)
        out.push_back(*static_cast<uint32_t*>(xls_array_access(&a, i)));
    return out;
}

} // namespace

TEST(ZuvMem, PlatformCallbacksUseTheHeapAndAnswerFourMegabytes) {
    zuv_mem mem{};
    EXPECT_EQ(gdw_os_get_mem(&mem), kResultOk);
    EXPECT_EQ(mem.available(mem.mem_ident), 4194304u);
    EXPECT_EQ(mem.mem_ident, nullptr);
    void* p = mem.alloc(mem.mem_ident, 16);
    ASSERT_NE(p, nullptr);
    // The block may move when it grows, so p has to take the returned pointer before it is freed.
    p = mem.realloc(mem.mem_ident, p, 4096);
    ASSERT_NE(p, nullptr);
    mem.free(mem.mem_ident, p);
    // A null target is accepted and still answers kResultOk.
    EXPECT_EQ(gdw_os_get_mem(nullptr), kResultOk);
}

TEST(Configuration, DefaultsActivationAndRelease) {
    // Clears this thread's slot first: with no active configuration an option reads as false,
    // which differs from the default of true for option 2 checked below.
    gdw_config_set_active_configuration(nullptr);
    EXPECT_FALSE(gdw_config_get_boolean_configuration_option(gdw_config_cell_paging));
    EXPECT_EQ(gdw_config_get_new_configuration(nullptr), kErrMissingObject);

    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&config), kResultOk);
    // Byte order: option 3, option 1, option 2.
    const uint8_t expected[3] = {0, 0, 1};
    // Compares the raw leading bytes of the object, so the order of its fields matters here as
    // well as their values.
    EXPECT_EQ(std::memcmp(config, expected, 3), 0);
    gdw_config_set_active_configuration(config);
    struct {
        // Held as int and cast at the call, so that values outside the known options, such as 4
        // and -1, can be asked for. They read as false.
        int option;
        bool value;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, false}, {-1, false}};
    for (auto c : cases)
        EXPECT_EQ(gdw_config_get_boolean_configuration_option(gdw_configuration_types(c.option)),
                  c.value)
            << c.option;

    // The released configuration is also the active one, so the release has to empty the active
    // slot as well as the caller's pointer. Otherwise the option lookup below would read freed
    // memory.
    gdw_config_release_configuration(&config);
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(gdw_config_get_active_configuration(), nullptr);
    EXPECT_FALSE(gdw_config_get_boolean_configuration_option(gdw_config_cell_paging));
    gdw_config_release_configuration(&config); // null: nothing
    gdw_config_release_configuration(nullptr);
}

TEST(Configuration, ActiveConfigurationAndHookArePerThread) {
    gdw_file_configuration* mine = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&mine), kResultOk);
    memory_event_global_t hook{};
    gdw_config_set_active_configuration(mine);
    memory_event_global_set(&hook);

    // These three start with the values the other thread must not see, so the checks after the
    // join pass only if the thread really overwrote them.
    gdw_file_configuration* seenByOther = mine;
    memory_event_global_t* hookSeenByOther = &hook;
    bool otherPaging = true;
    std::thread other([&] {
        seenByOther = gdw_config_get_active_configuration();
        hookSeenByOther = memory_event_global_get();
        otherPaging = gdw_config_get_boolean_configuration_option(gdw_config_cell_paging);
        gdw_config_set_active_configuration(nullptr); // must not clear this thread's slot
        memory_event_global_set(nullptr);
    });
    // The thread writes to locals captured by reference, so they may be read only after the join.
    other.join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(hookSeenByOther, nullptr);
    EXPECT_FALSE(otherPaging);
    EXPECT_EQ(gdw_config_get_active_configuration(), mine);
    EXPECT_EQ(memory_event_global_get(), &hook);

    // The hook is a local of this test, so the thread's slot must let go of it before the function
    // returns.
    memory_event_global_set(nullptr);
    gdw_config_release_configuration(&mine);
}

TEST(XlsArray, StepZeroGrowsByFiftyAndIndexRules) {
    CountingMem tm;
    xls_array a = MakeArray(&tm.mem, 4, 0, 0);
    uint32_t v = 7;
    // An insert index may be at most count. On an empty array index 1 is refused, and capacity
    // still being 0 shows that the refusal comes before any growth.
    EXPECT_EQ(xls_array_insert(&a, 1, &v), kErrFailed); // count + 1
    EXPECT_EQ(a.capacity, 0u);
    ASSERT_EQ(xls_array_insert(&a, 0, &v), kResultOk);
    EXPECT_EQ(a.capacity, 50u);
    // These are inserts 2 to 51. The first 50 elements fill the initial capacity, and the last
    // one, value 50 at index 50, forces the growth to 100.
    for (uint32_t i = 1; i <= 50; ++i)
        ASSERT_EQ(xls_array_insert(&a, a.count, &i), kResultOk); // index == count appends
    EXPECT_EQ(a.capacity, 100u);
    EXPECT_EQ(*static_cast<uint32_t*>(xls_array_access(&a, 50)), 50u);
    EXPECT_EQ(xls_array_access(&a, 51), nullptr);
    // Index 51 equals count: valid for an insert, but it names no element, so access gives null
    // and removal does nothing.
    xls_array_remove(&a, 51); // ignored
    EXPECT_EQ(a.count, 51u);
    xls_array_free(&a);
    EXPECT_EQ(tm.live, 0);
}

TEST(XlsArray, BlockedLayoutAndTheBlockLimit) {
    CountingMem tm;
    // 500 * 20 = 10,000 elements per block.
    xls_array a = MakeArray(&tm.mem, 4, 500, 20);
    ASSERT_EQ(xls_array_hint_size(&a, 10000), kResultOk);
    EXPECT_EQ(a.capacity, 10000u);
    // In the blocked layout data is a table of block pointers. Exactly 10,000 elements fit in the
    // first block, so the second entry is still null.
    EXPECT_EQ(static_cast<void**>(a.data)[1], nullptr);
    uint32_t v = 10000;
    ASSERT_EQ(xls_array_insert(&a, a.count, &v), kResultOk);
    EXPECT_EQ(a.capacity, 10500u); // a second block of one step
    EXPECT_NE(static_cast<void**>(a.data)[1], nullptr);
    xls_array_free(&a);
    EXPECT_EQ(tm.live, 0);

    // Small blocks: 2 * 3 = 6 elements each, at most 256 blocks.
    xls_array b = MakeArray(&tm.mem, 4, 3, 2);
    // 256 blocks of 6 elements make 1,536, the most this shape can hold.
    const uint32_t limit = 256 * 6;
    for (uint32_t i = 0; i < limit; ++i)
        ASSERT_EQ(xls_array_insert(&b, i, &i), kResultOk) << i;
    EXPECT_EQ(b.capacity, limit);
    // Even an insert at the front needs a free slot at the end. With none left and no further
    // block allowed, it must fail before moving anything, which the next two checks confirm.
    EXPECT_EQ(xls_array_insert(&b, 0, &v), kErrFailed); // a 257th block
    EXPECT_EQ(b.count, limit);
    EXPECT_EQ(*static_cast<uint32_t*>(xls_array_access(&b, 0)), 0u);
    // Inserting at 0 with every block full moves each block's last element into the next.
    xls_array_remove(&b, limit - 1);
    // Removing the last element opened one slot in block 256. The insert at 0 now ripples through
    // every block: value 5 leaves the end of the first block for the start of the second, and so
    // on.
    uint32_t front = 99999;
    ASSERT_EQ(xls_array_insert(&b, 0, &front), kResultOk);
    std::vector<uint32_t> got = Contents(b);
    EXPECT_EQ(got[0], front);
    // Each old value i - 1 now sits at i. The last index, 1535, holds 1534, since 1535 was the
    // element removed.
    for (uint32_t i = 1; i < limit; ++i)
        ASSERT_EQ(got[i], i - 1) << i;
    xls_array_free(&b);
    EXPECT_EQ(tm.live, 0);
}

TEST(XlsArray, RandomInsertsAndRemovesAgreeWithAVector) {
    // The shapes cover one element per block (1, 1), several small block sizes, and the flat
    // layout, chosen by zero steps per block.
    struct Shape {
        uint32_t step, stepsPerBlock;
    } shapes[] = {{1, 1}, {3, 2}, {4, 1}, {7, 3}, {5, 0}};
    for (Shape shape : shapes) {
        CountingMem tm;
        xls_array a = MakeArray(&tm.mem, 4, shape.step, shape.stepsPerBlock);
        // Blocked shapes are bounded by their real limit, for example 256 * 3 * 2 = 1,536. The
        // flat shape has no such limit here, so 4,000 only keeps the model small.
        uint32_t maxCount = shape.stepsPerBlock ? 256 * shape.step * shape.stepsPerBlock : 4000;
        std::vector<uint32_t> model;
        // The seed comes from the shape, so a failing sequence repeats exactly on the next run.
        std::mt19937 rng(shape.step * 31 + shape.stepsPerBlock);
        for (uint32_t op = 0; op < 10000; ++op) {
            // An empty model forces an insert and a full one forces a removal. In between, 60 of
            // 100 draws insert, so the array grows by about one element in five operations while
            // removals stay frequent.
            bool insert = model.empty() || (model.size() < maxCount && rng() % 100 < 60);
            if (insert) {
                // The extra 1 lets the index equal the size, which appends. The removal branch
                // leaves it out because its index must name an existing element.
                uint32_t index = rng() % (model.size() + 1);
                ASSERT_EQ(xls_array_insert(&a, index, &op), kResultOk);
                model.insert(model.begin() + index, op);
            } else {
                uint32_t index = rng() % model.size();
                xls_array_remove(&a, index);
                model.erase(model.begin() + index);
            }
            // A full comparison walks the whole array, so it is made once in 500 operations.
            if (op % 500 == 0) {
                ASSERT_EQ(Contents(a), model) << "step " << shape.step << " op " << op;
            }
        }
        // Fill to the limit, then one more is refused and changes nothing.
        while (shape.stepsPerBlock && model.size() < maxCount) {
            uint32_t index = rng() % (model.size() + 1), value = uint32_t(model.size());
            ASSERT_EQ(xls_array_insert(&a, index, &value), kResultOk);
            model.insert(model.begin() + index, value);
        }
        if (shape.stepsPerBlock) {
            uint32_t extra = 1;
            EXPECT_EQ(xls_array_insert(&a, 0, &extra), kErrFailed);
        }
        EXPECT_EQ(Contents(a), model) << "step " << shape.step;
        xls_array_free(&a);
        EXPECT_EQ(tm.live, 0);
    }
}

TEST(XlsArray, FailedAllocationLeavesTheArrayAsItWas) {
    // Covers both layouts. With two steps of four per block, 40 elements span five blocks, so
    // later blocks are allocated too.
    for (uint32_t stepsPerBlock : {0u, 2u}) {
        // Fail each allocation in turn while growing an array to 40 elements.
        for (int failAt = 1; failAt < 40; ++failAt) {
            // A fresh allocator for each round restarts the allocation count, so failAt refers to
            // this array alone.
            CountingMem tm;
            xls_array a = MakeArray(&tm.mem, 4, 4, stepsPerBlock);
            std::vector<uint32_t> model;
            tm.failAt = failAt;
            for (uint32_t i = 0; i < 40; ++i) {
                // Taken before the insert, because a failed growth must not leave a larger
                // capacity than the memory behind it.
                uint32_t capacity = a.capacity;
                // Inserting at the front moves every element, so a failure that came after some
                // had shifted would show in the contents. A refused value is not retried; the
                // model just goes without it.
                ResultCode rc = xls_array_insert(&a, 0, &i);
                if (rc == kResultOk) {
                    model.insert(model.begin(), i);
                } else {
                    EXPECT_EQ(rc, kErrNoMemory);
                    EXPECT_EQ(a.capacity, capacity);
                }
                ASSERT_EQ(Contents(a), model) << failAt << " " << i;
            }
            xls_array_free(&a);
            EXPECT_EQ(tm.live, 0) << failAt;
        }
    }
}

TEST(XlsArrayInfo, PushInsertPop) {
    // The info holds only sizes and counts, and the buffer pointer is kept apart. Push and insert
    // take its address since they may reallocate, while pop takes the pointer itself.
    xls_array_info info{4, 0, 0};
    void* data = nullptr;
    uint32_t out = 0;
    EXPECT_EQ(xls_array_pop(&info, data, &out), kErrFailed);
    for (uint32_t i = 0; i < 25; ++i)
        ASSERT_EQ(xls_array_push(&info, &data, &i), kResultOk);
    EXPECT_EQ(info.capacity, 30u); // grows by ten
    uint32_t front = 100;
    ASSERT_EQ(xls_array_insert(&info, &data, 0, &front), kResultOk);
    // After 25 pushes and one insert the count is 26, so 27 lies one past the append position.
    EXPECT_EQ(xls_array_insert(&info, &data, 27, &front), kErrFailed);
    EXPECT_EQ(static_cast<uint32_t*>(data)[0], 100u);
    EXPECT_EQ(static_cast<uint32_t*>(data)[1], 0u);
    // Pop takes from the end: the last value pushed was 24, still last after the insert at the
    // front.
    ASSERT_EQ(xls_array_pop(&info, data, &out), kResultOk);
    EXPECT_EQ(out, 24u);
    EXPECT_EQ(info.count, 25u);
    std::free(data);
}

TEST(XlsArrayInfo, LargeVectorsGrowGeometrically) {
    // A million pushes reallocate a few dozen times, not a hundred thousand (the parser's node
    // array and the collectors' vectors fill one element at a time).
    xls_array_info info{8, 0, 0};
    void* data = nullptr;
    std::vector<uint32_t> capacities;
    for (uint64_t i = 0; i < 1000000; ++i) {
        ASSERT_EQ(xls_array_push(&info, &data, &i), kResultOk);
        // Records a capacity only when it changes, so the vector's size equals the number of
        // distinct capacities, one for each growth.
        if (capacities.empty() || capacities.back() != info.capacity)
            capacities.push_back(info.capacity);
    }
    EXPECT_LE(capacities.size(), 40u);
    EXPECT_EQ(capacities[0], 10u);
    EXPECT_EQ(capacities[1], 20u);
    for (size_t k = 1; k < capacities.size(); ++k) {
        // Growth must be at least ten and at least half the old capacity. From 20 to 30 both
        // bounds are exactly met; from larger capacities the half decides.
        const uint64_t grown = capacities[k] - capacities[k - 1];
        EXPECT_GE(grown, 10u);
        EXPECT_GE(grown, capacities[k - 1] / 2) << k;
    }
    // Samples eleven elements across the whole range, to see that values survived the repeated
    // moves.
    for (uint64_t i = 0; i < 1000000; i += 99991)
        EXPECT_EQ(static_cast<uint64_t*>(data)[i], i);
    std::free(data);
}

TEST(XlsSimpleArray, AppendsGrowGeometrically) {
    // Merged ranges and find hits are appended one at a time; 50,000 appends with a step of ten
    // reallocate a few dozen times, not five thousand.
    xls_simple_array a{8, 0, 0, 10, nullptr};
    std::vector<uint32_t> capacities;
    for (uint64_t i = 0; i < 50000; ++i) {
        ASSERT_EQ(xls_simple_array_insert(&a, a.count, &i), kResultOk);
        if (capacities.empty() || capacities.back() != a.capacity)
            capacities.push_back(a.capacity);
    }
    EXPECT_LE(capacities.size(), 30u);
    EXPECT_EQ(capacities[0], 10u);
    for (size_t k = 1; k < capacities.size(); ++k) {
        const uint64_t grown = capacities[k] - capacities[k - 1];
        EXPECT_GE(grown, 10u);
        EXPECT_GE(grown, capacities[k - 1] / 2) << k;
    }
    // A front insert into the large array shifts all 50,000 elements, so value i is looked for at
    // i + 1 below.
    uint64_t front = 7;
    ASSERT_EQ(xls_simple_array_insert(&a, 0, &front), kResultOk);
    EXPECT_EQ(static_cast<uint64_t*>(a.data)[0], 7u);
    for (uint64_t i = 0; i < 50000; i += 9973)
        EXPECT_EQ(static_cast<uint64_t*>(a.data)[i + 1], i);
    std::free(a.data);
}

TEST(XlsSimpleArray, OrderedPositions) {
    // The element comes first and the key second. A negative result means the element sorts before
    // the key, so swapping them would reverse the search.
    auto cmp = [](const void* element, const void* key) {
        int a = *static_cast<const int*>(element), b = *static_cast<const int*>(key);
        return a < b ? -1 : a > b ? 1 : 0;
    };
    xls_simple_array empty{4, 0, 0, 0, nullptr};
    // Starts as true so that the lookup has to write false itself. Its address also serves as the
    // key, which is harmless only because an empty array has no element to compare.
    bool found = true;
    EXPECT_EQ(xls_ordered_array_pos(&empty, &found, cmp, &found), 0u);
    EXPECT_FALSE(found);
    int v = 1;
    EXPECT_EQ(xls_simple_array_insert(&empty, 0, &v), kErrFailed); // step 0: no room

    // pos is the index of the match, or else the place where the key would keep the order: 4 in
    // {1, 3, 5} gives 2, and 9 gives 3, the count.
    struct Case {
        std::vector<int> items;
        int key;
        uint32_t pos;
        bool found;
    } cases[] = {
        {{1, 3, 5}, 3, 1, true},
        {{1, 3, 5}, 4, 2, false},
        {{1, 3, 5}, 9, 3, false},
        {{1, 3, 5}, 0, 0, false},
        {{1, 3, 5}, 1, 0, true},
        {{2, 4, 6, 8, 10, 12, 14}, 11, 5, false},
        {{2, 4, 6, 8, 10, 12, 14}, 14, 6, true},
        {{2, 4, 6, 8, 10, 12, 14}, 15, 7, false},
    };
    for (const Case& c : cases) {
        xls_simple_array a{4, 0, 0, 3, nullptr};
        for (int item : c.items)
            ASSERT_EQ(xls_simple_array_insert(&a, a.count, &item), kResultOk);
        // A refused insert must leave the array intact, since the lookups below run on it.
        EXPECT_EQ(xls_simple_array_insert(&a, a.count + 1, &v), kErrFailed);
        EXPECT_EQ(xls_ordered_array_pos(&a, &c.key, cmp, &found), c.pos) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
        EXPECT_EQ(xls_ordered_array_pos(&a, &c.key, cmp, nullptr), c.pos);
        std::free(a.data);
    }

    // Sorted inserts through the lookup keep the table sorted.
    xls_simple_array a{4, 0, 0, 4, nullptr};
    // 500 keys drawn from 200 values must repeat, so inserting next to equal elements is covered
    // as well.
    std::mt19937 rng(5);
    std::vector<int> model;
    for (int i = 0; i < 500; ++i) {
        int key = int(rng() % 200);
        uint32_t pos = xls_ordered_array_pos(&a, &key, cmp, nullptr);
        ASSERT_EQ(xls_simple_array_insert(&a, pos, &key), kResultOk);
        // The model puts a duplicate after its equals. The lookup may choose another place among
        // them, but equal integers cannot be told apart, so the sequences still match.
        model.insert(std::upper_bound(model.begin(), model.end(), key), key);
    }
    EXPECT_TRUE(std::equal(model.begin(), model.end(), static_cast<int*>(a.data)));
    std::free(a.data);
}
