// Random calendar records: the conversions must stay inside their buffers,
// and swapping the days of a difference must negate it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "calendar/calendar.h"

namespace {

kelv_calday RecordFrom(const uint8_t* bytes) {
    kelv_calday day{};
    int32_t year;
    memcpy(&year, bytes, sizeof year);
    day.year = year;
    day.month = bytes[4];
    day.day = bytes[5];
    return day;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    kelv_calday a = RecordFrom(data);
    kelv_calday b = RecordFrom(data + 6);
    int32_t ab = DiffDays(a, b);
    int32_t ba = DiffDays(b, a);
    if (ab != INT32_MIN && ba != INT32_MIN && ab != -ba)
        abort();
    if (strlen(CDay2str(a)) > 31)
        abort();
    std::string text(reinterpret_cast<const char*>(data + 12), size - 12);
    std::unique_ptr<kelv_calday> parsed(str2CDay(text.c_str()));
    if (parsed->reserved != 0)
        abort();
    return 0;
}
