/*
 * Sends one finished text either to the caller's stream, when the target is "-", or to a path
 * through write_output_file. Both ways end alike: a failure is said on `err`, with `what` naming
 * the text, and comes back as kUsage.
 */
#include "people/outputs/output_target.h"

#include "diagnostics/diagnostics.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "platform/storage.h"
#include "text/text.h"

namespace quendal {

namespace {

// Why `status` kept the text from its target, as a user reads it.
std::string Reason(status_t status) {
    if (status == B_IS_A_DIRECTORY) {
        return _("it is a folder");
    }
    if (status == B_BAD_TYPE) {
        return _("it is neither a regular file nor a character device or FIFO");
    }
    return status_text(status);
}

}  // namespace

ExitCode WriteToTarget(const std::string& target, std::string_view text, std::string_view what,
                       std::ostream& out, std::ostream& err) {
    if (target == "-") {
        // The flush comes before the test, so that a failure still hidden by buffering shows in
        // the stream's state here and not after success was returned.
        out << text << std::flush;
        if (!out) {
            Say(err) << Formatted(_("cannot write %s to standard output"),
                                  std::string(what).c_str())
                     << "\n";
        }
        return out ? kSuccess : kUsage;
    }
    const status_t status = write_output_file(target.c_str(), text.data(), text.size());
    if (status != B_OK) {
        Say(err) << Formatted(_("cannot write %s %s: %s"), std::string(what).c_str(),
                              Printable(target, 200).c_str(), Reason(status).c_str())
                 << "\n";
    }
    return status == B_OK ? kSuccess : kUsage;
}

}  // namespace quendal
