/*
 * Checks how the Windows build number and the support for per-application capture are worked out.
 * A scripted source stands in for the operating system, and the table test hands it to both
 * functions, so any mix of answers and failures can be tried on any machine. The last test uses
 * the real system instead, with the sound server made unreachable.
 */
#include "support/windows_version.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/process_test_support.h"

namespace velmora {
namespace {

// What the operating system answers, or a failure where it throws.
struct ScriptedOsBuildSource : platform::OsBuildSource {
    // Fails makes the query throw, which is a different case from a build number that is absent
    // without an error.
    enum class Answer { Value, Fails };

    std::optional<int> build;
    bool capture_available = false;
    Answer build_answer = Answer::Value;
    Answer capture_answer = Answer::Value;

    // The answer is chosen before the value is looked at, so a build set together with Fails is
    // never returned.
    std::optional<int> build_number() override {
        if (build_answer == Answer::Fails) {
            throw std::runtime_error("version query failed");
        }
        return build;
    }
    bool per_application_capture_available() override {
        if (capture_answer == Answer::Fails) {
            throw std::runtime_error("sound server check failed");
        }
        return capture_available;
    }
};

using Answer = ScriptedOsBuildSource::Answer;

struct BuildCase {
    const char* name;
    std::optional<int> build;
    Answer build_answer;
    bool capture_available;
    Answer capture_answer;
    std::optional<int> expected_build;
    bool expected_supported;

    friend std::ostream& operator<<(std::ostream& out, const BuildCase& c) { return out << c.name; }
};

class BuildCheckTest : public ::testing::TestWithParam<BuildCase> {};

// Neither function may let an exception from the source through: a failed version query reads as
// no build, and a failed capture check as not supported.
TEST_P(BuildCheckTest, AnswersFromTheBuildNumberOrElseFromTheCaptureCheck) {
    ScriptedOsBuildSource source;
    source.build = GetParam().build;
    source.build_answer = GetParam().build_answer;
    source.capture_available = GetParam().capture_available;
    source.capture_answer = GetParam().capture_answer;
    EXPECT_EQ(get_windows_build(source), GetParam().expected_build);
    EXPECT_EQ(process_loopback_supported(source), GetParam().expected_supported);
}

// Support starts at build 20348: 20347 is refused although capture is available, and 20348 is
// accepted although it is not. VersionQueryFails holds 22631 but throws, so the capture check
// decides and answers false.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCheckTest,
    ::testing::Values(
        // The build number decides wherever there is one, whatever the sound system says.
        BuildCase{"BuildBelowFirst", 20347, Answer::Value, true, Answer::Value, 20347, false},
        BuildCase{"FirstBuild", 20348, Answer::Value, false, Answer::Value, 20348, true},
        BuildCase{"Windows11Build", 22631, Answer::Value, false, Answer::Value, 22631, true},
        BuildCase{"NoBuildCaptureAvailable", std::nullopt, Answer::Value, true, Answer::Value,
                  std::nullopt, true},
        BuildCase{"NoBuildNoCapture", std::nullopt, Answer::Value, false, Answer::Value,
                  std::nullopt, false},
        BuildCase{"VersionQueryFails", 22631, Answer::Fails, false, Answer::Value, std::nullopt,
                  false},
        BuildCase{"CaptureCheckFails", std::nullopt, Answer::Value, true, Answer::Fails,
                  std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildCheckOnThisSystem, LinuxHasNoBuildAndNoCaptureWithoutASoundServer) {
    testing::TemporaryFolder folder;
    // Points at a socket that does not exist in a fresh folder, so the result stays the same on a
    // machine with a running sound server.
    testing::ScopedEnv no_server("PULSE_SERVER", "unix:" + (folder.path() / "no-socket").string());
    EXPECT_EQ(get_windows_build(), std::nullopt);
    EXPECT_FALSE(process_loopback_supported());
}

}  // namespace
}  // namespace velmora
