#include "people/commands.h"

#include <optional>

#include "people/birthday.h"
#include "people/check.h"
#include "people/person_file.h"
#include "people/text.h"
#include "people/vcard.h"
#include "platform/storage.h"

namespace {

enum ExitCode { kSuccess = 0, kReported = 1, kUsage = 2 };

constexpr char kUsageText[] =
    "usage: quendal-people add NAME [--birthday YYYY-MM-DD | --raw-birthday TEXT]"
    " [--email ADDRESS]\n"
    "       quendal-people import FILE.vcf...\n"
    "       quendal-people check\n"
    "\n"
    "  add     make a Person file for NAME in ~/people and print its path\n"
    "  import  make or update one Person file per vCard; report the cards not used\n"
    "  check   list the people whose birthday the birthday page passes over or misreads\n";

int UsageError(std::ostream& err, const std::string& message) {
    err << "quendal-people: " << message << "\n(see quendal-people --help)\n";
    return kUsage;
}

struct AddOptions {
    std::optional<std::string> name;
    std::optional<std::string> birthday;
    std::optional<std::string> rawBirthday;
    std::optional<std::string> email;
};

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
    return nullptr;
}

// Fills `options` from the arguments after "add"; the error when they are wrong.
std::optional<std::string> ParseAdd(const std::vector<std::string>& args, AddOptions* options) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::optional<std::string>* value = OptionValue(args[i], options);
        if (value == nullptr && args[i].starts_with("--")) {
            return "unknown option " + args[i];
        }
        if (value == nullptr && options->name) {
            return "unexpected argument '" + args[i] + "' after the name";
        }
        if (value == nullptr) {
            options->name = args[i];
        } else if (i + 1 == args.size()) {
            return args[i] + " needs a value";
        } else if (*value) {
            return args[i] + " given twice";
        } else {
            *value = args[++i];
        }
    }
    if (!options->name || TrimBlanks(*options->name).empty()) {
        return "add needs the person's NAME";
    }
    if (options->birthday && options->rawBirthday) {
        return "--birthday and --raw-birthday exclude each other";
    }
    return std::nullopt;
}

bool IsGoodBirthday(const std::string& text) {
    const auto date = ReadIsoDate(text, Dashes::kRequired);
    return date && IsStorableBirthday(*date);
}

bool OpenPeopleFolder(PeopleFolder* folder, std::ostream& err) {
    const status_t status = folder->Open();
    if (status != B_OK) {
        err << "quendal-people: cannot make the people folder "
            << (folder->Path() ? folder->Path() : "~/people") << ": " << status_text(status)
            << "\n";
    }
    return status == B_OK;
}

// The page writes such a text into its link percent-encoded, where it
// leads nowhere; it is stored all the same, as the user gave it.
void WarnOfOddEmail(const std::string& where, const std::string& email, std::ostream& err) {
    if (!email.empty() && !IsPlainEmailAddress(email)) {
        err << where << ": warning: e-mail '" << Printable(email) << "' is not a plain address"
            << " (one @, no blanks, none of ?&#%<>\",;); stored as given\n";
    }
}

int RunAdd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    AddOptions options;
    if (auto error = ParseAdd(args, &options)) {
        return UsageError(err, *error);
    }
    if (options.birthday && !IsGoodBirthday(*options.birthday)) {
        err << "quendal-people: bad date '" << Printable(*options.birthday)
            << "': give a real date as YYYY-MM-DD, in the year " << kFirstBirthYear
            << " or later\n";
        return kUsage;
    }
    PeopleFolder folder;
    if (!OpenPeopleFolder(&folder, err)) {
        return kUsage;
    }
    const Person person{*options.name, options.email.value_or(""),
                        options.birthday ? options.birthday : options.rawBirthday};
    WarnOfOddEmail("quendal-people", person.email, err);
    std::string path;
    if (const status_t status = folder.Make(person, &path); status != B_OK) {
        err << "quendal-people: cannot make a Person file in " << folder.Path() << ": "
            << status_text(status) << "\n";
        return kReported;
    }
    out << path << "\n";
    return kSuccess;
}

const char* SavedWord(Saved saved) {
    if (saved == Saved::kMade) {
        return "made";
    }
    return saved == Saved::kUpdated ? "updated" : "unchanged";
}

// Writes the cards of one file; true when every card of it went in whole.
bool ImportCards(const std::string& file, const CardList& list, PeopleFolder* folder,
                 std::ostream& out, std::ostream& err) {
    if (!list.sawCard) {
        err << "no vCard in " << file << "\n";
        return false;
    }
    for (const CardReport& report : list.reports) {
        err << file << ":" << report.line << ": " << report.reason << "\n";
    }
    bool whole = list.reports.empty();
    for (const Card& card : list.cards) {
        const Person person{card.name, card.email,
                            card.birthday.empty() ? std::nullopt : std::optional(card.birthday)};
        WarnOfOddEmail(file + ":" + std::to_string(card.line), card.email, err);
        Saved saved = Saved::kMade;
        std::string path;
        if (const status_t status = folder->Save(person, &saved, &path); status != B_OK) {
            err << file << ":" << card.line << ": cannot write the Person file of "
                << Printable(card.name) << ": " << status_text(status) << "\n";
            whole = false;
            continue;
        }
        out << SavedWord(saved) << " " << path << "\n";
    }
    return whole;
}

int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2) {
        return UsageError(err, "import needs at least one vCard file");
    }
    PeopleFolder folder;
    if (!OpenPeopleFolder(&folder, err)) {
        return kUsage;
    }
    int code = kSuccess;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string text;
        if (const status_t status = read_file_contents(args[i].c_str(), &text); status != B_OK) {
            err << "quendal-people: cannot read " << args[i] << ": " << status_text(status) << "\n";
            code = kUsage;
        } else if (!ImportCards(args[i], ReadVCards(text), &folder, out, err) && code == kSuccess) {
            code = kReported;
        }
    }
    return code;
}

}  // namespace

int RunPeople(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsageText;
        return kUsage;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsageText;
        return kSuccess;
    }
    if (command == "add") {
        return RunAdd(args, out, err);
    }
    if (command == "import") {
        return RunImport(args, out, err);
    }
    if (command == "check") {
        return args.size() == 1 ? CheckPeopleFolder(out, err)
                                : UsageError(err, "check takes no arguments");
    }
    return UsageError(err, "unknown command '" + command + "'");
}
