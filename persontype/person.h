// What a Person file is: its file type and the attributes that the birthday
// page reads and the contacts tool writes.
#pragma once

namespace quendal {

inline constexpr char kPersonType[] = "application/x-person";

inline constexpr char kNameAttr[] = "META:name";
inline constexpr char kEmailAttr[] = "META:email";
inline constexpr char kBirthdayAttr[] = "META:birthday";

}  // namespace quendal
