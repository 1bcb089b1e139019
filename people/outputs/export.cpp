/*
 * Reads the values of each person in the people folder and writes them out as one text of vCard
 * 4.0 cards. An Exporter serves one run: it fills entries_ under the folder's lock, sorts them and
 * works out uids_ in the same order, so that one index fits both. Each entry then becomes a
 * WrittenCard, which is compared with what was stored and parsed again with ReadVCards, and the
 * differences are said on the error stream. Such reports only raise the exit code, while a folder
 * that cannot be read ends the run before the target is touched.
 */
#include "people/outputs/export.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "people/outputs/output_target.h"
#include "people/outputs/person_uid.h"
#include "people/vcard/card_edit.h"
#include "people/vcard/content_line.h"
#include "people/vcard/vcard.h"
#include "persontype/person.h"
#include "scan/people_folder.h"
#include "scan/scan.h"
#include "text/text.h"

namespace quendal {

namespace {

// A person's values as the export reads and writes them.
struct Values {
    std::string name;
    std::string email;
    // Absent and empty differ here: a stored empty birthday is written as an empty text value, an
    // absent one gets no line at all.
    std::optional<std::string> birthday;
    std::string uid;
    std::optional<std::string> anniversary;
};

struct Entry {
    std::string fileName;
    Values person;
};

// What the export reads of each person, in this order.
const PersonReading kExportReading{
    {kNameAttr, kEmailAttr, kBirthdayAttr, kUidAttr, kAnniversaryAttr}};
// These index both record.values and kExportReading.attrs, so they must keep the order of the list
// above.
constexpr size_t kName = 0;
constexpr size_t kEmail = 1;
constexpr size_t kBirthday = 2;
constexpr size_t kUid = 3;
constexpr size_t kAnniversary = 4;

// BDAY or ANNIVERSARY (`name`) in the date forms of vCard 4.0 ("19700517",
// "--0517" without a year), or as text when the page does not read it as a
// date.
std::string DateProperty(const std::string& name, const std::string& stored) {
    // "1970-05-17" gives "BDAY:19700517"; "1970-02-29" is no real day and falls through to
    // "BDAY;VALUE=text:1970-02-29".
    if (const std::optional<std::string> value = BirthdayValue(stored, false)) {
        return name + ":" + *value;
    }
    return name + ";VALUE=text:" + EscapedText(stored, TextFormat::kVCard);
}

// A card and the values its lines hold, which an import of it must give back.
struct WrittenCard {
    std::string text;
    Values values;
};

// The UID comes separately because the one written may differ from person.uid. The text is built
// from the stored values, while card.values takes their writable form, the one a reader of the
// card should find.
WrittenCard CardOf(const Values& person, const std::string& uid) {
    WrittenCard card;
    card.values.name = WritableText(person.name);
    card.values.email = WritableText(person.email);
    card.values.uid = uid;
    card.text = FoldedLine("BEGIN:VCARD") + FoldedLine("VERSION:4.0");
    card.text += FoldedLine("FN:" + EscapedText(person.name, TextFormat::kVCard));
    if (person.birthday) {
        card.values.birthday = WritableText(*person.birthday);
        card.text += FoldedLine(DateProperty("BDAY", *person.birthday));
    }
    if (person.anniversary) {
        card.values.anniversary = WritableText(*person.anniversary);
        card.text += FoldedLine(DateProperty("ANNIVERSARY", *person.anniversary));
    }
    // Tests the writable form, not the stored one: an address of which nothing writable is left
    // gets no line, and ChangedTexts still names it.
    if (!card.values.email.empty()) {
        card.text += FoldedLine("EMAIL:" + EscapedText(person.email, TextFormat::kVCard));
    }
    card.text += FoldedLine(UidProperty(uid));
    card.text += FoldedLine("END:VCARD");
    return card;
}

// The values `written` holds otherwise than `stored`, as "the name, the
// e-mail"; empty when none.
std::string ChangedTexts(const Values& stored, const Values& written) {
    // The UID is left out here, since ReportChanges tells its changes apart in words of their own.
    std::string changed;
    const auto add = [&changed](const char* value) {
        changed += (changed.empty() ? "" : _(", ")) + std::string(value);
    };
    if (written.name != stored.name) {
        add(_("the name"));
    }
    if (written.birthday != stored.birthday) {
        add(_("the birthday"));
    }
    if (written.email != stored.email) {
        add(_("the e-mail"));
    }
    if (written.anniversary != stored.anniversary) {
        add(_("the anniversary"));
    }
    return changed;
}

// How an import of `card` would differ from the values it holds; empty when
// it gives them back whole.
std::string NotGivenBack(const WrittenCard& card) {
    const CardList list = ReadVCards(card.text);
    // A report ends the check at once with the first reason, as a value the reader refused would
    // otherwise be named a second time as lost.
    if (!list.reports.empty()) {
        return Formatted(_("would report: %s"), list.reports.front().reason.c_str());
    }
    // Must come before front() below, which needs a card to be there.
    if (list.cards.size() != 1) {
        return _("would not give back the person");
    }
    const Card& read = list.cards.front();
    const Values& person = card.values;
    std::vector<std::string> lost;
    if (read.name != person.name) {
        lost.push_back(_("the name"));
    }
    // An absent birthday is compared as empty text, so absent and empty count as the same here.
    if (read.birthday != person.birthday.value_or("")) {
        lost.push_back(_("the birthday"));
    }
    if (read.email != person.email) {
        lost.push_back(_("the e-mail"));
    }
    if (read.uid != person.uid) {
        lost.push_back(_("the UID"));
    }
    if (read.anniversary != person.anniversary.value_or("")) {
        lost.push_back(_("the anniversary"));
    }
    std::string joined;
    for (const std::string& part : lost) {
        // Only the first part gets the opening words: a lost e-mail and UID join to "would not
        // give back the e-mail, the UID".
        joined += (joined.empty() ? _("would not give back ") : _(", ")) + part;
    }
    return joined;
}

class Exporter {
public:
    Exporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    ExitCode Run(const std::string& target);

private:
    ExitCode ReadFolder();
    void ReadEntry(const PersonRecord& record);
    // The value's text; nothing when absent, and when unreadable, reported.
    std::optional<std::string> Read(const PersonRecord& record, size_t at);
    std::string Cards();
    // Names on `err_` what the card of entry `at` holds otherwise than stored.
    void ReportChanges(size_t at, const WrittenCard& card);
    // Keeps the gravest code so far, which relies on the order of the ExitCode values; a lesser
    // one raised later cannot lower it.
    void Raise(ExitCode code) { code_ = std::max(code_, code); }

