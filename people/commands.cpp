/*
 * Runs the subcommands of the people program: it turns the words of a command line into typed
 * requests and hands them to the code that does the work. RunPeople looks the first word up in
 * kCommands and calls that row's handler with the whole argument list, so a handler finds its own
 * name in args[0] and its arguments from index 1. Handlers with several options leave the reading
 * to a Parse function, which gives either a request or a WrongArguments text that becomes a usage
 * error. Arguments are checked before the work starts, so a mistyped command changes no file.
 * Results go to `out` and complaints to `err`, both supplied by the caller.
 */
#include "people/commands.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "people/common/usage.h"
#include "people/outputs/calendar_feed.h"
#include "people/outputs/check.h"
#include "people/outputs/export.h"
#include "people/outputs/notify.h"
#include "people/outputs/show.h"
#include "people/outputs/terminal_list.h"
#include "people/store/import.h"
#include "people/store/person_file.h"
#include "platform/system.h"
#include "scan/birthday_date.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"
#include "text/text.h"

namespace quendal {

namespace {

// The values given to add, as typed until StoreGivenDate rewrites the two checked dates. An unset
// value means the option was absent, which differs from an empty one: --email with an empty text
// still counts as given.
struct AddOptions {
    std::optional<std::string> name;
    std::optional<std::string> birthday;
    std::optional<std::string> rawBirthday;
    std::optional<std::string> email;
    std::optional<std::string> anniversary;
};

// Gives the slot inside `options` that the option `arg` fills, or null when `arg` is none of them.
// The pointer is good only as long as `options` lives.
std::optional<std::string>* OptionValue(const std::string& arg, AddOptions* options) {
    if (arg == "--birthday") {
        return &options->birthday;
    }
    if (arg == "--raw-birthday") {
        return &options->rawBirthday;
    }
    if (arg == "--email") {
        return &options->email;
    }
    if (arg == "--anniversary") {
        return &options->anniversary;
    }
    return nullptr;
}

// The options of the arguments after "add".
Parsed<AddOptions> ParseAdd(const std::vector<std::string>& args) {
    AddOptions options;
    // Index 0 holds the command word itself.
    for (size_t i = 1; i < args.size(); ++i) {
        // An option's value is taken by advancing i within the same pass, so it is never tested as
        // an option itself. That lets a yearless date through: in "add Ann --birthday --05-17", i
        // = 2 finds the option, takes index 3 as its value, and the loop ends at 4.
        std::optional<std::string>* value = OptionValue(args[i], &options);
        // Tested before the name is filled, so a mistyped option is reported and does not become
        // the person's name.
        if (value == nullptr && args[i].starts_with("--")) {
            return WrongArguments{Formatted(_("unknown option %s"), args[i].c_str())};
        }
        if (value == nullptr && options.name) {
            return WrongArguments{
                Formatted(_("unexpected argument '%s' after the name"), args[i].c_str())};
        }
        if (value == nullptr) {
            options.name = args[i];
        } else if (i + 1 == args.size()) {
            // Guards the args[++i] below, which would otherwise read past the end when an option
            // is the last word.
            return WrongArguments{Formatted(_("%s needs a value"), args[i].c_str())};
        } else if (*value) {
            return WrongArguments{Formatted(_("%s given twice"), args[i].c_str())};
        } else {
            *value = args[++i];
        }
    }
    // Trimming serves only this test; the name is kept with its blanks as typed.
    if (!options.name || TrimBlanks(*options.name).empty()) {
        return WrongArguments{_("add needs the person's NAME")};
    }
    // Both would fill the one birthday of the Person, so at most one may be set when RunAdd
    // chooses between them.
    if (options.birthday && options.rawBirthday) {
        return WrongArguments{_("--birthday and --raw-birthday exclude each other")};
    }
    return options;
}

// The text to store for the birthday given to add, in the stored form: a
// real date, not after today, of a year the page can read as it stands, or a
// day without its year ("--MM-DD" or its stored form).
std::optional<std::string> StoredBirthdayOf(const std::string& given) {
    // A text already in the yearless stored form passes unchanged, before the date reader sees it.
    if (IsYearlessBirthdayText(given.c_str())) {
        return given;
    }
    // Seven characters is the length of "--MM-DD". For "--05-17" the part "05-17" is put behind
    // the yearless prefix, and the finished text must pass the same test as one given in stored
    // form.
    if (given.starts_with("--") && given.size() == 7) {
        const std::string stored = kYearlessPrefix + given.substr(2);
        return IsYearlessBirthdayText(stored.c_str()) ? std::optional(stored) : std::nullopt;
    }
    // The order matters: `date` may be read only once it is known to be set. Today itself is
    // accepted, as only a later day is refused. Formatting the parsed date anew gives one stored
    // form, whichever of the accepted spellings was typed.
    const auto date = ReadTypedDate(given);
    return date && IsStorableBirthday(*date) && !IsAfter(*date, LocalToday())
               ? std::optional(FormatIsoDate(*date))
               : std::nullopt;
}

// Puts a date given to add in its stored form; false, said on `err`, when
// it is none.
bool StoreGivenDate(std::optional<std::string>* date, std::ostream& err) {
    // An option that was not given is no error and stays unset.
    if (!*date) {
        return true;
    }
    const auto stored = StoredBirthdayOf(**date);
    if (!stored) {
        Say(err) << Formatted(_("bad date '%s': give a real date as YYYY-MM-DD (or YYYY/MM/DD, "
                                "DD.MM.YYYY), in the year %d or later and not after today, or a "
                                "day without its year as --MM-DD"),
                              Printable(**date).c_str(), int(kFirstBirthYear))
                 << "\n";
        return false;
    }
    *date = stored;
    return true;
}

// Makes one Person file. Dates are checked first, then the folder is found and locked, and only
// then is the file made.
ExitCode RunAdd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Parsed<AddOptions> parsed = ParseAdd(args);
    if (!parsed.Ok()) {
        return UsageError(err, parsed.GetError());
    }
    AddOptions& options = parsed.Value();
    // Only these two are checked and rewritten; the text of --raw-birthday is stored just as
    // given. The first bad date ends the run, so one message appears even when both are wrong.
    if (!StoreGivenDate(&options.birthday, err) || !StoreGivenDate(&options.anniversary, err)) {
        return kUsage;
    }
    PeopleFolder folder;
    if (const ExitCode code = FindPeopleFolderToWrite(&folder, err); code != kSuccess) {
        return code;
    }
    // ParseAdd has made sure that at most one of the two birthday options is set. A missing e-mail
    // becomes the empty text, while a missing birthday or anniversary stays unset.
    const Person person{*options.name, options.email.value_or(""),
                        options.birthday ? options.birthday : options.rawBirthday, "",
                        options.anniversary};
    // This is a warning only: the person is still made with the address as given.
    WarnOfOddEmail(kPeopleProgram, person.email, err);
    // Held as import and sync hold it, so that a sync never takes the new
    // file for one it listed before.
    const quendal::platform::FolderLock lock(folder.Path());
    // The lock object lives to the end of the function, so it covers both the making of the file
    // and the declaring of the anniversary. Without the lock nothing is written.
    if (lock.InitCheck() != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kLock, folder.Path(), lock.InitCheck())
                 << "\n";
        return kUsage;
    }
    std::string path;
    if (const status_t status = folder.Make(person, &path); status != B_OK) {
        Say(err) << Formatted(_("cannot make a Person file in %s: %s"), folder.Path(),
                              PersonWriteFailureText(folder.Path(), status).c_str())
                 << "\n";
        return kReported;
    }
    // Printed as soon as the file exists, so the path is on `out` even if the step after it fails
    // and sets another exit code.
    out << path << "\n";
    return DeclareWrittenAnniversary(folder, err);
}

