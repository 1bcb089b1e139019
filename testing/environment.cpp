/*
 * Changes environment variables and the C library's time zone, and undoes it in the destructors.
 * The state is process-wide, so overlapping scopes must end in reverse order.
 */
#include "testing/environment.h"

#include <cstdlib>
#include <ctime>

namespace quendal::testkit {

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied, as a later setenv may overwrite what getenv points at; an unset variable stays
    // nullopt and is unset again.
    if (const char* old = std::getenv(name))
        old_ = old;
    Apply(value);
}

ScopedEnv::~ScopedEnv() {
    Apply(old_);
}

void ScopedEnv::Apply(const std::optional<std::string>& value) const {
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    tz_.emplace("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // The old TZ must be back before the C library reads it again.
    tz_.reset();
    tzset();
}

time_t NoonUtc(int year, int month, int day) {
    struct tm noon {};
    noon.tm_year = year - 1900;
    noon.tm_mon = month - 1;
    noon.tm_mday = day;
    noon.tm_hour = 12;
    // timegm reads the fields as UTC, whatever TZ says.
    return timegm(&noon);
}

}  // namespace quendal::testkit
