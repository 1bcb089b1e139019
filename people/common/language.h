// quendal-people's own texts in the user's language, through the C
// library's GNU gettext: each text is written in English and looked up in
// the catalog of the language the user chose (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, as every desktop program reads them). quendal's own
// lines and the page's texts are its fixed interface and are never looked
// up.
#pragma once

#include <libintl.h>

// The marks scripts/update_po.sh gives xgettext: _ looks a text up where it
// stands; N_ only marks one that a table holds and its reader looks up.
#define _(text) ::gettext(text)
#define N_(text) text

namespace quendal {

// The catalogs' name: LOCALEDIR/LANG/LC_MESSAGES/quendal-people.mo.
inline constexpr char kTextDomain[] = "quendal-people";

// Takes the user's locale for the texts and the dates (LC_MESSAGES, and
// LC_TIME for the weekday and month names) and the catalogs for
// quendal-people's texts:
// those of the folder named by QUENDAL_LOCALEDIR when it is set (the build
// tree's, for its tests), else the installed ones. The texts are UTF-8
// whatever the locale's charset: the names they hold are, and so must be a
// desktop note's and a calendar's.
void SpeakUsersLanguage();

}  // namespace quendal
