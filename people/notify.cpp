#include "people/notify.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/charset.h"
#include "people/import.h"
#include "people/terminal_list.h"
#include "people/text.h"
#include "people/usage.h"
#include "platform/notifier.h"
#include "platform/storage.h"
#include "platform/user_folders.h"
#include "scan/birthday_date.h"

namespace quendal {

namespace {

constexpr char kAppName[] = "quendal";

// A name as a note can show it: valid UTF-8 (the bus takes nothing else)
// on one line.
std::string ShownName(std::string_view name) {
    std::vector<size_t> replacedAt;
    std::string shown = vcard::ValidUtf8(name, &replacedAt);
    for (char& c : shown) {
        if (IsControlByte(c)) {
            c = ' ';
        }
    }
    return shown;
}

struct DueNote {
    std::string text;
    // The person and the occasion, as the state file keeps them.
    std::string key;
};

// One line without tabs: the offset, then name, e-mail and birthday text,
// which together tell one person from another, their control bytes and
// backslashes escaped.
std::string KeyOf(const Birthday& birthday) {
    std::string key = std::to_string(birthday.offset);
    for (const std::string_view text : {birthday.name, birthday.email, birthday.date}) {
        key += '\t';
        key += Printable(text, text.size());
    }
    return key;
}

std::vector<DueNote> DueNotes(const PeopleScan& scan, int32 daysAhead) {
    std::vector<DueNote> due;
    for (int32 i = 0; i < scan.birthdays.CountItems(); ++i) {
        const Birthday birthday = scan.birthdays.At(i);
        if (birthday.offset == 0 || birthday.offset == daysAhead) {
            due.push_back({NoteText(birthday, scan.today), KeyOf(birthday)});
        }
    }
    return due;
}

// What was notified today, kept as a file whose first line is the day;
// the file of another day holds nothing for today.
class NotifiedToday {
public:
    explicit NotifiedToday(const kelv_calday& today)
        : day_(FormatIsoDate({today.year, today.month, today.day})) {}

    // Reads the file as it stands, making nothing.
    status_t Read() {
        if (path_.empty()) {
            platform::Result<std::string> state =
                platform::XdgFolder("XDG_STATE_HOME", ".local/state");
            if (!state.Ok() || state.Value().empty()) {
                return state.Ok() ? B_ENTRY_NOT_FOUND : state.Status();
            }
            path_ = state.Value() + "/" + kNotifiedStateFile;
        }
        std::string text;
        const status_t read = read_file_contents(path_.c_str(), &text);
        if (read != B_OK && read != B_ENTRY_NOT_FOUND) {
            return read;
        }
        lines_ = text.starts_with(day_ + "\n") ? text.substr(day_.size()) : "";
        return B_OK;
    }

    // After Read: takes the people folder's lock, which imports and other
    // runs of notify take too, for this object's life, and reads the file
    // again. The lock is on a folder that is there already, so that a run
    // that sends nothing makes nothing.
    status_t Lock(const char* peopleFolder) {
        lock_.emplace(peopleFolder);
        return lock_->InitCheck() != B_OK ? lock_->InitCheck() : Read();
    }

    const std::string& Path() const { return path_; }
    bool Holds(const std::string& key) const {
        return lines_.find("\n" + key + "\n") != std::string::npos;
    }
    void Add(const std::string& key) { lines_ += (lines_.empty() ? "\n" : "") + key + "\n"; }

