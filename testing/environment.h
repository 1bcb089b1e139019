// Scoped changes to the process's environment: a variable, or the clock's
// time zone, each put back as it was when the scope ends.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace quendal::testkit {

// Sets (or with nullopt unsets) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Apply(const std::optional<std::string>& value) const;

    std::string name_;
    std::optional<std::string> old_;
};

// Switches the local time zone (TZ, then tzset) for a scope, so that tests
// depend neither on the machine's zone nor on each other.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> tz_;
};

// Noon UTC of a day, as a test pins the clock to it: the same day in every
// zone from UTC-11 to UTC+11.
time_t NoonUtc(int year, int month, int day);

}  // namespace quendal::testkit
