#include "people/outputs/notify.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "people/common/usage.h"
#include "people/outputs/day_window.h"
#include "people/outputs/occasion.h"
#include "people/vcard/charset.h"
#include "platform/notifier.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "platform/user_folders.h"
#include "scan/birthday_date.h"
#include "scan/kept_birthday.h"
#include "text/text.h"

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
    bool anniversary = false;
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

// The notes of the birthdays, then of the anniversaries (whose keys end in
// a field of their own, so that a person's two occasions of one day are
// told apart), of today and of `daysAhead`.
std::vector<DueNote> DueNotes(const PeopleScan& scan, int32 daysAhead) {
    std::vector<DueNote> due;
    for (const BirthdayList* kept : {&scan.birthdays, &scan.anniversaries}) {
        const bool anniversary = kept == &scan.anniversaries;
        for (int32 i = 0; i < kept->CountItems(); ++i) {
            const Birthday day = kept->At(i);
            if (day.offset == 0 || day.offset == daysAhead) {
                due.push_back(
                    {anniversary ? AnniversaryNoteText(day, scan.today) : NoteText(day, scan.today),
                     KeyOf(day) + (anniversary ? "\tanniversary" : ""), anniversary});
            }
        }
    }
    return due;
}

// A state file of a sound size holds a few lines a day for the days kept; a
// larger one is no state of ours.
constexpr size_t kMaxStateBytes = size_t(16) << 20;
constexpr char kMaxStateSize[] = "16 MiB";

std::string StateReadFailure(status_t status) {
    return status == B_BAD_TYPE         ? _("not a regular file")
           : status == B_LINK_LIMIT     ? _("a symbolic link, which is never followed")
           : status == B_FILE_TOO_LARGE ? Formatted(_("larger than %s"), kMaxStateSize)
                                        : status_text(status);
}

// What was notified on each day that a clock set back or forward could make
// today again: the file holds, for each such day, a line with the day and
// then one line for each note sent on it.
class NotifiedState {
public:
    explicit NotifiedState(const kelv_calday& today)
        : today_(today), day_(FormatIsoDate({today.year, today.month, today.day})) {}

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
        const status_t read =
            read_regular_file(path_.c_str(), kMaxStateBytes, &text, LinkPolicy::kRefuse);
        if (read != B_OK && read != B_ENTRY_NOT_FOUND) {
            return read;
        }
        Parse(text);
        return B_OK;
    }

    // After Read: makes the state folder and takes its lock for this
    // object's life. Only runs of notify take it, so that two of them, each
    // reading the file again under it, never send one note twice, and none
    // of them holds the people folder's lock, which every add, import and
    // sync needs, while it waits on the bus.
    status_t Lock() {
        const std::string folder = path_.substr(0, path_.rfind('/'));
        QUENDAL_TRY(create_directory(folder.c_str(), 0700));
        lock_.emplace(folder.c_str());
        return lock_->InitCheck();
    }

    const std::string& Path() const { return path_; }
    bool Holds(const std::string& key) const {
        const auto today = days_.find(day_);
        return today != days_.end() && today->second.contains(key);
    }
    void Add(const std::string& key) { days_[day_].insert(key); }

    // Replaces the file whole, so that a failed write leaves the old one.
    status_t Save() const {
        std::string text;
        for (const auto& [day, keys] : days_) {
            text += day + "\n";
            for (const std::string& key : keys) {
                text += key + "\n";
            }
        }
        return replace_file_contents(path_.c_str(), text.data(), text.size());
    }

private:
    // The days within the longest notice of today: a note sent on one of
    // them is due again when the clock shows that day again.
    bool IsDayWithinNotice(std::string_view line) const {
        const std::optional<CalendarDate> day = ReadIsoDate(line, Dashes::kRequired);
        if (!day || !IsDayOfMonth(day->year, day->month, day->day)) {
            return false;
        }
        const int64 apart =
            CalendarDaysBetween({int32(day->year), uint8(day->month), uint8(day->day), 0}, today_);
        return apart >= -MostDaysAhead() && apart <= MostDaysAhead();
    }

    // Each day line starts the notes of its day; the notes of a day not kept
    // and the lines of no day are dropped.
    void Parse(std::string_view text) {
        days_.clear();
        std::set<std::string>* keys = nullptr;
        for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            const std::string_view line = text.substr(start, end - start);
            if (line.find('\t') == std::string_view::npos) {
                keys = IsDayWithinNotice(line) ? &days_[std::string(line)] : nullptr;
            } else if (keys != nullptr) {
                keys->emplace(line);
            }
            start = end + 1;
        }
    }

    kelv_calday today_;
    std::string day_;
    std::string path_;
    std::map<std::string, std::set<std::string>> days_;
    std::optional<platform::FolderLock> lock_;
};

