// Every setting in one table, read by the settings record and the key=value
// editor: adding a setting is one row here and its member in Prefs.
#pragma once

#include <cstddef>
#include <iterator>

#include "platform/support_defs.h"
#include "prefs/prefs.h"

namespace quendal {

enum class SettingKind { kText, kNumber };

// A stored number outside [low, high] is replaced with `fallback` on load.
struct NumberBounds {
    int32 low;
    int32 high;
    int32 fallback;

    constexpr bool Hold(int32 number) const { return number >= low && number <= high; }
    // What a run uses for a stored `number`.
    constexpr int32 Loaded(int32 number) const { return Hold(number) ? number : fallback; }
};

// The day window's bounds; the scan starts from their fallbacks too.
inline constexpr NumberBounds kLastDaysBounds{-30, 0, -5};
inline constexpr NumberBounds kNextDaysBounds{1, 60, 60};

struct SettingRow {
    const char* key;
    SettingKind kind;
    // Where the editor tests an argument for this key, 0 first: an argument
    // that names several keys shows their edits in this order, which puts
    // v_NextDays before v_LastDays.
    size_t editorPosition;
    char* Prefs::*text = nullptr;
    const char* defaultText = nullptr;
    int32 Prefs::*number = nullptr;
    int32 defaultNumber = 0;
    NumberBounds bounds{};
    // The member named in the line that reports a replaced number.
    const char* memberName = nullptr;
};

// In the order in which the record loads and saves them, which is also the
// order the usage text lists them in.
inline constexpr SettingRow kSettingRows[] = {
    {.key = "n_Days",
     .kind = SettingKind::kText,
     .editorPosition = 0,
     .text = &Prefs::n_Days,
     .defaultText = " Days"},
    {.key = "n_Today",
     .kind = SettingKind::kText,
     .editorPosition = 1,
     .text = &Prefs::n_Today,
     .defaultText = " Today:"},
    {.key = "n_nextYear",
     .kind = SettingKind::kText,
     .editorPosition = 2,
     .text = &Prefs::n_nextYear,
     .defaultText = " next Year:"},
    {.key = "n_Headline",
     .kind = SettingKind::kText,
     .editorPosition = 3,
     .text = &Prefs::n_Headline,
     .defaultText = " next Birthdays:"},
    {.key = "v_LastDays",
     .kind = SettingKind::kNumber,
     .editorPosition = 5,
     .number = &Prefs::f_InklLast,
     .defaultNumber = -3,
     .bounds = kLastDaysBounds,
     .memberName = "f_InklLast"},
    {.key = "v_NextDays",
     .kind = SettingKind::kNumber,
     .editorPosition = 4,
     .number = &Prefs::f_InklNext,
     .defaultNumber = 45,
     .bounds = kNextDaysBounds,
     .memberName = "f_InklNext"},
};

inline constexpr size_t kSettingCount = std::size(kSettingRows);

}  // namespace quendal