    std::ostream& out_;
    std::ostream& err_;
    BPath folder_;
    std::vector<Entry> entries_;
    std::vector<std::string> uids_;  // the UID each entry is written with
    ExitCode code_ = kSuccess;
};

ExitCode Exporter::Run(const std::string& target) {
    if (const ExitCode read = ReadFolder(); read != kSuccess) {
        return read;
    }
    // Cards() makes its reports and may raise code_ while this argument is built, so code_ is
    // looked at only after the write.
    const ExitCode written = WriteToTarget(target, Cards(),
                                           // TRANSLATORS: the object of "cannot write %s ...".
                                           _("the cards"), out_, err_);
    return written == kSuccess ? code_ : written;
}

// Under the folder's lock, so that a sync at work is not read half done.
ExitCode Exporter::ReadFolder() {
    BDirectory folder;
    if (const status_t status = OpenPeopleFolder(&folder_, &folder); status != B_OK) {
        Say(err_) << UnopenedFolderText(folder_, status) << "\n";
        return kUsage;
    }
    // Held until this method returns, so the cards are built and written after the folder is free
    // again.
    const quendal::platform::FolderLock lock(folder_.Path());
    status_t status = lock.InitCheck();
    if (status == B_OK) {
        status = ReadEveryPerson(&folder, kExportReading, [this](const PersonRecord& record) {
                     ReadEntry(record);
                 }).status;
    }
    // A failed lock and a failed read end here alike. Entries gathered before the failure stay in
    // entries_, but Run returns without writing them.
    if (status != B_OK) {
        Say(err_) << PeopleFolderFailureText(FolderFailure::kRead, folder_, status)
                  << _("; nothing exported") << "\n";
        return kUsage;
    }
    // Sorting comes before the UIDs are given out, so that of two files with one UID the first by
    // name keeps it: "Bo" comes before "Bo (2)".
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.fileName < b.fileName; });
    std::vector<UidOwner> owners;
    for (const Entry& entry : entries_) {
        owners.push_back({entry.fileName, entry.person.uid});
    }
    uids_ = WrittenUids(owners);
    return kSuccess;
}

