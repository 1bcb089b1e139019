// BList: an ordered list of untyped pointers; it never owns what they point to.
#pragma once

#include <vector>

#include "platform/support_defs.h"

class BList {
public:
    explicit BList(int32 blockSize = 20);

    bool AddItem(void* item);
    bool SwapItems(int32 indexA, int32 indexB);

    int32 CountItems() const { return int32(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    void* ItemAt(int32 index) const;  // null outside 0 .. CountItems() - 1

private:
    bool IsValidIndex(int32 index) const { return index >= 0 && index < CountItems(); }

    std::vector<void*> items_;
};
