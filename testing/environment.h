// Scoped changes to the process's environment: a variable, or the clock's
// time zone, each put back as it was when the scope ends.
#pragma once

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

}  // namespace quendal::testkit
