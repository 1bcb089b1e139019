// The whole run with each of its system calls failed in turn, once and from
// that call on: every run must end normally, report the failure with the
// program's own line where it has one, leave each setting with either its
// value from before the run or the one the run meant to write, and leave the
// page either the earlier one or the new one, whole.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault_system.h"
#include "prefs/prefs.h"
#include "prefs/settings_table.h"
#include "scan/scan.h"
#include "testing/files.h"
#include "testing/run_harness.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::platform::CallRecord;
using quendal::platform::FaultSystem;
using quendal::platform::Persist;
using quendal::testkit::RawXattr;
using quendal::testkit::ReadFile;
using quendal::testkit::RunResult;
using quendal::testkit::RunWith;
using quendal::testkit::ScratchFolder;
using quendal::testkit::ScratchHome;
using quendal::testkit::WriteFile;

typedef std::optional<std::string> Value;

const char kEarlierPage[] =
    "<html><head>\n<title>the page of an earlier run</title>\n</center></body></html>\n";
const char kPageStart[] = "<html><head>\n";
const char kPageEnd[] = "</center></body></html>\n";
const char kRepairLine[] = ">> Outch-Trouble with PREFS.... \n";
// The setting the earlier run is made to lack.
const char kRemovedSetting[] = "n_Headline";
const char kSettingsUnderHome[] = "/.config/_LP_x-vnd.Kelv/Quendal.Settings";
const char kPersonTypeUnderHome[] = "/.local/share/quendal/mime/application~x-person";
const char kTypeInfo[] = "user.META:attr_info";

struct Plan {
    Persist persist;
    int error;
};

