// The UID each person is written with, the same in the calendar feed and in
// the export: the person's own where it has one, else one made from the
// Person file's name, never one an earlier person of the folder is written
// with.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// A UID made from the Person file's name, the same on every machine, run and
// release; `round` above 0 gives another, for when that one is taken.
std::string DerivedUid(std::string_view fileName, int round = 0);

// A person of the folder as its UID is chosen.
struct UidOwner {
    std::string_view fileName;
    std::string_view storedUid;  // blank when it has none
};

// The UID written for each of `people`, given in file name order: its own
// (as WritableUid) unless blank or already given to an earlier one, else the
// first DerivedUid of its file name that no earlier one is given.
std::vector<std::string> WrittenUids(std::span<const UidOwner> people);

}  // namespace quendal