    // Replaces the file whole, so that a failed write leaves the old one;
    // makes the state folder when missing.
    status_t Save() const {
        const std::string folder = path_.substr(0, path_.rfind('/'));
        if (const status_t made = create_directory(folder.c_str(), 0700); made != B_OK) {
            return made;
        }
        const std::string text = day_ + (lines_.empty() ? "\n" : lines_);
        return replace_file_contents(path_.c_str(), text.data(), text.size());
    }

private:
    std::string day_;
    std::string path_;
    // "\n", then one key a line; empty before the first.
    std::string lines_;
    std::optional<platform::FolderLock> lock_;
};

std::string WhyNotSent(const platform::Error& error) {
    const std::string reason = status_text(error.Status());
    if (error.Source() == platform::Call::kBusOpen) {
        const std::string unloaded = error.Code() == ELIBACC ? platform::BusLibraryFailure() : "";
        return "no session bus to reach the desktop's notifications (" +
               (unloaded.empty() ? reason : unloaded) + ")";
    }
    // The bus says so when no program has taken the service's name.
    if (error.Code() == EHOSTUNREACH || error.Code() == ENXIO) {
        return "no desktop notification service on the session bus";
    }
    return "the desktop's notification service did not take the note (" + reason + ")";
}

int CannotKeep(const NotifiedToday& sent, status_t status, std::ostream& err,
               const char* after = "") {
    Say(err) << "cannot keep what was notified today in "
             << (sent.Path().empty() ? "the state folder" : sent.Path()) << ": "
             << status_text(status) << after << "\n";
    return kReported;
}

bool AnyUnsent(const std::vector<DueNote>& due, const NotifiedToday& sent) {
    for (const DueNote& note : due) {
        if (!sent.Holds(note.key)) {
            return true;
        }
    }
    return false;
}

// Sends the notes not yet sent today; the exit code. Nothing is made or
// changed before the session bus is there.
int SendNotes(const std::vector<DueNote>& due, const PeopleScan& scan, std::ostream& out,
              std::ostream& err) {
    NotifiedToday sent(scan.today);
    if (const status_t read = sent.Read(); read != B_OK) {
        return CannotKeep(sent, read, err);
    }
    if (!AnyUnsent(due, sent)) {
        return kSuccess;
    }
    platform::SessionNotifications bus;
    if (platform::Result<void> opened = bus.Open(); !opened.Ok()) {
        Say(err) << WhyNotSent(opened.GetError()) << "\n";
        return kReported;
    }
    if (const status_t locked = sent.Lock(scan.peoplePath.Path()); locked != B_OK) {
        return CannotKeep(sent, locked, err);
    }
    int code = kSuccess;
    bool changed = false;
    for (const DueNote& note : due) {
        if (sent.Holds(note.key)) {
            continue;
        }
        if (platform::Result<uint32> shown = bus.Send({kAppName, note.text, ""}); !shown.Ok()) {
            Say(err) << WhyNotSent(shown.GetError()) << "\n";
            code = kReported;
            break;
        }
        out << note.text << "\n";
        sent.Add(note.key);
        changed = true;
    }
    if (const status_t saved = changed ? sent.Save() : B_OK; saved != B_OK) {
        return CannotKeep(sent, saved, err, "; the next run sends these notes again");
    }
    return code;
}

// The days ahead the arguments after "notify" ask for.
Parsed<int32> ParseNotify(const std::vector<std::string>& args) {
    if (args.size() == 1) {
        return kDefaultNotifyDays;
    }
    const std::optional<int> days =
        args.size() == 3 && args[1] == "--days" ? ReadDigits(args[2]) : std::nullopt;
    if (!days || *days > MostDaysAhead()) {
        return WrongArguments{"notify takes only --days N, a number of days from 0 to " +
                              std::to_string(MostDaysAhead())};
    }
    return int32(*days);
}

}  // namespace

std::string NoteText(const Birthday& birthday, const kelv_calday& today) {
    const int32 offset = birthday.offset;
    const std::string name = ShownName(birthday.name);
    const std::optional<int64> age = ShownAge(birthday);
    std::string text = age ? name + " turns " + std::to_string(*age) + " " + WhenText(offset)
                           : "Birthday of " + name + " " + WhenText(offset);
    if (offset != 0) {
        text += std::string(" (") + BirthdayDay(birthday, today).Format("%a %-d %b") + ")";
    }
    return text;
}

int RunNotify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Parsed<int32> parsed = ParseNotify(args);
    if (!parsed.Ok()) {
        return UsageError(err, parsed.GetError());
    }
    const int32 daysAhead = parsed.Value();
    PeopleScan scan;
    if (const std::optional<int> failed = ReadWindowBirthdays({daysAhead, 0}, &scan, err)) {
        return *failed;
    }
    const std::vector<DueNote> due = DueNotes(scan, daysAhead);
    return due.empty() ? kSuccess : SendNotes(due, scan, out, err);
}

}  // namespace quendal