std::string Int32Bytes(int32 value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// What a run stores for the removed setting: its default, without NUL.
std::string StoredForRemovedSetting() {
    for (const quendal::SettingRow& setting : quendal::kSettingRows)
        if (setting.key == std::string_view(kRemovedSetting))
            return setting.defaultText;
    ADD_FAILURE() << kRemovedSetting << " is no longer in the settings table";
    return {};
}

bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class FaultRunTest : public testing::Test {
protected:
    void SetUp() override {
        home_.AddPerson("ann",
                        {{"META:birthday", "1970-" + quendal::testkit::DayFromToday(3, "%m-%d")},
                         {"META:name", std::string("Ann", 4)},
                         {"META:email", std::string("ann@example.org", 16)}});
        home_.AddPerson("bob", {{"META:birthday", quendal::testkit::DayFromToday(-1, "%d.%m.1985")},
                                {"META:name", std::string("Bob", 4)}});
        home_.AddPerson("cid", {{"META:birthday", quendal::testkit::DayFromToday(0, "1990/%m/%d")},
                                {"META:name", std::string("Cid", 4)}});
        MakeEarlierRun();
        quendal::testkit::RestoreTree(home_.Path(), pristine_.Path());
        pristineTypeInfo_ = RawXattr(pristine_.Path() + kPersonTypeUnderHome, kTypeInfo);
        ASSERT_TRUE(pristineTypeInfo_.has_value());
    }

    // A run with the real system leaves the settings file and the Person
    // type; then known values: v_NextDays 40, no removed setting, an earlier page.
    void MakeEarlierRun() {
        FaultSystem real;
        real.SetSpawnPassesThrough(false);
        ASSERT_EQ(RunWith(real, capture_, {"quendal"}).code, 0);
        std::string settings = SettingsPath(home_.Path());
        ASSERT_TRUE(quendal::testkit::SetRawXattr(settings, "user.v_NextDays", Int32Bytes(40)));
        for (const std::string& xattr : {std::string("user.") + kRemovedSetting,
                                         std::string("user.quendal.type.") + kRemovedSetting})
            ASSERT_EQ(lremovexattr(settings.c_str(), xattr.c_str()), 0) << xattr;
        WriteFile(home_.PagePath(), kEarlierPage);
    }

    static std::string SettingsPath(const std::string& home) { return home + kSettingsUnderHome; }

    std::map<std::string, Value> SettingsIn(const std::string& home) const {
        std::map<std::string, Value> values;
        for (const quendal::SettingRow& setting : quendal::kSettingRows)
            values[setting.key] = RawXattr(SettingsPath(home), "user." + std::string(setting.key));
        return values;
    }

    RunResult RunFromPristine(FaultSystem& system) {
        quendal::testkit::RestoreTree(pristine_.Path(), home_.Path());
        system.SetSpawnPassesThrough(false);
        return RunWith(system, capture_, arguments_);
    }

    // Whether the run, after the moment its call failed, says so: on
    // standard output with the error's text or one of the program's own
    // failure lines, or with a line on standard error that the unharmed run
    // did not print. Which stage prints which line is
    // the stages' own tests' business; here only that no failure the run did
    // not get over passes in silence, whatever order the calls come in.
    bool Reported(const RunResult& run, size_t offset, int error) const {
        static const char* const kFailureLines[] = {"[init error]\n", "WriteAttr on ", kRepairLine,
                                                    ">HTML-Page NOT written ("};
        const std::string after = run.output.substr(offset);
        bool reported = Has(after, strerror(error)) || NewErrorLine(run.errors);
        for (const char* line : kFailureLines) reported |= Has(after, line);
        return reported;
    }

    bool NewErrorLine(const std::string& errors) const {
        for (size_t from = 0; from < errors.size();) {
            const size_t end = std::min(errors.find('\n', from), errors.size());
            if (!Has(referenceErrors_, errors.substr(from, end - from)))
                return true;
            from = end + 1;
        }
        return false;
    }

    // The people folder is there, so a failed open of it fails the run.
    bool PeopleFolderUnopened(const FaultSystem& system) const {
        for (const CallRecord& call : system.Log()) {
            if (call.injected && call.call == Call::kOpenDir && call.subject == home_.PeoplePath())
                return true;
        }
        return false;
    }

    // What the unharmed run left that this run did not: the new page, a
    // setting as it stored it, the page handed to the desktop. An edit whose
    // NewValue line shows the value as it was has said that it failed.
    bool FellShort(const RunResult& run, const FaultSystem& system) const {
        size_t opened = 0;
        for (const CallRecord& call : system.Log())
            opened += call.call == Call::kSpawn && !call.injected;
        bool settingLost = false;
        for (const auto& [key, value] : SettingsIn(home_.Path())) {
            const auto edit = kEdits.find(key);
            settingLost |= value != reference_.at(key) &&
                           (edit == kEdits.end() ||
                            Has(run.output, key + " NewValue: <" + edit->second + "> \n"));
        }
        return !Has(run.output, ">new HTML-Page build. (") || settingLost || opened != 1;
    }

    // Every invariant a run must keep; what it broke, one text per fault.
    std::vector<std::string> Broken(const RunResult& run, const FaultSystem& system) const {
        std::vector<std::string> broken;
        const bool notWritten = Has(run.output, ">HTML-Page NOT written (");
        const bool written = Has(run.output, ">new HTML-Page build. (");
        if (run.code != (notWritten || PeopleFolderUnopened(system) ? 1 : 0)) {
            broken.push_back("exit code " + std::to_string(run.code));
        }
        CheckPage(written, &broken);
        CheckTemporaries(system, &broken);
        CheckSettings(&broken);
        if (RawXattr(home_.Path() + kPersonTypeUnderHome, kTypeInfo) != pristineTypeInfo_) {
            broken.push_back("the Person type's attribute information changed");
        }
        if (system.CountOf(Call::kSpawn) != (written ? 1u : 0u)) {
            broken.push_back("the page was opened " + std::to_string(system.CountOf(Call::kSpawn)) +
                             " times");
        }
        if (Prefs::aPrefsZgr != nullptr || bday_pre != kInitialBdayPre ||
            bday_suf != kInitialBdaySuf) {
            broken.push_back("the run left its settings record or window bounds behind");
        }
        return broken;
    }

    void CheckPage(bool written, std::vector<std::string>* broken) const {
        const std::string page = ReadFile(home_.PagePath());
        if (!written && page != kEarlierPage) {
            broken->push_back("the earlier page changed although no page was written");
        }
        bool whole = StartsWith(page, kPageStart) && page.ends_with(kPageEnd) &&
                     page.find(kPageStart, 1) == std::string::npos;
        if (written && (page == kEarlierPage || !whole)) {
            broken->push_back("the new page is not there whole");
        }
    }

    // A temporary may stay only where the double refused the call removing it.
    void CheckTemporaries(const FaultSystem& system, std::vector<std::string>* broken) const {
        for (const std::string& name : quendal::testkit::NamesIn(home_.PeoplePath())) {
            if (!StartsWith(name, "Quendal.html.")) {
                continue;
            }
            std::string path = home_.PeoplePath() + "/" + name;
            bool removalRefused = false;
            for (const CallRecord& call : system.Log()) {
                removalRefused |=
                    call.call == Call::kUnlink && call.subject == path && call.injected;
            }
            if (!removalRefused) {
                broken->push_back("temporary file left: " + name);
            }
        }
    }

    void CheckSettings(std::vector<std::string>* broken) const {
        for (const auto& [key, value] : SettingsIn(home_.Path())) {
            if (allowed_.at(key).count(value) == 0) {
                broken->push_back("setting " + key + " holds " +
                                  (value ? "\"" + *value + "\"" : "nothing"));
            }
        }
    }

    // Runs the program once unharmed from the pristine fixture; from its
    // settings, and those before it, what each setting may hold after a run.
    std::vector<CallRecord> RecordReference() {
        FaultSystem normal;
        RunResult reference = RunFromPristine(normal);
        EXPECT_EQ(reference.code, 0) << reference.output;
        const std::map<std::string, Value> before = SettingsIn(pristine_.Path());
        const std::map<std::string, Value> after = SettingsIn(home_.Path());
        EXPECT_EQ(after.at("n_Days"), std::string("Tage", 5));
        EXPECT_EQ(after.at("v_NextDays"), Int32Bytes(30));
        EXPECT_EQ(before.at(kRemovedSetting), std::nullopt);
        for (const auto& [key, value] : before) allowed_[key] = {value, after.at(key)};
        allowed_[kRemovedSetting].insert(StoredForRemovedSetting());
        reference_ = after;
        referenceErrors_ = reference.errors;
        EXPECT_TRUE(Broken(reference, normal).empty());
        return normal.Log();
    }

    // Fails each call of `recorded` from number `from` on, in a run of its
    // own per plan; `earlier`, when not 0, is a call failed once in every
    // run before it. Where only one call fails, a run that falls short of
    // the unharmed one must also say so.
    void FailEachCall(const std::vector<CallRecord>& recorded, size_t from, size_t earlier,
                      const std::vector<Plan>& plans) {
        for (const Plan& plan : plans) {
            for (size_t n = from; n <= recorded.size(); ++n) {
                FaultSystem failing;
                if (earlier != 0) {
                    failing.FailNth(earlier, EIO);
                }
                failing.FailNth(n, plan.error, plan.persist);
                RunResult run = RunFromPristine(failing);
                ++runs_;
                for (const std::string& fault :
                     BrokenBy(recorded, n, earlier == 0, plan, run, failing)) {
                    faults_.push_back("call " + std::to_string(n) + " " +
                                      quendal::platform::CallName(recorded[n - 1].call) + " '" +
                                      recorded[n - 1].subject + "' " + strerror(plan.error) +
                                      (plan.persist == Persist::kOnce ? " once" : " from then on") +
                                      ": " + fault);
                }
            }
        }
    }

    std::vector<std::string> BrokenBy(const std::vector<CallRecord>& recorded, size_t n,
                                      bool ownLine, const Plan& plan, const RunResult& run,
                                      const FaultSystem& failing) {
        if (failing.Log().size() < n || !failing.Log()[n - 1].injected ||
            failing.Log()[n - 1].call != recorded[n - 1].call) {
            return {"the run took another course before the failed call"};
        }
        std::vector<std::string> broken = Broken(run, failing);
        if (ownLine && FellShort(run, failing)) {
            ++reportsChecked_;
            if (!Reported(run, size_t(run.offsets[n - 1]), plan.error))
                broken.push_back("the run fell short of the unharmed one without a word");
        }
        return broken;
    }

    void Report(const char* what, size_t callsFailed) {
        std::cout << "[ figures  ] " << what << ": " << callsFailed << " calls failed, " << runs_
                  << " runs made (" << reportsChecked_
                  << " fell short and were checked for a report), " << faults_.size()
                  << " broken invariants\n";
        RecordProperty("calls_failed", int(callsFailed));
        RecordProperty("runs_made", int(runs_));
        for (size_t i = 0; i < faults_.size() && i < 40; ++i) ADD_FAILURE() << faults_[i];
        EXPECT_TRUE(faults_.empty()) << faults_.size() << " broken invariants in all";
    }

    ScratchHome home_;
    ScratchFolder pristine_;
    quendal::testkit::StdoutCapture capture_;
    std::vector<std::string> arguments_{"quendal", "v_NextDays=30", "n_Days=Tage"};
    // The run's edits: each key and the value its NewValue line shows once stored.
    inline static const std::map<std::string, std::string> kEdits = {{"v_NextDays", "30"},
                                                                     {"n_Days", "Tage"}};
    std::map<std::string, std::set<Value>> allowed_;
    Value pristineTypeInfo_;
    size_t runs_ = 0;
    size_t reportsChecked_ = 0;
    std::map<std::string, Value> reference_;
    std::string referenceErrors_;
    std::vector<std::string> faults_;
};

const std::vector<Plan> kEveryPlan = {
    {Persist::kOnce, ENOSPC},       {Persist::kOnce, EIO},          {Persist::kOnce, EACCES},
    {Persist::kOnce, ENOTSUP},      {Persist::kFromThenOn, ENOSPC}, {Persist::kFromThenOn, EIO},
    {Persist::kFromThenOn, EACCES}, {Persist::kFromThenOn, ENOTSUP}};

TEST_F(FaultRunTest, EveryFailedCallEndsCleanlyAndKeepsSettingsAndPageWhole) {
    const std::vector<CallRecord> recorded = RecordReference();
    ASSERT_FALSE(HasFailure());
    FailEachCall(recorded, 1, 0, kEveryPlan);
    Report("every call", recorded.size());
}

// A failed read of a setting makes the record repair its file: every call of
// the repair, and of the rest of the run, failed in turn as well.
TEST_F(FaultRunTest, FailuresDuringTheSettingsRepairKeepSettingsAndPageWhole) {
    const std::vector<CallRecord> recorded = RecordReference();
    ASSERT_FALSE(HasFailure());
    size_t firstRead = 0;
    for (size_t n = recorded.size(); n >= 1; --n) {
        if (recorded[n - 1].call == Call::kGetXattr && recorded[n - 1].subject == "user.n_Today")
            firstRead = n;
    }
    ASSERT_NE(firstRead, 0u);
    FaultSystem repairing;
    repairing.FailNth(firstRead, EIO);
    RunResult repaired = RunFromPristine(repairing);
    ASSERT_TRUE(Has(repaired.output, kRepairLine)) << repaired.output;
    const std::vector<CallRecord> withRepair = repairing.Log();
    FailEachCall(withRepair, firstRead + 1, firstRead,
                 {{Persist::kOnce, EIO}, {Persist::kOnce, ENOSPC}, {Persist::kFromThenOn, EIO}});
    Report("after a failed read", withRepair.size() - firstRead);
}

}  // namespace
