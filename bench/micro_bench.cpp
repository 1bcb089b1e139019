// The two calls the scan makes for every Person file with a birthday, timed on
// their own: a slow one shows up here long before it shows in a folder walk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "calendar/calendar.h"
#include "scan/birthday_text.h"

namespace {

// Birthday days as the scan measures them: in today's year or the next,
// spread over every month, against one fixed today.
std::vector<kelv_calday> BirthdayDays(int32_t year) {
    std::vector<kelv_calday> days;
    for (int32_t y = year; y <= year + 1; ++y) {
        for (uint8_t month = 1; month <= 12; ++month) {
            days.push_back({y, month, static_cast<uint8_t>(1 + month * 2), 0});
        }
    }
    return days;
}

void BM_DiffDays(benchmark::State& state) {
    const kelv_calday today{2024, 6, 15, 0};
    const std::vector<kelv_calday> days = BirthdayDays(today.year);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiffDays(days[i], today));
        i = (i + 1) % days.size();
    }
}
BENCHMARK(BM_DiffDays);

// The forms found in a people folder, the unreadable ones included.
constexpr const char* kBirthdayTexts[] = {
    "1970-05-17", "17.05.1970", "1970/05/17 10:30", "17.5.1970 noon", "1750-03-04", "unknown",
};

void BM_ReadBirthdayText(benchmark::State& state) {
    quendal::BirthdayDate date;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quendal::ReadBirthdayText(kBirthdayTexts[i], &date));
        benchmark::DoNotOptimize(date);
        i = (i + 1) % std::size(kBirthdayTexts);
    }
}
BENCHMARK(BM_ReadBirthdayText);

}  // namespace

BENCHMARK_MAIN();