std::string WhyNotSent(const platform::BusFailure& failure) {
    const platform::Error& error = failure.error;
    const bool opening = error.Source() == platform::Call::kBusOpen;
    if (error.Code() == ETIMEDOUT) {
        return Formatted(opening
                             ? _("the session bus did not answer within %d s")
                             : _("the desktop's notification service did not answer within %d s"),
                         platform::kBusTimeoutSeconds);
    }
    // The bus's words, or the library's, where the errno would hide them.
    const std::string said = failure.name.empty() || failure.message.empty()
                                 ? failure.name + failure.message
                                 : failure.name + ": " + failure.message;
    const std::string reason = !said.empty() ? said : status_text(error.Status());
    if (opening) {
        return Formatted(_("no session bus to reach the desktop's notifications (%s)"),
                         reason.c_str());
    }
    // The bus says so when no program has taken the service's name.
    if (error.Code() == EHOSTUNREACH || error.Code() == ENXIO) {
        return _("no desktop notification service on the session bus");
    }
    return Formatted(_("the desktop's notification service did not take the note (%s)"),
                     reason.c_str());
}

std::string StatePlace(const NotifiedState& sent) {
    return sent.Path().empty() ? _("the state folder") : sent.Path();
}

ExitCode CannotRead(const NotifiedState& sent, status_t status, std::ostream& err) {
    Say(err) << Formatted(_("cannot read what was notified from %s: %s; no note was sent"),
                          StatePlace(sent).c_str(), StateReadFailure(status).c_str())
             << "\n";
    return kReported;
}

ExitCode CannotKeep(const NotifiedState& sent, status_t status, std::ostream& err,
                    const char* after = "") {
    Say(err) << Formatted(_("cannot keep what was notified today in %s: %s"),
                          StatePlace(sent).c_str(), status_text(status))
             << after << "\n";
    return kReported;
}

std::vector<const DueNote*> Unsent(const std::vector<DueNote>& due, const NotifiedState& sent) {
    std::vector<const DueNote*> unsent;
    for (const DueNote& note : due) {
        if (!sent.Holds(note.key)) {
            unsent.push_back(&note);
        }
    }
    return unsent;
}

// One note for each person, up to this many; more would crowd the screen
// and overrun a service that shows few at once (notification-daemon
// refuses its 21st), so that more are named all in one note.
constexpr size_t kMostSeparateNotes = 5;

// What goes out: the notes one by one, or the one note that names them all,
// each with the notes it stands for.
std::vector<std::pair<std::string, std::vector<const DueNote*>>> Outgoing(
    const std::vector<const DueNote*>& unsent) {
    std::vector<std::pair<std::string, std::vector<const DueNote*>>> outgoing;
    if (unsent.size() <= kMostSeparateNotes) {
        for (const DueNote* note : unsent) {
            outgoing.push_back({note->text, {note}});
        }
        return outgoing;
    }
    const bool anniversaries = std::any_of(unsent.begin(), unsent.end(),
                                           [](const DueNote* note) { return note->anniversary; });
    const auto count = static_cast<unsigned long>(unsent.size());
    std::string text = anniversaries
                           ? Formatted(ngettext("%lu birthday and anniversary: ",
                                                "%lu birthdays and anniversaries: ", count),
                                       count)
                           : Formatted(ngettext("%lu birthday: ", "%lu birthdays: ", count), count);
    for (const DueNote* note : unsent) {
        // TRANSLATORS: between the notes that one note names all of.
        text += note->text + (note == unsent.back() ? "" : _("; "));
    }
    outgoing.push_back({text, unsent});
    return outgoing;
}