// The sources and options after "import" or "sync".
Parsed<ImportRequest> ParseImport(const std::vector<std::string>& args) {
    // Serves both commands, told apart by args[0]. The options that only sync knows are tested
    // together with request.sync, so "import --dry-run" falls through to the unknown option
    // message. Repeating an option changes nothing.
    ImportRequest request;
    request.sync = args[0] == "sync";
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--recursive") {
            request.recursive = true;
        } else if (args[i] == "--dry-run" && request.sync) {
            request.dryRun = true;
        } else if (args[i] == "--both" && request.sync) {
            request.both = true;
        } else if (args[i] == "--add-new" && request.sync) {
            request.addNew = true;
        } else if (args[i] == "--delete-cards" && request.sync) {
            request.deleteCards = true;
        } else if (args[i].starts_with("--")) {
            return WrongArguments{Formatted(_("unknown option %s"), args[i].c_str())};
        } else {
            request.sources.push_back(args[i]);
        }
    }
    if (request.sources.empty()) {
        return WrongArguments{
            Formatted(_("%s needs at least one vCard file or folder"), args[0].c_str())};
    }
    // New cards need one clear place to go, so "sync --both --add-new a b" is refused for its two
    // sources. Only the number of sources is checked here, not whether the one given is a folder.
    if (request.addNew && (!request.both || request.sources.size() != 1)) {
        return WrongArguments{
            _("--add-new needs --both and one folder to write the new cards into")};
    }
    // Like --add-new, this changes the cards themselves, which sync does only with --both.
    if (request.deleteCards && !request.both) {
        return WrongArguments{_("--delete-cards needs --both")};
    }
    return request;
}

