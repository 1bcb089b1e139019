// quendal-people sync and import killed, or failed once, at each system
// call in turn, with unnamed files and on a file system that makes none. A
// kill is the call failing and every call after it too, so that nothing
// the run meant to tidy up is done (a failed close still releases its
// descriptor and lock, as the kernel does when a process dies). Right after
// the run every person is whole, as it was or as the card has it, or
// absent, and a run that only failed a call left no hidden new file; after
// the next run, every card's person is there once, as the card has it, the
// hand-made person is as it was, and no hidden new file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "people/commands.h"
#include "people/store/person_file.h"
#include "platform/fault_system.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace {

namespace platform = quendal::platform;
using quendal::platform::Call;
using quendal::platform::FaultSystem;
using quendal::platform::Persist;
using quendal::platform::ScopedSystem;
using quendal::testkit::RawXattrs;
using quendal::testkit::WriteFile;

std::string Card(const std::string& uid, const std::string& name, const std::string& birthday) {
    return "BEGIN:VCARD\nVERSION:3.0\nUID:" + uid + "\nFN:" + name + "\nBDAY:" + birthday +
           "\nEND:VCARD\n";
}

std::optional<std::string> Text(const std::map<std::string, std::string>& attributes,
                                const std::string& name) {
    const auto found = attributes.find("user." + name);
    if (found == attributes.end()) {
        return std::nullopt;
    }
    return found->second.substr(0, found->second.find('\0'));
}

class KilledPeopleTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        return quendal::RunPeople(args, out, err);
    }

    std::string Cards() const { return home_.Path() + "/cards"; }

    // Every entry of the people folder by name, with its attributes.
    std::map<std::string, std::map<std::string, std::string>> Folder() const {
        std::map<std::string, std::map<std::string, std::string>> files;
        for (const std::string& name : quendal::testkit::NamesIn(home_.PeoplePath())) {
            files[name] = RawXattrs(home_.PeoplePath() + "/" + name);
        }
        return files;
    }

    // The person of `uid` is whole in every file that holds it: its values
    // are those its record says were written together, and one of `wanted`.
    // A hidden new file is no person to any reader; the next run removes it.
    void ExpectWhole(const std::string& when, const std::string& uid,
                     const std::vector<std::string>& wanted, bool present) {
        int files = 0;
        for (const auto& [name, attributes] : Folder()) {
            if (name.starts_with(".") || Text(attributes, "QUENDAL:uid") != uid) {
                continue;
            }
            ++files;
            const auto birthday = Text(attributes, "META:birthday");
            const auto written = Text(attributes, "QUENDAL:written");
            const std::string name_ = Text(attributes, "META:name").value_or("");
            EXPECT_EQ(written, quendal::WrittenRecord(name_, birthday,
                                                      Text(attributes, "META:email").value_or("")))
                << when << ": " << name << " is half written";
            EXPECT_NE(std::find(wanted.begin(), wanted.end(), birthday.value_or("")), wanted.end())
                << when << ": " << name << " holds " << birthday.value_or("none");
            EXPECT_EQ(Text(attributes, "BEOS:TYPE"), "application/x-person")
                << when << ": " << name;
        }
        EXPECT_LE(files, 1) << when << ": a twin of " << uid;
        if (present) {
            EXPECT_EQ(files, 1) << when << ": " << uid << " is missing";
        }
    }

    // Runs `args` with the `n`-th call failed (`persist`: killed), and
    // without unnamed files unless `unnamed`. The record of the failed call;
    // none when the run makes fewer than `n` calls, which tells the number
    // of calls the whole run makes.
    std::optional<platform::CallRecord> RunFailingCall(const std::vector<std::string>& args,
                                                       size_t n, bool unnamed, Persist persist) {
        FaultSystem faults;
        if (!unnamed) {
            faults.FailEvery(Call::kOpenUnnamed, EOPNOTSUPP);
        }
        faults.FailNth(n, EIO, persist);
        {
            ScopedSystem scoped(faults);
            Run(args);
        }
        if (faults.Log().size() < n) {
            return std::nullopt;
        }
        return faults.Log()[n - 1];
    }

    // Runs `args` from the folder `base` with each call in turn failed
    // (`persist`: killed), then once more without faults.
    void Sweep(const std::string& what, bool unnamed, Persist persist,
               const std::vector<std::string>& args, const std::string& base,
               const std::map<std::string, std::string>& hand) {
        const bool sync = args[0] == "sync";
        size_t calls = 0;
        for (size_t n = 1; calls == 0 || n <= calls; ++n) {
            const std::string when = args[0] + " " + what + " at call " + std::to_string(n);
            quendal::testkit::RestoreTree(base, home_.PeoplePath());
            const std::optional<platform::CallRecord> failed =
                RunFailingCall(args, n, unnamed, persist);
            if (!failed) {
                calls = n - 1;
                continue;
            }
            ExpectWhole(when, "uid-a", {"1970-01-01", "1970-02-02"}, false);
            ExpectWhole(when, "uid-c", {"1972-01-01"}, false);
            ExpectWhole(when, "uid-d", {"1973-01-01"}, false);
            const bool hiddenUnlinkFailed =
                failed->call == Call::kUnlink &&
                failed->subject.find("/.quendal-new-") != std::string::npos;
            if (persist == Persist::kOnce && !hiddenUnlinkFailed) {
                ExpectNoHiddenFile(when);
            }

            ASSERT_EQ(Run(args), 0) << when << ", then a clean run";
            const std::string then = when + ", then a clean run";
            ExpectWhole(then, "uid-a", {"1970-02-02"}, true);
            ExpectWhole(then, "uid-c", {"1972-01-01"}, true);
            ExpectWhole(then, "uid-d", {"1973-01-01"}, true);
            ExpectWhole(then, "uid-b", {"1971-01-01"}, !sync);
            EXPECT_EQ(RawXattrs(home_.PeoplePath() + "/Hana Hand"), hand) << then;
            ExpectNoHiddenFile(then);
        }
        EXPECT_GT(calls, 20u) << args[0] << " " << what << ": the sweep stopped early";
    }

    void ExpectNoHiddenFile(const std::string& when) const {
        for (const auto& [name, attributes] : Folder()) {
            EXPECT_FALSE(name.starts_with(".")) << when << ": left " << name;
        }
    }

    // What sync --both leaves in the cards' folder: the card changed here
    // is its old or its new file, whole; a card made for the added person
    // is whole, and there is at most one (`made`: exactly one, of the UID
    // its person holds); nothing else but `old` and `changed` is left.
    void ExpectCards(const std::string& when, const std::string& old, const std::string& changed,
                     bool made) {
        const std::string card = quendal::testkit::ReadFile(Cards() + "/a.vcf");
        EXPECT_TRUE(card == old || card == changed) << when << ": a.vcf holds " << card;
        if (made) {
            EXPECT_EQ(card, changed) << when;
        }
        int cards = 0;
        const auto uid = Text(RawXattrs(home_.PeoplePath() + "/Nils N"), "QUENDAL:uid");
        for (const std::string& name : quendal::testkit::NamesIn(Cards())) {
            if (name == "c.vcf") {
                EXPECT_FALSE(made) << when << ": the card of Cyd C, removed here, is still there";
                EXPECT_EQ(quendal::testkit::ReadFile(Cards() + "/c.vcf"),
                          Card("uid-c", "Cyd C", "1972-01-01"))
                    << when;
                continue;
            }
            if (name == "a.vcf") {
                continue;
            }
            const std::string text = quendal::testkit::ReadFile(Cards() + "/" + name);
            const bool whole = text.starts_with("BEGIN:VCARD\r\n") &&
                               text.find("\r\nFN:Nils N\r\n") != std::string::npos &&
                               text.ends_with("\r\nEND:VCARD\r\n");
            // A temporary a kill left stays until the card is made again.
            if (!made && name.find(".vcf.tmp-") != std::string::npos) {
                continue;
            }
            ++cards;
            EXPECT_TRUE(whole) << when << ": " << name << " holds " << text;
            if (made) {
                EXPECT_EQ(name, uid.value_or("") + ".vcf") << when;
            }
        }
        EXPECT_LE(cards, 1) << when << ": two cards of Nils N";
        if (made) {
            EXPECT_EQ(cards, 1) << when << ": no card of Nils N";
            EXPECT_EQ(Text(RawXattrs(home_.PeoplePath() + "/Nils N"), "QUENDAL:source"),
                      std::filesystem::canonical(Cards()).string())
                << when;
        }
    }

    quendal::testkit::ScratchHome home_;
    // sync --both keeps its cards' state under the scratch home.
    quendal::testkit::ScopedEnv state_{"XDG_STATE_HOME", std::nullopt};
};