// Sends the notes not yet sent today; the exit code. Nothing is made or
// changed before the session bus is there.
ExitCode SendNotes(const std::vector<DueNote>& due, const PeopleScan& scan, std::ostream& out,
                   std::ostream& err) {
    NotifiedState sent(scan.today);
    if (const status_t read = sent.Read(); read != B_OK) {
        return CannotRead(sent, read, err);
    }
    if (Unsent(due, sent).empty()) {
        return kSuccess;
    }
    platform::SessionNotifications bus;
    if (platform::Result<void, platform::BusFailure> opened = bus.Open(); !opened.Ok()) {
        Say(err) << WhyNotSent(opened.GetError()) << "\n";
        return kReported;
    }
    if (const status_t locked = sent.Lock(); locked != B_OK) {
        return CannotKeep(sent, locked, err);
    }
    if (const status_t read = sent.Read(); read != B_OK) {
        return CannotRead(sent, read, err);
    }
    ExitCode code = kSuccess;
    bool changed = false;
    for (const auto& [text, notes] : Outgoing(Unsent(due, sent))) {
        if (const auto shown = bus.Send({kAppName, text, ""}); !shown.Ok()) {
            Say(err) << WhyNotSent(shown.GetError()) << "\n";
            code = kReported;
            break;
        }
        out << text << "\n";
        for (const DueNote* note : notes) {
            sent.Add(note->key);
        }
        changed = true;
    }
    if (const status_t saved = changed ? sent.Save() : B_OK; saved != B_OK) {
        return CannotKeep(sent, saved, err, _("; the next run sends these notes again"));
    }
    return code;
}

// The days ahead the arguments after "notify" ask for.
Parsed<int32> ParseNotify(const std::vector<std::string>& args) {
    std::optional<int32> days;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--days") {
            return WrongArguments{
                Formatted(_("unexpected argument '%s' to notify"), Printable(args[i]).c_str())};
        }
        QUENDAL_TRY(ReadDayCount(args, &i, MostDaysAhead(), &days));
    }
    return days.value_or(kDefaultNotifyDays);
}

}  // namespace

namespace {

// " (Mon 21 Dec)" for a day ahead, nothing for today.
std::string AheadText(const Birthday& birthday, const kelv_calday& today) {
    return birthday.offset == 0
               ? std::string()
               // TRANSLATORS: the day of a note's birthday or anniversary, in
               // strftime's form: weekday, day of the month, month ("Wed 7 Jan").
               : std::string(" (") + BirthdayDay(birthday, today).Format(_("%a %-d %b")) + ")";
}

}  // namespace

std::string NoteText(const Birthday& birthday, const kelv_calday& today) {
    const int32 offset = birthday.offset;
    const std::string name = ShownName(birthday.name);
    const std::optional<int64> age = ShownAge(birthday);
    // A birth year after today's, stored by hand, gives an age below zero,
    // said as the page shows it.
    const long years = long(age.value_or(0));
    const auto count = static_cast<unsigned long>(std::labs(years));
    const std::string text =
        !age ? Formatted(_("Birthday of %s %s"), name.c_str(), WhenText(offset).c_str())
        : *age == 0 && offset == 0 ? Formatted(_("%s was born today"), name.c_str())
        : offset == 0 ? Formatted(ngettext("%s turns %ld today", "%s turns %ld today", count),
                                  name.c_str(), years)
                      : Formatted(ngettext("%s turns %ld %s", "%s turns %ld %s", count),
                                  name.c_str(), years, WhenText(offset).c_str());
    return text + AheadText(birthday, today);
}

std::string AnniversaryNoteText(const Birthday& anniversary, const kelv_calday& today) {
    return AnniversaryTitle(ShownName(anniversary.name), ShownAge(anniversary)) + " " +
           WhenText(anniversary.offset) + AheadText(anniversary, today);
}

ExitCode RunNotify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Parsed<int32> parsed = ParseNotify(args);
    if (!parsed.Ok()) {
        return UsageError(err, parsed.GetError());
    }
    const int32 daysAhead = parsed.Value();
    PeopleScan scan;
    if (const ExitCode read = ReadWindowBirthdays({daysAhead, 0}, &scan, err); read != kSuccess) {
        return read;
    }
    const std::vector<DueNote> due = DueNotes(scan, daysAhead);
    return due.empty() ? kSuccess : SendNotes(due, scan, out, err);
}

}  // namespace quendal