// A progress line is for a person at a terminal, and only on the process's
// own standard error (a caller's stream is no screen).
bool ShowsProgress(const std::ostream& err) {
    if (&err != &std::cerr) {
        return false;
    }
    const platform::Result<bool> terminal = platform::CurrentSystem().IsStandardErrorTerminal();
    // If the system cannot tell, no progress is shown.
    return terminal.Ok() && terminal.Value();
}

ExitCode RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Parsed<ImportRequest> parsed = ParseImport(args);
    if (!parsed.Ok()) {
        return UsageError(err, parsed.GetError());
    }
    // Copied so that progress can be set: it depends on the stream and not on the arguments, so
    // ParseImport cannot know it.
    ImportRequest request = parsed.Value();
    request.progress = ShowsProgress(err);
    return ImportPeople(request, out, err);
}

// Reads the window of days for list. An option that is not given leaves the value ListWindow
// starts with.
Parsed<ListWindow> ParseList(const std::vector<std::string>& args) {
    ListWindow window;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--days" && args[i] != "--past") {
            return WrongArguments{
                Formatted(_("unexpected argument '%s' to list"), Printable(args[i]).c_str())};
        }
        // Settled before the call, because ReadDayCount gets i by address to step over the number.
        // In "list --days 30 --past 2" the loop must meet only indexes 1 and 3, as a bare number
        // would be refused above.
        const bool ahead = args[i] == "--days";
        QUENDAL_TRY(ReadDayCount(args, &i, ahead ? kMostListDays : MostDaysBack(),
                                 ahead ? &window.daysAhead : &window.daysBack));
    }
    return window;
}

ExitCode RunList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Parsed<ListWindow> parsed = ParseList(args);
    return parsed.Ok() ? ListBirthdays(parsed.Value(), out, err)
                       : UsageError(err, parsed.GetError());
}

ExitCode RunShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Leaves out the command word; RunPeople calls no handler with an empty list, so begin() + 1
    // is valid.
    const std::vector<std::string> names(args.begin() + 1, args.end());
    if (names.empty()) {
        return UsageError(err, {_("show needs a NAME, or a part of one")});
    }
    // All names are checked before any is looked up, so one bad name among several gives just the
    // error and no partial output.
    for (const std::string& name : names) {
        if (TrimBlanks(name).empty() || name.starts_with("--")) {
            return UsageError(
                err, {Formatted(_("show takes names, not '%s'"), Printable(name).c_str())});
        }
    }
    return ShowPeople(names, out, err);
}

ExitCode RunSettings(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The count must be exactly two, so a second --reset or any further word is refused.
    const bool reset = args.size() == 2 && args[1] == "--reset";
    if (args.size() > 1 && !reset) {
        return UsageError(err, {_("settings takes only --reset")});
    }
    return ShowSettings(reset, out, err);
}