// The folder before each run: a person made by hand, and two synced
// people; then the cards change: a birthday, a card gone, two cards new. Each
// call is killed, or failed once, with and without unnamed files; a run
// that fails a call tidies up after itself, all but a hidden file whose own
// removal was the call that failed.
TEST_F(KilledPeopleTest, AKillOrFailureAtAnyCallLeavesEveryPersonWholeOrAbsent) {
    std::filesystem::create_directories(Cards());
    ASSERT_EQ(Run({"add", "Hana Hand", "--birthday", "1960-06-06"}), 0);
    WriteFile(Cards() + "/a.vcf", Card("uid-a", "Ada A", "1970-01-01"));
    WriteFile(Cards() + "/b.vcf", Card("uid-b", "Bob B", "1971-01-01"));
    ASSERT_EQ(Run({"sync", Cards()}), 0);
    WriteFile(Cards() + "/a.vcf", Card("uid-a", "Ada A", "1970-02-02"));
    std::filesystem::remove(Cards() + "/b.vcf");
    WriteFile(Cards() + "/c.vcf", Card("uid-c", "Cyd C", "1972-01-01"));
    // Two new people are made together: a kill between their links leaves
    // one made and one not.
    WriteFile(Cards() + "/d.vcf", Card("uid-d", "Dan D", "1973-01-01"));
    const std::string base = home_.Path() + "/base";
    std::filesystem::create_directories(base);
    quendal::testkit::RestoreTree(home_.PeoplePath(), base);
    const auto hand = RawXattrs(home_.PeoplePath() + "/Hana Hand");

    struct Way {
        const char* what;
        bool unnamed;
        Persist persist;
    };
    const Way ways[] = {{"without unnamed files, killed", false, Persist::kFromThenOn},
                        {"without unnamed files, failed", false, Persist::kOnce},
                        {"killed", true, Persist::kFromThenOn},
                        {"failed", true, Persist::kOnce}};
    for (const Way& way : ways) {
        for (const char* command : {"sync", "import"}) {
            Sweep(way.what, way.unnamed, way.persist, {command, Cards()}, base, hand);
        }
    }
}

// sync --both: a birthday corrected here goes into its card, a person of
// no source gets a new card, and the card of a person removed here goes
// (--delete-cards), each call in turn killed or failed. The card is its old
// file or its new one, whole, and the person's values stay as the user set
// them; after the next run the card holds the change, the person records
// it as written, the added person has one card, of the UID it holds, and
// the removed person's card is gone and the person not made again.
TEST_F(KilledPeopleTest, AKillOrFailureAtAnyCallLeavesEachCardOldOrNewAndWhole) {
    std::filesystem::create_directories(Cards());
    const std::string old =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:uid-a\r\nFN:Ada A\r\nBDAY:1970-01-01\r\n"
        "TEL:+49 1\r\nEND:VCARD\r\n";
    std::string changed = old;
    changed.replace(changed.find("1970-01-01"), 10, "1970-03-03");
    WriteFile(Cards() + "/a.vcf", old);
    WriteFile(Cards() + "/c.vcf", Card("uid-c", "Cyd C", "1972-01-01"));
    ASSERT_EQ(Run({"sync", "--both", Cards()}), 0);
    std::filesystem::remove(home_.PeoplePath() + "/Cyd C");
    ASSERT_EQ(Run({"add", "Nils N", "--birthday", "1961-01-01"}), 0);
    const std::string ada = home_.PeoplePath() + "/Ada A";
    ASSERT_TRUE(quendal::testkit::SetRawXattr(ada, "user.META:birthday",
                                              quendal::testkit::WithNul("1970-03-03")));
    const std::string base = home_.Path() + "/base";
    const std::string cardsBase = home_.Path() + "/cards-base";
    const std::string state = home_.Path() + "/.local/state";
    const std::string stateBase = home_.Path() + "/state-base";
    for (const std::string& folder : {base, cardsBase, state, stateBase}) {
        std::filesystem::create_directories(folder);
    }
    quendal::testkit::RestoreTree(home_.PeoplePath(), base);
    quendal::testkit::RestoreTree(Cards(), cardsBase);
    quendal::testkit::RestoreTree(state, stateBase);
    const std::vector<std::string> args{"sync", "--both", "--add-new", "--delete-cards", Cards()};

    for (const bool unnamed : {false, true}) {
        for (const Persist persist : {Persist::kFromThenOn, Persist::kOnce}) {
            size_t calls = 0;
            for (size_t n = 1; calls == 0 || n <= calls; ++n) {
                const std::string when = std::string(unnamed ? "" : "without unnamed files, ") +
                                         (persist == Persist::kOnce ? "failed" : "killed") +
                                         " at call " + std::to_string(n);
                quendal::testkit::RestoreTree(base, home_.PeoplePath());
                quendal::testkit::RestoreTree(cardsBase, Cards());
                quendal::testkit::RestoreTree(stateBase, state);
                if (!RunFailingCall(args, n, unnamed, persist)) {
                    calls = n - 1;
                    continue;
                }
                ExpectCards(when, old, changed, false);
                EXPECT_EQ(Text(RawXattrs(ada), "META:birthday"), "1970-03-03") << when;

                ASSERT_EQ(Run(args), 0) << when << ", then a clean run";
                const std::string then = when + ", then a clean run";
                ExpectCards(then, old, changed, true);
                ExpectWhole(then, "uid-a", {"1970-03-03"}, true);
                ExpectWhole(then, "uid-c", {}, false);
                ExpectNoHiddenFile(then);
                for (const std::string& folder : {Cards(), state + "/quendal"}) {
                    for (const std::string& name : quendal::testkit::NamesIn(folder)) {
                        EXPECT_EQ(name.find(".tmp-"), std::string::npos)
                            << then << ": left " << name;
                    }
                }
            }
            EXPECT_GT(calls, 20u) << "the sweep stopped early";
        }
    }
}

}  // namespace
