/*
 * Sends real usage pings to a local HTTP server and checks what arrives, what the settings file
 * keeps and what is logged. The fixture gives a test its own settings folder through the
 * environment, so an identifier stored by one launch is there for the next launch in that test and
 * for no other test. Most tests call launch, which joins the ping's thread before requests,
 * settings and log entries are compared. The time-out and stop tests start the ping themselves and
 * look at it while it runs, and the exit test starts a separate probe program, because a process
 * can end only once.
 */
#include "support/telemetry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "platform/settings_store.h"
#include "support/app_version.h"
#include "support/local_http_server_test_support.h"
#include "support/log_capture_test_support.h"
#include "support/ping_body.h"
#include "support/process_test_support.h"
#include "support/telemetry_internal.h"

namespace velmora {
namespace {

using platform::SettingsStore;
using platform::SettingStatus;
using testing::LocalHttpServer;
using testing::ScopedEnv;

// Matched as a part of the entry, since the logged text also carries the cause of the failure.
constexpr char PERSIST_FAILED[] = "telemetry: could not persist install_id";

class TelemetryTest : public ::testing::Test {
  protected:
    // Launches one ping at `url` and waits for its thread to end.
    void launch(const std::string& url, std::string_view version = APP_VERSION,
                std::string_view kind = "start", std::chrono::milliseconds timeout = PING_TIMEOUT) {
        // Joining before returning is what lets the tests read requests, settings and log without
        // any waiting of their own.
        auto ping = _report_to(PingTarget{url, timeout}, version, kind);
        // A failed assertion here leaves launch but not the calling test, which runs on and should
        // then fail on its own count of requests.
        ASSERT_TRUE(ping.has_value()) << "no ping was started";
        ping->join();
    }

    // Has to agree with the place the program derives from XDG_CONFIG_HOME, which the fixture
    // points at the temporary folder.
    std::filesystem::path settings_file() const {
        return config.path() / "velmora" / "settings.ini";
    }
    // Built anew for each call, so a check after a launch does not go through an object made
    // before it.
    SettingsStore store() const { return SettingsStore(settings_file()); }

    // Returns an empty string if the body does not begin with the installId member. The match ends
    // at the first quote, so it suits identifiers without escaped quotes.
    static std::string install_id_in(const testing::ReceivedRequest& request) {
        static const std::regex member(R"re(^\{"installId": "([^"]*)")re");
        std::smatch found;
        return std::regex_search(request.body, found, member) ? found[1].str() : std::string();
    }

    // Must stay above config_home: members are built in the order of declaration, and config_home
    // reads config.path().
    testing::TemporaryFolder config;
    ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().string()};
    // The pings go to 127.0.0.1 directly, whatever proxy the machine is set up with.
    ScopedEnv no_http_proxy{"http_proxy", std::nullopt};
    // Environment names are case-sensitive on Linux, so both spellings of a proxy variable have to
    // be covered.
    ScopedEnv no_http_proxy_upper{"HTTP_PROXY", std::nullopt};
    ScopedEnv no_all_proxy{"all_proxy", std::nullopt};
    ScopedEnv no_all_proxy_upper{"ALL_PROXY", std::nullopt};
    testing::LogCapture log;
};

TEST_F(TelemetryTest, FirstLaunchStoresANewIdentifierAndPostsTheExactPing) {
    LocalHttpServer server;
    launch(server.url());

    ASSERT_EQ(server.requests().size(), 1U);
    const auto request = server.requests()[0];
    // Read from the file first, because the expected body below is built from the stored
    // identifier.
    const auto stored = store().read("install_id");
    ASSERT_EQ(stored.status, SettingStatus::Present);
    // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_match(
        stored.text,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << stored.text;

    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/ping");
    // Compared as a whole string, so member order and spacing count too. The version is written
    // out while launch sends APP_VERSION, so a new release number has to be entered here and in
    // the user-agent check.
    EXPECT_EQ(request.body, "{\"installId\": \"" + stored.text +
                                "\", \"version\": \"1.1.2\", \"kind\": \"start\", "
                                "\"product\": \"velmora\"}");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("user-agent"), "Velmora/1.1.2");