ExitCode RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return args.size() == 1 ? CheckPeopleFolder(out, err)
                            : UsageError(err, {_("check takes no arguments")});
}

ExitCode RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Without FILE the target is "-", the same as when "-" is given, which means standard output.
    return args.size() <= 2 ? ExportPeople(args.size() == 2 ? args[1] : "-", out, err)
                            : UsageError(err, {_("export takes at most one FILE")});
}

ExitCode RunCalendar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Parsed<CalendarRequest> parsed = ParseCalendar(args);
    return parsed.Ok() ? WriteCalendar(parsed.Value(), out, err)
                       : UsageError(err, parsed.GetError());
}

// Both the dispatch table and the source of the usage text, so a new row makes a command known and
// documented at once. N_ only marks a text for translation, since a constant table cannot hold
// text translated at run time. import and sync share one handler, which reads the command word to
// tell them apart.
constexpr CommandRow kCommands[] = {
    {"add",
     "NAME [--birthday YYYY-MM-DD|--MM-DD | --raw-birthday TEXT] [--email ADDRESS]"
     " [--anniversary YYYY-MM-DD|--MM-DD]",
     N_("make a Person file for NAME in ~/people and print its path"), RunAdd},
    {"import", "[--recursive] SOURCE...",
     N_("make or update one Person file per vCard; report the cards not used"), RunImport},
    {"sync", "[--recursive] [--dry-run] [--both [--add-new] [--delete-cards]] SOURCE...",
     N_("import, then remove the people an earlier sync of a SOURCE made\n"
        "whose card is gone from it; --both also writes what was changed here\n"
        "since into the cards, --add-new a new card for each person of no\n"
        "source, --delete-cards removes the unchanged card of a person removed here"),
     RunImport},
    {"check", "",
     N_("list the people whose birthday the birthday page passes over or misreads,\n"
        "and the Person files that hold one person twice"),
     RunCheck},
    {"export", "[FILE|-]",
     N_("write every person as a vCard 4.0 card to FILE, or to standard output\n"
        "(without FILE, or with -): a copy that keeps what the attributes hold"),
     RunExport},
    {"list", "[--days N] [--past N]",
     N_("print the birthdays up to N days ahead (up to 365) and N days back,\n"
        "by default the birthday page's window; nothing when none"),
     RunList},
    {"show", "NAME...",
     N_("for each person whose name holds a NAME (case and accents aside): the\n"
        "next birthday and anniversary, their weekday, the days to go, the age"),
     RunShow},
    {"settings", "[--reset]",
     N_("print the settings as the next run of quendal loads them, and\n"
        "where they are kept; --reset stores the defaults first"),
     RunSettings},
    {"calendar", "[--out FILE|-] [--alarm N]",
     N_("write every birthday as a yearly event of an iCalendar file, by\n"
        "default the feed $XDG_DATA_HOME/quendal/birthdays.ics (else under\n"
        "~/.local/share); --alarm adds a reminder N days before"),
     RunCalendar},
    {"notify", "[--days N]",
     N_("a desktop notification for each birthday of today and of N days\n"
        "ahead (7 without --days), each once a day"),
     RunNotify},
};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const CommandRow> PeopleCommands() {
    return kCommands;
}

// Expects the arguments without the program's name: args[0] is the command.
ExitCode RunPeople(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Named here as well as in main, so that any caller's run speaks as
    // quendal-people.
    const ProgramNamed named(kPeopleProgram);
    // Also protects the reading of args[0] below. A missing command is an error, so the usage goes
    // to `err`, while a request for help prints the same text to `out` and succeeds.
    if (args.empty()) {
        err << UsageText(kCommands);
        return kUsage;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << UsageText(kCommands);
        return kSuccess;
    }
    // The command must match a row's name in full; abbreviations are not accepted. The result may
    // be the end of the table, so it is compared before its handler is called.
    const auto row = std::ranges::find(kCommands, command, &CommandRow::name);
    return row != std::end(kCommands)
               ? row->run(args, out, err)
               : UsageError(err, {Formatted(_("unknown command '%s'"), command.c_str())});
}

}  // namespace quendal
