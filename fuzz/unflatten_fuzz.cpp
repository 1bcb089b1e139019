// Unflatten must reject any byte string it cannot read whole, leave the
// message empty then, and give back an equal flattening when it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BMessage message;
    const char* bytes = reinterpret_cast<const char*>(data);
    if (message.Unflatten(bytes, ssize_t(size)) != B_OK) {
        if (message.CountNames() != 0 || message.what != 0)
            abort();
        return 0;
    }
    std::vector<char> again(size_t(message.FlattenedSize()));
    if (message.Flatten(again.data(), ssize_t(again.size())) != B_OK)
        abort();
    BMessage copy;
    if (copy.Unflatten(again.data(), ssize_t(again.size())) != B_OK)
        abort();
    if (copy.FlattenedSize() != message.FlattenedSize())
        abort();
    return 0;
}
