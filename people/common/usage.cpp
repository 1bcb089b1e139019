/*
 * Lays out the usage text from the command rows and words the mistakes in a command line. The
 * texts are looked up in the user's language first, so indents that depend on them are measured at
 * run time. A reader of arguments such as ReadDayCount prints nothing itself: it returns
 * WrongArguments, which UsageError can print and turn into the exit code.
 */
#include "people/common/usage.h"

#include <algorithm>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "scan/birthday_date.h"
#include "text/text.h"

namespace quendal {

namespace {

// Where a command's help starts: after its name, or on the next column of
// two blanks past a longer name; the help's further lines start there too.
constexpr size_t kHelpColumn = 10;
// N_ leaves the text in English here; UsageText looks it up when it is called.
constexpr char kSourceNote[] =
    N_("A SOURCE is a vCard file or a folder of *.vcf files (with --recursive, also\n"
       "those of the folders inside it).\n");

void AppendSynopsis(const CommandRow& command, std::string_view lead, std::string* text) {
    text->append(lead).append(kPeopleProgram).append(" ").append(command.name);
    if (!command.synopsis.empty()) {
        text->append(" ").append(command.synopsis);
    }
    text->append("\n");
}

void AppendHelp(const CommandRow& command, std::string* text) {
    std::string line = "  " + std::string(command.name);
    // "notify" takes 2 + 6 + 2 = 10 columns and just fits; a name of seven letters pushes its
    // first help line to column 11.
    line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
    text->append(line);
    // gettext needs a text that ends in NUL, which a string_view does not promise. It returns its
    // own argument when there is no translation, so this copy must outlive `rest`.
    const std::string help(command.help);
    std::string_view rest = _(help.c_str());
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        text->append(rest.substr(0, end + 1)).append(kHelpColumn, ' ');
        rest.remove_prefix(end + 1);
    }
    text->append(rest).append("\n");
}

}  // namespace

std::string UsageText(std::span<const CommandRow> commands) {
    // TRANSLATORS: the usage's first line starts with it; the others line
    // up under its end.
    const std::string_view firstLead = _("usage: ");
    const std::string lead(ShownWidth(firstLead), ' ');
    std::string text;
    for (const CommandRow& command : commands) {
        // The text is empty only before the first row, which therefore gets the translated lead;
        // later rows get blanks.
        AppendSynopsis(command, text.empty() ? firstLead : std::string_view(lead), &text);
    }
    text.append("\n");
    for (const CommandRow& command : commands) {
        AppendHelp(command, &text);
    }
    return text.append("\n").append(_(kSourceNote));
}

ExitCode UsageError(std::ostream& err, const WrongArguments& wrong) {
    Say(err) << wrong.why << "\n" << Formatted(_("(see %s --help)"), kPeopleProgram) << "\n";
    return kUsage;
}

Parsed<void> ReadDayCount(const std::vector<std::string>& args, size_t* i, int32 most,
                          std::optional<int32>* count) {
    const std::string& option = args[*i];
    // The caller must start with an empty count, since a value in it means the option was already
    // read.
    if (*count) {
        return WrongArguments{Formatted(_("%s given twice"), option.c_str())};
    }
    const auto number = *i + 1 < args.size() ? ReadDigits(args[*i + 1]) : std::nullopt;
    if (!number || *number > most) {
        return WrongArguments{
            Formatted(_("%s needs a number of days from 0 to %d"), option.c_str(), int(most))};
    }
    *count = int32(*number);
    // Leaves *i on the number itself, so the caller's loop still has to step past it. On an error
    // neither *i nor the count has changed.
    ++*i;
    return {};
}

}  // namespace quendal