    ASSERT_EQ(log.count("telemetry start -> 204"), 1U);
    EXPECT_EQ(log.matching("telemetry start -> 204")[0].level, "DEBUG");
    // The one entry is the reply status, so storing the new identifier added no entry of its own.
    EXPECT_EQ(log.entries().size(), 1U);
}

TEST_F(TelemetryTest, LaterLaunchSendsTheSameIdentifierWithoutRewritingTheSettings) {
    LocalHttpServer server;
    launch(server.url());
    struct stat before {};
    // The first launch must have created the file, or there would be no inode to compare with
    // later.
    ASSERT_EQ(::stat(settings_file().c_str(), &before), 0);
    const std::string text_before = testing::read_text_file(settings_file());

    launch(server.url());
    struct stat after {};
    ASSERT_EQ(::stat(settings_file().c_str(), &after), 0);
    ASSERT_EQ(server.requests().size(), 2U);
    EXPECT_EQ(install_id_in(server.requests()[0]), install_id_in(server.requests()[1]));
    // Every write replaces the file, so an unchanged inode means no write at all.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(testing::read_text_file(settings_file()), text_before);
}

struct StoredIdCase {
    const char* name;
    const char* stored;
    const char* sent;  // null: a new identifier is made and stored

    // Lets a failing case print its name; without it GoogleTest would fall back to dumping the
    // bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const StoredIdCase& c) {
        return out << c.name;
    }
};

class StoredIdentifierTest : public TelemetryTest,
                             public ::testing::WithParamInterface<StoredIdCase> {};

// Trimming applies to what is sent and not to the file: "  3f2b-hand-edited \t" goes out as
// "3f2b-hand-edited" while the stored text keeps its blanks. A value that is empty or all white
// space counts as no identifier, so a new one is made and written over it.
TEST_P(StoredIdentifierTest, UsableValueIsSentTrimmedAndKeptElseReplaced) {
    store().write("install_id", GetParam().stored);
    LocalHttpServer server;
    launch(server.url());
    ASSERT_EQ(server.requests().size(), 1U);
    const std::string sent = install_id_in(server.requests()[0]);
    const auto stored_after = store().read("install_id");
    if (GetParam().sent != nullptr) {
        EXPECT_EQ(sent, GetParam().sent);
        EXPECT_EQ(stored_after.text, GetParam().stored);
    } else {
        // 32 hexadecimal digits and 4 hyphens, the length of a generated identifier. A hand-edited
        // value is not held to that form.
        EXPECT_EQ(sent.size(), 36U);
        EXPECT_EQ(stored_after.text, sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, StoredIdentifierTest,
                         ::testing::Values(StoredIdCase{"BlanksAround", "  3f2b-hand-edited \t",
                                                        "3f2b-hand-edited"},
                                           StoredIdCase{"Empty", "", nullptr},
                                           StoredIdCase{"OnlyWhiteSpace", " \t  ", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Failing to store the identifier does not stop the ping. Both launches still reach the server,
// and since nothing was kept between them, their identifiers differ.
TEST_F(TelemetryTest, UnwritableSettingsAreLoggedAndEachLaunchSendsANewIdentifier) {
    // A file where the settings folder should be: no process, root included, can write.
    testing::write_text_file(config.path() / "velmora", "not a folder");
    LocalHttpServer server;
    launch(server.url());
    launch(server.url());

    ASSERT_EQ(server.requests().size(), 2U);
    const std::string first = install_id_in(server.requests()[0]);
    const std::string second = install_id_in(server.requests()[1]);
    EXPECT_EQ(first.size(), 36U);
    EXPECT_NE(first, second);
    const auto entries = log.matching(PERSIST_FAILED);
    // One entry per launch: the second launch tries to store again rather than remembering the
    // first failure.
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].level, "DEBUG");
    EXPECT_NE(entries[0].text.find("Could not create the settings folder"), std::string::npos)
        << entries[0].text;
    EXPECT_EQ(log.count("telemetry start -> 204"), 2U);
}

TEST_F(TelemetryTest, BlankVersionReadsWritesSendsAndLogsNothing) {
    for (const char* version : {"", "  \t "}) {
        // No server is needed at this address, because a blank version ends the call before a ping
        // starts.
        EXPECT_FALSE(_report_to(PingTarget{"http://127.0.0.1:9/ping"}, version).has_value());
        // This call takes no address from the test, so it relies on the blank version being
        // refused before anything is sent.
        report(version);
    }
    // Checks the folder rather than the file, so even creating an empty settings folder would fail
    // the test.
    EXPECT_FALSE(std::filesystem::exists(config.path() / "velmora"));
    EXPECT_TRUE(log.entries().empty());
}

struct TrimCase {
    const char* name;
    const char* version;
    const char* kind;
    const char* sent_version;
    const char* sent_kind;

    friend std::ostream& operator<<(std::ostream& out, const TrimCase& c) { return out << c.name; }
};

class TrimmingTest : public TelemetryTest, public ::testing::WithParamInterface<TrimCase> {};

// The trimmed values have to show up in three places: the body, the user agent and the log entry.
// For example, kind "  stop " is logged as "telemetry stop -> 204".
TEST_P(TrimmingTest, VersionAndKindAreSentTrimmedInBodyAndUserAgent) {
    LocalHttpServer server;
    launch(server.url(), GetParam().version, GetParam().kind);
    ASSERT_EQ(server.requests().size(), 1U);
    const auto request = server.requests()[0];
    const std::string id = install_id_in(request);
    // The expected body comes from ping_body, so this checks trimming alone; the exact text of a
    // body is pinned by the first-launch test.
    EXPECT_EQ(request.body, ping_body(id, GetParam().sent_version, GetParam().sent_kind, PRODUCT));
    EXPECT_EQ(request.headers.at("user-agent"), std::string("Velmora/") + GetParam().sent_version);
    EXPECT_EQ(log.count(std::string("telemetry ") + GetParam().sent_kind + " -> 204"), 1U);
}

// A kind that is empty or blank falls back to "start", unlike a blank version, which prevents the
// ping.
INSTANTIATE_TEST_SUITE_P(
    Values, TrimmingTest,
    ::testing::Values(TrimCase{"VersionWithBlanks", " 1.1.2\t", "start", "1.1.2", "start"},
                      TrimCase{"EmptyKind", "1.1.2", "", "1.1.2", "start"},
                      TrimCase{"BlankKind", "1.1.2", " \t ", "1.1.2", "start"},
                      TrimCase{"KindWithBlanks", "1.1.2", "  stop ", "1.1.2", "stop"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
    const char* name;
    const char* status_line;
    const char* expected_entry;

    friend std::ostream& operator<<(std::ostream& out, const ReplyCase& c) { return out << c.name; }
};

class ReplyStatusTest : public TelemetryTest, public ::testing::WithParamInterface<ReplyCase> {};

// A reply gives exactly one entry, whether it counts as success or failure, and failures stay at
// debug level as well.
TEST_P(ReplyStatusTest, StatusIsLoggedAtDebugLevel) {
    LocalHttpServer server(GetParam().status_line);
    launch(server.url());
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].message, GetParam().expected_entry);
    EXPECT_EQ(entries[0].level, "DEBUG");
    EXPECT_EQ(entries[0].text.find('\n'), std::string::npos) << "no trace belongs to this entry";
}

// 204 and 200 are logged as kind and status. 500 and 301 are both failures, and their entries
// repeat the reason phrase from the status line, as in "HTTP Error 301: Moved Permanently".
INSTANTIATE_TEST_SUITE_P(
    Values, ReplyStatusTest,
    ::testing::Values(ReplyCase{"NoContent", "204 No Content", "telemetry start -> 204"},
                      ReplyCase{"OkWithABodyThatIsNotRead", "200 OK", "telemetry start -> 200"},
                      ReplyCase{"ServerError", "500 Internal Server Error",
                                "telemetry failed: HTTP Error 500: Internal Server Error"},
                      ReplyCase{"Redirect", "301 Moved Permanently",
                                "telemetry failed: HTTP Error 301: Moved Permanently"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TelemetryTest, ServerThatNeverAnswersTimesOutOnThePingThread) {
    LocalHttpServer silent(std::nullopt);
    auto ping = _report_to(PingTarget{silent.url(), std::chrono::milliseconds(1000)}, APP_VERSION);
    ASSERT_TRUE(ping.has_value());
    // Once the request has arrived the ping can only be waiting for its reply, so the thread count
    // below does not race with the start of the thread.
    ASSERT_TRUE(silent.wait_for_requests(1));
    // The caller is free while the ping waits for its reply on a thread of its own.
    EXPECT_EQ(testing::count_threads_named("telemetry-ping"), 1);
    ping->join();
    // The join returned because the 1 s time-out ran out, which is logged as a failure and not as
    // a status.
    ASSERT_EQ(log.count("telemetry failed: "), 1U);
    EXPECT_EQ(log.count("telemetry start ->"), 0U);
}

TEST_F(TelemetryTest, TimeOutIsForEachWaitNotForTheWholeExchange) {
    // Four reply lines, each after 0.6 s: 2.4 s in all, against a 1 s time-out.
    LocalHttpServer slow("204 No Content", std::chrono::milliseconds(600));
    // No single wait exceeds 0.6 s, so a limit that starts again with each wait is never reached.
    // A limit on the whole exchange would cut this ping off after 1 s.
    launch(slow.url(), APP_VERSION, "start", std::chrono::milliseconds(1000));
    EXPECT_EQ(log.count("telemetry start -> 204"), 1U);
    EXPECT_EQ(log.count("telemetry failed: "), 0U);
}

TEST_F(TelemetryTest, RefusedConnectionIsLoggedAsAFailedPing) {
    // Nothing listens on this port, so the connection is refused. Only the start of the entry is
    // checked below, which leaves the wording of the cause open.
    launch("http://127.0.0.1:" + std::to_string(testing::closed_local_port()) + "/ping");
    ASSERT_EQ(log.count("telemetry failed: "), 1U);
    EXPECT_EQ(log.entries().size(), 1U);
}

// The program may end while its ping waits in a TLS handshake with a server
// that never answers; the TLS library's exit-time clean-up must not pull the
// ground from under the ping.
TEST_F(TelemetryTest, AnExitDuringTheTlsHandshakeIsCleanEveryTime) {
    LocalHttpServer silent(std::nullopt);
    std::string url = silent.url();
    url.replace(0, url.find(':'), "https");
    constexpr int RUNS = 30;
    int clean = 0;
    for (int run = 0; run < RUNS; ++run) {
        // Ends at a different point of the handshake each time.
        const std::string wait_ms = std::to_string(20 + 7 * run);
        // The child at once becomes the probe and inherits this test's environment, including the
        // settings folder and the cleared proxies. If the exec fails, _exit ends the child without
        // running the test program's exit handlers, and status 127 counts as not clean.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(TELEMETRY_EXIT_PROBE, TELEMETRY_EXIT_PROBE, url.c_str(), wait_ms.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        // Reaps the child before the next one starts, so the runs never overlap.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++clean;
        } else {
            // Records the failure and lets the loop go on, so one run of the test shows which
            // waits end badly. Status 2 would mean wrong arguments to the probe, 127 that it could
            // not be started.
            ADD_FAILURE() << "run " << run << ": "
                          << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                  : "exit status " + std::to_string(WEXITSTATUS(status)));
        }
    }
    EXPECT_EQ(clean, RUNS);
}

TEST_F(TelemetryTest, AStoppedPingEndsWithinItsBoundAndNoLaterPingStarts) {
    LocalHttpServer silent(std::nullopt);
    _report_in_background(PingTarget{silent.url(), std::chrono::milliseconds(6000)}, APP_VERSION);
    // Makes sure the stop meets a ping that is waiting for its reply, not one that has yet to
    // connect.
    ASSERT_TRUE(silent.wait_for_requests(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_usage_pings(PING_EXIT_WAIT));
    // Far less than the 6000 ms time-out, so the ping ended because it was cancelled and not
    // because its wait ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(testing::count_threads_named("telemetry-ping"), 0);
    EXPECT_EQ(log.count("telemetry failed: Cancelled"), 1U);
    // The stop outlasts the call that made it: a background ping asked for afterwards gets no
    // thread.
    _report_in_background(PingTarget{silent.url(), std::chrono::milliseconds(6000)}, APP_VERSION);
    EXPECT_EQ(testing::count_threads_named("telemetry-ping"), 0);
}

TEST_F(TelemetryTest, HandEditedNonAsciiIdentifierIsSentAsUnicodeEscapes) {
    // é is U+00E9 and fits one escape. 😀 is U+1F600, beyond 16 bits, so it becomes a surrogate
    // pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give d83d and lower ten de00.
    store().write("install_id", "id-\xC3\xA9-\xF0\x9F\x98\x80");  // "id-é-😀"
    LocalHttpServer server;
    launch(server.url());
    ASSERT_EQ(server.requests().size(), 1U);
    const std::string body = server.requests()[0].body;
    EXPECT_NE(body.find(R"("installId": "id-\u00e9-\ud83d\ude00")"), std::string::npos) << body;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison.
    EXPECT_TRUE(std::all_of(body.begin(), body.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

TEST(TelemetryEndpoint, ShippedPingGoesOverHttpsToTheConfiguredHostWithSixSecondTimeOut) {
    EXPECT_STREQ(ENDPOINT, "https://" VELMORA_USAGE_HOST "/ping");
    // A default-built target carries the shipped address and time-out. The test only reads them
    // and sends nothing.
    const PingTarget shipped;
    EXPECT_EQ(shipped.url, ENDPOINT);
    EXPECT_EQ(shipped.timeout, std::chrono::seconds(6));
}

}  // namespace
}  // namespace velmora