void Exporter::ReadEntry(const PersonRecord& record) {
    Values person;
    // All values are read before the name is looked at, so that each unreadable one is reported
    // even when the entry is then left out.
    const auto name = Read(record, kName);
    person.email = Read(record, kEmail).value_or("");
    person.birthday = Read(record, kBirthday);
    person.uid = Read(record, kUid).value_or("");
    person.anniversary = Read(record, kAnniversary);
    if (name && !name->empty()) {
        person.name = *name;
        entries_.push_back({std::string(record.fileName), std::move(person)});
    } else if (person.birthday || person.anniversary || !person.email.empty()) {
        Say(err_) << Formatted(_("%s: no name (%s), not exported"),
                               Printable(record.fileName).c_str(), kNameAttr)
                  << "\n";
        Raise(kReported);
    }
}

std::optional<std::string> Exporter::Read(const PersonRecord& record, size_t at) {
    const PersonValue& value = record.values[at];
    // A missing attribute is ordinary and stays silent. Any other failure costs only this value:
    // the run goes on and ends with kReported at the least.
    if (value.status != B_OK && value.status != B_ENTRY_NOT_FOUND) {
        Say(err_) << Formatted(_("cannot read %s of %s: %s"), kExportReading.attrs[at],
                               Printable(record.path, 200).c_str(), status_text(value.status))
                  << "\n";
        Raise(kReported);
        return std::nullopt;
    }
    return value.status == B_OK ? std::optional(value.text) : std::nullopt;
}

std::string Exporter::Cards() {
    std::string cards;
    for (size_t at = 0; at < entries_.size(); ++at) {
        const WrittenCard card = CardOf(entries_[at].person, uids_[at]);
        ReportChanges(at, card);
        // Compared with the values the card holds, not the stored ones, so a change named by
        // ReportChanges is not named again as lost.
        if (const std::string lost = NotGivenBack(card); !lost.empty()) {
            Say(err_) << Formatted(_("%s: exported as stored, but an import of its card %s"),
                                   Printable(entries_[at].fileName).c_str(), lost.c_str())
                      << "\n";
            Raise(kReported);
        }
        cards += card.text;
    }
    return cards;
}

void Exporter::ReportChanges(size_t at, const WrittenCard& card) {
    const Entry& entry = entries_[at];
    const std::string file = Printable(entry.fileName);
    if (const std::string changed = ChangedTexts(entry.person, card.values); !changed.empty()) {
        Say(err_) << Formatted(_("%s: %s exported changed: a vCard holds no control bytes but the "
                                 "tab (a line break is written as \\n) and no bytes that are not "
                                 "UTF-8 (written as U+FFFD)"),
                               file.c_str(), changed.c_str())
                  << "\n";
        Raise(kReported);
    }
    const std::string& stored = entry.person.uid;
    // A UID made for a person who stored none, or only blanks, needs no report, nor does one
    // written just as stored.
    if (TrimBlanks(stored).empty() || card.values.uid == stored) {
        return;
    }
    // This is the stored UID with only its bytes made writable: "x\x01" becomes "x%01". If the
    // card has it, the bytes are the whole change; if not, another entry has taken it.
    const std::string own = WritableUid(stored);
    if (card.values.uid == own) {
        Say(err_) << Formatted(_("%s: the UID exported changed: its control bytes and bytes "
                                 "that are not UTF-8 written as %%XX"),
                               file.c_str())
                  << "\n";
    } else {
        // The place in uids_ is also the place in entries_: when Bo and Bo (2) both store "urn:1",
        // it is found at Bo, whose file is then named.
        const size_t first = size_t(std::find(uids_.begin(), uids_.end(), own) - uids_.begin());
        Say(err_) << Formatted(_("%s: the UID is also %s's, which comes first: exported with the "
                                 "UID %s"),
                               file.c_str(), Printable(entries_[first].fileName).c_str(),
                               card.values.uid.c_str())
                  << "\n";
    }
    Raise(kReported);
}

}  // namespace

ExitCode ExportPeople(const std::string& target, std::ostream& out, std::ostream& err) {
    // A new Exporter for each call, since entries_ and code_ gather over a run and are not
    // cleared.
    return Exporter(out, err).Run(target);
}

}  // namespace quendal
