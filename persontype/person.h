// What a Person file is: its file type and the attributes that the birthday
// page reads and the contacts tool writes.
#pragma once

#include "platform/support_defs.h"

namespace quendal {

inline constexpr char kPersonType[] = "application/x-person";
// The attribute that gives a file its file type, kPersonType for a Person
// file, and the type code it is stored under.
inline constexpr char kFileTypeAttr[] = "BEOS:TYPE";
inline constexpr type_code kMimeStringType = FourCC('M', 'I', 'M', 'S');

inline constexpr char kNameAttr[] = "META:name";
inline constexpr char kEmailAttr[] = "META:email";
inline constexpr char kBirthdayAttr[] = "META:birthday";
// A wedding or other anniversary, stored as the birthday is ("YYYY-MM-DD",
// or "0000-MM-DD" without its year); quendal's page does not read it.
inline constexpr char kAnniversaryAttr[] = "META:anniversary";

// Attributes of our own on the Person files the import makes: the UID of the
// person's card; on the files `sync` makes, the real path of the file or
// folder they were synced from; and what the import or sync last wrote of
// the name, birthday and e-mail (WrittenRecord). Files of earlier versions
// without the last are taken as unchanged since they were written.
inline constexpr char kUidAttr[] = "QUENDAL:uid";
inline constexpr char kSourceAttr[] = "QUENDAL:source";
inline constexpr char kWrittenAttr[] = "QUENDAL:written";

}  // namespace quendal
