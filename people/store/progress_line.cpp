#include "people/store/progress_line.h"

#include <string>

#include "people/common/language.h"
#include "platform/system.h"
#include "text/text.h"

namespace quendal {

namespace {

// 1234567 as "1,234,567", in the language's grouping.
std::string Grouped(size_t number) {
    // TRANSLATORS: what parts a number's thousands ("1,234,567").
    const std::string separator = _(",");
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) {
            grouped += separator;
        }
        grouped += digits[at];
    }
    return grouped;
}

// The clock, or nothing when it cannot be read: no line is then drawn.
bool ReadClock(time_t* now) {
    const platform::Result<time_t> read = platform::CurrentSystem().Now();
    if (read.Ok()) {
        *now = read.Value();
    }
    return read.Ok();
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, std::ostream& err, bool shown)
    : out_(out), err_(err), shown_(shown) {}

void ProgressLine::Begin(size_t total) {
    total_ = total;
    if (shown_ && !ReadClock(&begun_)) {
        shown_ = false;
    }
    drawn_ = begun_;
}

void ProgressLine::Tell(size_t read, size_t written) {
    time_t now = 0;
    // The clock counts whole seconds: the line comes once the run is past
    // its first, and is drawn again when the next begins.
    if (!shown_ || !ReadClock(&now) || now == drawn_ || now - begun_ < 2) {
        return;
    }
    drawn_ = now;
    const auto seconds = size_t(now - begun_);
    const size_t rate = read / seconds;
    std::string line = total_ > 0 ? Formatted(_("cards read %s of %s"), Grouped(read).c_str(),
                                              Grouped(total_).c_str())
                                  : Formatted(_("cards read %s"), Grouped(read).c_str());
    line += Formatted(_(", people written %s, %s cards/s"), Grouped(written).c_str(),
                      Grouped(rate).c_str());
    if (total_ > read && rate > 0) {
        line += Formatted(_(", %s s left"), Grouped((total_ - read + rate - 1) / rate).c_str());
    }
    out_.flush();
    err_ << "\r" << line << "\033[K" << std::flush;
    onScreen_ = true;
}

void ProgressLine::Clear() {
    if (onScreen_) {
        err_ << "\r\033[K" << std::flush;
        onScreen_ = false;
    }
}

}  // namespace quendal
