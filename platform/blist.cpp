#include "platform/blist.h"

#include <utility>

// The block size is the room taken at once; beyond it the vector grows
// geometrically, so a long list is not copied once per block.
BList::BList(int32 blockSize) {
    if (blockSize > 0)
        items_.reserve(size_t(blockSize));
}

bool BList::AddItem(void* item) {
    items_.push_back(item);
    return true;
}

bool BList::SwapItems(int32 indexA, int32 indexB) {
    if (!IsValidIndex(indexA) || !IsValidIndex(indexB))
        return false;
    std::swap(items_[size_t(indexA)], items_[size_t(indexB)]);
    return true;
}

void* BList::ItemAt(int32 index) const {
    return IsValidIndex(index) ? items_[size_t(index)] : nullptr;
}
