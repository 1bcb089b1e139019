// What a Person file is: its file type and the attributes that the birthday
// page reads and the contacts tool writes.
#pragma once

namespace quendal {

inline constexpr char kPersonType[] = "application/x-person";

inline constexpr char kNameAttr[] = "META:name";
inline constexpr char kEmailAttr[] = "META:email";
inline constexpr char kBirthdayAttr[] = "META:birthday";

// Attributes of our own on the Person files the import makes: the UID of the
// person's card; on the files `sync` makes, the real path of the file or
// folder they were synced from; and what the import or sync last wrote of
// the name, birthday and e-mail (WrittenRecord). Files of earlier versions
// without the last are taken as unchanged since they were written.
inline constexpr char kUidAttr[] = "QUENDAL:uid";
inline constexpr char kSourceAttr[] = "QUENDAL:source";
inline constexpr char kWrittenAttr[] = "QUENDAL:written";

}  // namespace quendal
