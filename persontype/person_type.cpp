#include "persontype/person_type.h"

#include <cstdio>

#include "persontype/person.h"
#include "platform/bstring.h"
#include "platform/message.h"
#include "platform/storage.h"

namespace {

using quendal::kBirthdayAttr;
using quendal::kPersonType;

constexpr int32 kBirthdayColumnWidth = 120;

// Only the names count: a declaration of the birthday with another type or
// width is the user's own and stays as it is.
bool DeclaresBirthday(const BMessage& info) {
    for (int32 i = 0; info.HasString("attr:name", i); ++i) {
        BString name;
        info.FindString("attr:name", i, &name);
        if (name.Compare(kBirthdayAttr) == 0) {
            return true;
        }
    }
    return false;
}

void AddBirthdayDeclaration(BMessage* info) {
    info->AddString("attr:public_name", "Birthday");
    info->AddString("attr:name", kBirthdayAttr);
    info->AddInt32("attr:type", int32(B_STRING_TYPE));
    info->AddBool("attr:viewable", true);
    info->AddBool("attr:editable", true);
    info->AddInt32("attr:width", kBirthdayColumnWidth);
    info->AddInt32("attr:alignment", B_ALIGN_LEFT);
    info->AddBool("attr:extra", false);
}

// Writing a declaration over attribute information that could not be read
// would throw away every other declaration of the type, so only a type that
// has none yet gets a new one.
void DeclareBirthday(BMimeType* type) {
    BMessage info;
    status_t read = type->GetAttrInfo(&info);
    if (read != B_OK && read != B_ENTRY_NOT_FOUND) {
        printf("not readable (%s)", status_text(read));
        return;
    }
    if (DeclaresBirthday(info)) {
        printf("installed !");
        return;
    }
    printf("missing, add Birthday-Attribute:\n");
    AddBirthdayDeclaration(&info);
    status_t written = type->SetAttrInfo(&info);
    if (written == B_OK) {
        printf("Birthday-Attribute added, you can edit it in Tracker");
    } else {
        printf("Birthday-Attribute NOT added: %s", status_text(written));
    }
}

}  // namespace

void CheckPersonMimeTyp() {
    BMimeType type;
    type.SetTo(kPersonType);
    printf("     PERSON is ");
    printf(type.IsInstalled() ? "Installed " : "not Installed ");
    printf("\n");
    printf("     PERSON-BIRTHDAY-ATTR is ");
    DeclareBirthday(&type);
    printf("\n");
}
