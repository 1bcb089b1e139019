/*
 * Checks a list of raw pointers through its public calls: what a lookup outside the list gives,
 * and what order swaps leave behind. Each test runs a table of rows and prints the row's index or
 * name when it fails.
 */
#include "platform/blist.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Only the addresses of these matter; their values are never read.
int a, b, c;

std::vector<void*> Items(const BList& list) {
    std::vector<void*> items;
    for (int32 i = 0; i < list.CountItems(); i++) items.push_back(list.ItemAt(i));
    return items;
}

TEST(BListTest, ItemAtGivesNullOutsideTheList) {
    BList list(20);
    // An empty list has no index 0 either.
    EXPECT_EQ(list.ItemAt(0), nullptr);
    list.AddItem(&a);
    list.AddItem(&b);
    list.AddItem(&c);
    const struct {
        int32 index;
        void* expected;
    } rows[] = {
        {0, &a}, {2, &c}, {3, nullptr}, {-1, nullptr}, {INT32_MIN, nullptr}, {INT32_MAX, nullptr},
    };
    for (const auto& row : rows) EXPECT_EQ(list.ItemAt(row.index), row.expected) << row.index;
}

TEST(BListTest, EditsGiveTheExpectedOrder) {
    struct Row {
        const char* what;
        std::function<bool(BList&)> edit;
        bool result;
        std::vector<void*> expected;
    };
    const Row rows[] = {
        {"swap the ends", [](BList& l) { return l.SwapItems(0, 2); }, true, {&c, &b, &a}},
        {"swap an item with itself",
         [](BList& l) { return l.SwapItems(1, 1); },
         true,
         {&a, &b, &c}},
        {"swap past the end", [](BList& l) { return l.SwapItems(0, 3); }, false, {&a, &b, &c}},
        {"swap a negative index", [](BList& l) { return l.SwapItems(-1, 0); }, false, {&a, &b, &c}},
    };
    // Each row edits a fresh list of a, b, c, so no row sees another's swap. A refused swap must
    // also leave the order as it was.
    for (const Row& row : rows) {
        BList list(2);
        list.AddItem(&a);
        list.AddItem(&b);
        list.AddItem(&c);
        EXPECT_EQ(row.edit(list), row.result) << row.what;
        EXPECT_EQ(Items(list), row.expected) << row.what;
    }
}

}  // namespace
