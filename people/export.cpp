/*
 * Reads the people folder's attributes into memory, turns each person into a vCard and writes all
 * cards in one go. Exporter::Run sets the order: ReadFolder fills entries_, Cards builds the text
 * from them, and Write puts it out. Each card is also read back with the import's own reader, to
 * tell the user what would be lost. Trouble with one person is reported and remembered in code_
 * while the export goes on; a folder or target that fails ends the run with kUsage.
 */
#include "people/export.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/check.h"
#include "people/import.h"
#include "people/person_file.h"
#include "people/text.h"
#include "people/vcard.h"
#include "persontype/person.h"
#include "scan/birthday_date.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"

namespace quendal {

namespace {

// RFC 6350: lines of at most 75 octets, line breaks CRLF.
constexpr size_t kLineOctets = 75;
constexpr char kLineEnd[] = "\r\n";

// The file name is kept beside the person because it gives the order of the cards and names the
// person in reports.
struct Entry {
    std::string fileName;
    Person person;
};

// The vCard text escapes of a value: backslash, comma, semicolon, newline.
std::string Escaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        // "Berger, Anna" becomes "Berger\, Anna". The backslash is escaped too, or one already in
        // the value would be read back as the start of an escape.
        if (c == '\\' || c == ',' || c == ';') {
            escaped += '\\';
        }
        // A raw newline would end the property in the middle of its value, so it is written as a
        // backslash and an n.
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return escaped;
}

// `line` folded into lines of kLineOctets, each continuation after a blank;
// a UTF-8 character is never split.
std::string Folded(std::string_view line) {
    std::string folded;
    size_t room = kLineOctets;
    while (line.size() > room) {
        size_t cut = room;
        // line[cut] is the first byte of the next piece, and exists because the line is longer
        // than room. While it is a UTF-8 continuation byte the cut moves back; stopping at 1 keeps
        // the loop advancing even on bytes that are no valid UTF-8.
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        folded.append(line.substr(0, cut)).append(kLineEnd).append(" ");
        line.remove_prefix(cut);
        // The leading blank counts towards the 75 octets, so later pieces hold 74: a line of 160
        // ASCII bytes is split into 75, 74 and 11.
        room = kLineOctets - 1;
    }
    return folded.append(line).append(kLineEnd);
}

std::string Undashed(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

// BDAY in the date forms of vCard 4.0 ("19700517", "--0517" without a
// year), or as text when the page does not read it as a date.
std::string BirthdayProperty(const std::string& stored) {
    if (IsYearlessBirthdayText(stored.c_str())) {
        // sizeof counts the prefix's closing NUL, hence the minus one; this holds only while the
        // prefix is an array, not a pointer. A stored 0000-05-17 gives BDAY:--0517.
        return "BDAY:--" + Undashed(stored.substr(sizeof kYearlessPrefix - 1));
    }
    const auto date = ReadIsoDate(stored, Dashes::kRequired);
    // A text that reads as a date but is not storable as a birthday falls through to the text form
    // below, so its value is still exported.
    if (date && IsStorableBirthday(*date)) {
        return "BDAY:" + Undashed(stored);
    }
    return "BDAY;VALUE=text:" + Escaped(stored);
}

// FN is written without a test because ReadEntry lets only people with a name through; the other
// properties are left out when nothing is stored.
std::string CardOf(const Person& person) {
    std::string card = std::string("BEGIN:VCARD") + kLineEnd + "VERSION:4.0" + kLineEnd;
    card += Folded("FN:" + Escaped(person.name));
    if (person.birthday) {
        card += Folded(BirthdayProperty(*person.birthday));
    }
    if (!person.email.empty()) {
        card += Folded("EMAIL:" + Escaped(person.email));
    }
    if (!person.uid.empty()) {
        card += Folded("UID:" + Escaped(person.uid));
    }
    return card + "END:VCARD" + kLineEnd;
}

// How an import of `card` would differ from `person`; empty when it gives
// the person back whole.
std::string NotGivenBack(const Person& person, const std::string& card) {
    const CardList list = ReadVCards(card);
    // One report is enough to fail the card, and only the first reason is passed on. This comes
    // before the count, as a reason says more than a missing person.
    if (!list.reports.empty()) {
        return "would report: " + list.reports.front().reason;
    }
    if (list.cards.size() != 1) {
        return "would not give back the person";
    }
    const Card& read = list.cards.front();
    std::vector<std::string> lost;
    if (read.name != person.name) {
        lost.push_back("the name");
    }
    // No birthday and an empty one count as the same here, since the card read back has just a
    // plain text to compare.
    if (read.birthday != person.birthday.value_or("")) {
        lost.push_back("the birthday");
    }
    if (read.email != person.email) {
        lost.push_back("the e-mail");
    }
    if (read.uid != person.uid) {
        lost.push_back("the UID");
    }
    std::string joined;
    for (const std::string& part : lost) {
        // The first part brings the opening words and later ones a comma: "would not give back the
        // name, the UID". With nothing lost the result stays empty, which Cards takes as success.
        joined += (joined.empty() ? "would not give back " : ", ") + part;
    }
    return joined;
}

// Serves a single run: entries_ and code_ only gather and are never reset, so a second Run on the
// same object would export people twice.
class Exporter {
public:
    Exporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    int Run(const std::string& target);

private:
    bool ReadFolder();
    void ReadEntry(const BEntry& entry);
    // The attribute's text; nothing when absent, and when unreadable, reported.
    std::optional<std::string> Read(BNode* node, const char* name, const BEntry& entry);
    std::string Cards();
    bool Write(const std::string& target, const std::string& cards);
    // Keeps the highest code so far, so a later, milder result cannot hide an earlier one.
    void Raise(int code) { code_ = std::max(code_, code); }

    std::ostream& out_;
    std::ostream& err_;
    BPath folder_;
    std::vector<Entry> entries_;
    int code_ = kSuccess;
};

int Exporter::Run(const std::string& target) {
    if (!ReadFolder()) {
        return kUsage;
    }
    // Cards is evaluated before Write returns, so whatever it raised is already in code_ when that
    // is read here.
    return Write(target, Cards()) ? code_ : kUsage;
}

// Under the folder's lock, so that a sync at work is not read half done.
bool Exporter::ReadFolder() {
    BDirectory folder;
    if (!OpenPeopleFolderToRead(&folder_, &folder, err_)) {
        return false;
    }
    // Held only while the folder is read. The entries are copies, so building and writing the
    // cards need no lock.
    const quendal::platform::FolderLock lock(folder_.Path());
    status_t status = lock.InitCheck();
    if (status == B_OK) {
        status = ForEachPersonEntry(&folder, [this](const BEntry& entry) {
            ReadEntry(entry);
            // An entry's own trouble goes into code_ and not into this status, which would make
            // the whole export fail.
            return B_OK;
        });
    }
    if (status != B_OK) {
        Say(err_) << PeopleFolderFailureText(FolderFailure::kRead, folder_, status)
                  << "; nothing exported\n";
        return false;
    }
    // Directory order is not fixed; sorting gives the same file for the same people.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.fileName < b.fileName; });
    return true;
}

void Exporter::ReadEntry(const BEntry& entry) {
    BNode node(&entry);
    Person person;
    // All four attributes are read before the name is tested, so an unreadable one is reported
    // even for an entry that is then not exported.
    const auto name = Read(&node, kNameAttr, entry);
    person.email = Read(&node, kEmailAttr, entry).value_or("");
    person.birthday = Read(&node, kBirthdayAttr, entry);
    person.uid = Read(&node, kUidAttr, entry).value_or("");
    if (name && !name->empty()) {
        person.name = *name;
        entries_.push_back({entry.Name(), std::move(person)});
    } else if (person.birthday || !person.email.empty()) {
        // Reached only with a birthday or an e-mail; an entry that has neither, nor a name, is
        // passed over without a word, even if it has a UID.
        Say(err_) << Printable(entry.Name()) << ": no name (" << kNameAttr << "), not exported\n";
        Raise(kReported);
    }
}

std::optional<std::string> Exporter::Read(BNode* node, const char* name, const BEntry& entry) {
    std::string text;
    const ssize_t read = ReadAttrText(node, name, &text);
    if (read == B_ENTRY_NOT_FOUND) {
        return std::nullopt;
    }
    if (read < 0) {
        Say(err_) << "cannot read " << name << " of " << entry.Path() << ": "
                  << status_text(status_t(read)) << "\n";
        Raise(kReported);
        return std::nullopt;
    }
    // A read that filled the buffer without reaching the text's NUL may have
    // cut it: a copy must not lose the rest unsaid.
    if (size_t(read) >= kAttrReadBytes && text.size() == size_t(read)) {
        Say(err_) << name << " of " << entry.Path() << " is longer than " << kAttrReadBytes
                  << " bytes: exported cut\n";
        Raise(kReported);
    }
    // A text that was cut is still returned, so the person is exported with what could be read.
    return text;
}

std::string Exporter::Cards() {
    std::string cards;
    for (const Entry& entry : entries_) {
        const std::string card = CardOf(entry.person);
        if (const std::string lost = NotGivenBack(entry.person, card); !lost.empty()) {
            Say(err_) << Printable(entry.fileName)
                      << ": exported as stored, but an import of its card " << lost << "\n";
            // Only raises the code: the card is added below all the same.
            Raise(kReported);
        }
        cards += card;
    }
    return cards;
}

bool Exporter::Write(const std::string& target, const std::string& cards) {
    if (target == "-") {
        // The flush brings a write error to light now, while the stream's state can still decide
        // the result.
        out_ << cards << std::flush;
        if (!out_) {
            Say(err_) << "cannot write the cards to standard output\n";
        }
        return bool(out_);
    }
    const status_t status = replace_file_contents(target.c_str(), cards.data(), cards.size());
    if (status != B_OK) {
        Say(err_) << "cannot write " << target << ": " << status_text(status) << "\n";
    }
    return status == B_OK;
}

}  // namespace

int ExportPeople(const std::string& target, std::ostream& out, std::ostream& err) {
    return Exporter(out, err).Run(target);
}

}  // namespace quendal
