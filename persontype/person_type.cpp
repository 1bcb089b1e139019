#include "persontype/person_type.h"

#include <cstdio>

#include "persontype/person.h"
#include "platform/bstring.h"
#include "platform/message.h"
#include "platform/storage.h"

namespace {

using quendal::kAnniversaryAttr;
using quendal::kBirthdayAttr;
using quendal::kPersonType;

constexpr int32 kDateColumnWidth = 120;

// Only the names count: a declaration of the attribute with another type or
// width is the user's own and stays as it is.
bool Declares(const BMessage& info, const char* attr) {
    for (int32 i = 0; info.HasString("attr:name", i); ++i) {
        BString name;
        info.FindString("attr:name", i, &name);
        if (name.Compare(attr) == 0) {
            return true;
        }
    }
    return false;
}

// A date the file manager shows and edits as a text column.
void AddDateDeclaration(BMessage* info, const char* publicName, const char* attr) {
    info->AddString("attr:public_name", publicName);
    info->AddString("attr:name", attr);
    info->AddInt32("attr:type", int32(B_STRING_TYPE));
    info->AddBool("attr:viewable", true);
    info->AddBool("attr:editable", true);
    info->AddInt32("attr:width", kDateColumnWidth);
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
    if (Declares(info, kBirthdayAttr)) {
        printf("installed !");
        return;
    }
    printf("missing, add Birthday-Attribute:\n");
    AddDateDeclaration(&info, "Birthday", kBirthdayAttr);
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

status_t DeclareAnniversary() {
    BMimeType type;
    type.SetTo(kPersonType);
    BMessage info;
    const status_t read = type.GetAttrInfo(&info);
    if (read != B_OK && read != B_ENTRY_NOT_FOUND) {
        return read;
    }
    if (Declares(info, kAnniversaryAttr)) {
        return B_OK;
    }
    AddDateDeclaration(&info, "Anniversary", kAnniversaryAttr);
    return type.SetAttrInfo(&info);
}
