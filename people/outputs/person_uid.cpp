/*
 * Hands out one UID per person in a single pass, remembering those given in a set, so the result
 * depends on the order of `people`: the earlier one keeps a contested UID.
 */
#include "people/outputs/person_uid.h"

#include <cstdio>
#include <set>

#include "people/vcard/content_line.h"
#include "text/text.h"

namespace quendal {

namespace {

// A 64-bit FNV-1a hash: small, and the same on every machine and run.
uint64_t StableHash(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and change the hash.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string DerivedUid(std::string_view fileName, int round) {
    const auto hash = static_cast<unsigned long long>(StableHash(fileName));
    char text[80];
    if (round == 0) {
        std::snprintf(text, sizeof text, "birthday-%016llx@quendal.invalid", hash);
    } else {
        std::snprintf(text, sizeof text, "birthday-%016llx-%d@quendal.invalid", hash, round);
    }
    return text;
}

std::vector<std::string> WrittenUids(std::span<const UidOwner> people) {
    std::vector<std::string> uids;
    std::set<std::string> taken;
    for (const UidOwner& person : people) {
        std::string uid;
        if (!TrimBlanks(person.storedUid).empty()) {
            uid = WritableUid(person.storedUid);
        }
        // A stored UID already taken falls through to round 0, and a derived one that is taken to
        // the next round.
        for (int round = 0; uid.empty() || taken.contains(uid); ++round) {
            uid = DerivedUid(person.fileName, round);
        }
        taken.insert(uid);
        uids.push_back(std::move(uid));
    }
    return uids;
}

}  // namespace quendal
