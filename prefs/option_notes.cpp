/*
 * Builds the one-line hints for arguments and values that the settings editor could not use as
 * meant. The editor picks the function that fits the case and hands the returned text to
 * PrintNote, which drops an empty one. Keys come from the settings table and bounds from the row
 * passed in, so the hints follow the table without a change here.
 */
#include "prefs/option_notes.h"

#include <cstdio>
#include <string_view>

#include "diagnostics/diagnostics.h"
#include "text/text.h"

namespace quendal {

namespace {

// The key an argument most likely meant: one that it holds in other letter
// cases, as the editor would find it were keys not case-sensitive.
const SettingRow* MeantKey(std::string_view argument) {
    // The first match in table order wins, even when the argument holds several keys. The editor
    // asks only after its own case-sensitive search found nothing, so N_days=Tage leads to n_Days
    // here.
    for (const SettingRow& setting : kSettingRows) {
        if (ContainsIgnoreCase(argument, setting.key)) {
            return &setting;
        }
    }
    return nullptr;
}

std::string KeyList() {
    std::string list;
    for (const SettingRow& setting : kSettingRows) {
        list += list.empty() ? "" : ", ";
        list += setting.key;
    }
    return list;
}

// A number as a user writes one: blanks around it, a sign, digits.
bool IsPlainNumber(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        text.remove_prefix(1);
    }
    // A lone sign leaves nothing after the cut, and all_of holds for an empty range, so emptiness
    // is tested apart. One sign at most is removed: "+-5" is no number.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string UnknownKeyNote(const char* argument) {
    const std::string_view text(argument);
    // Without "=" find gives npos and substr keeps the whole text. For "=5" the name is empty, so
    // the note quotes the full argument.
    std::string_view name = TrimBlanks(text.substr(0, text.find('=')));
    std::string note = Said(name.empty() ? text : name) + " is not a setting";
    // Searches the value part too, because the editor accepts a key on either side of "=".
    if (const SettingRow* meant = MeantKey(text)) {
        return note + "; did you mean " + meant->key + "?";
    }
    return note + " (the settings: " + KeyList() + ")";
}

std::string IgnoredArgumentNote(const char* argument) {
    const std::string_view text = TrimBlanks(argument);
    for (const SettingRow& setting : kSettingRows) {
        if (EqualsIgnoreCase(text, setting.key)) {
            return Said(text) + " was ignored: write " + setting.key +
                   "=VALUE as one argument, with no blanks around \"=\"";
        }
    }
    return Said(argument) +
           " was ignored: a setting is changed with key=value, and -help lists the keys";
}

std::string NumberEditNote(const SettingRow& setting, const char* value, int32 stored) {
    const bool number = IsPlainNumber(value);
    const bool held = setting.bounds.Hold(stored);
    // Both tests are needed: 99999999999 is a plain number, yet it is stored as 2147483647, which
    // v_NextDays does not allow, so the note names the fallback 60.
    if (number && held) {
        return "";
    }
    std::string note = Said(setting.key) + "=" + value + ": ";
    note += number ? "" : "not a number, ";
    note += "stored " + std::to_string(stored);
    if (!held) {
        note += ", outside " + std::to_string(setting.bounds.low) + ".." +
                std::to_string(setting.bounds.high) + ": the run uses " +
                std::to_string(setting.bounds.fallback) + " in its place";
    }
    return note;
}

void PrintNote(const std::string& note) {
    if (!note.empty()) {
        fprintf(stderr, "%s\n", note.c_str());
    }
}

}  // namespace quendal
