/*
 * Runs the thin wrappers around the audio client calls, and the activation that yields such a
 * client, against fakes whose outcomes come from a script. A script is filled in first, the fake
 * is driven through one wrapper at a time, and the outcome is read from the returned value or from
 * the text of a CaptureError. That text is a fixed prefix followed by the result code in hex, so
 * the tests pin whole strings. The activation cases also check the wait limit and what was passed
 * on to the system.
 */
#include <gtest/gtest.h>

#include "capture/audio_client_calls.h"
#include "capture/loopback_activation.h"
#include "fake_loopback_system.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioClient;
using testing::FakeClientScript;
using testing::FakeLoopbackSystem;

TEST(ResultCodes, FailureIsTheTopBitWhateverTheSignedness) {
    // Success is not the same as zero: S_FALSE is a different code from S_OK and still must not
    // count as a failure.
    EXPECT_FALSE(_hr_failed(platform::S_OK));
    EXPECT_FALSE(_hr_failed(platform::S_FALSE));
    EXPECT_TRUE(_hr_failed(platform::E_NOINTERFACE));
    // The bits of E_NOINTERFACE again, here as an unsigned number. As such it is positive, so a
    // plain comparison with zero would take it for success.
    EXPECT_TRUE(_hr_failed(0x80004002u));
    EXPECT_TRUE(_hr_failed(platform::RPC_E_CHANGED_MODE));
}

struct TextCase {
    platform::ResultCode hr;
    const char* expected;
};

class ResultTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(ResultTextTable, EightUpperCaseHexDigitsAfterThePrefix) {
    EXPECT_EQ(result_text("GetBuffer failed: 0x", GetParam().hr), GetParam().expected);
}

// Short codes are padded on the left, 0xABC to 00000ABC, and a success code is formatted like the
// others. The all-ones code checks that a negative value keeps to eight digits.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultTextTable,
    ::testing::Values(TextCase{platform::E_NOINTERFACE, "GetBuffer failed: 0x80004002"},
                      TextCase{platform::AUDCLNT_E_DEVICE_INVALIDATED,
                               "GetBuffer failed: 0x88890004"},
                      TextCase{platform::result_code(0xFFFFFFFFu), "GetBuffer failed: 0xFFFFFFFF"},
                      TextCase{platform::S_OK, "GetBuffer failed: 0x00000000"},
                      TextCase{0xABC, "GetBuffer failed: 0x00000ABC"}));

// Each call on a client whose step fails, and the text it must raise.
TEST(AudioClientCalls, EachFailingCallNamesItselfAndItsCode) {
    // One script can fail several steps at once because the test calls each wrapper directly; no
    // step has to succeed before the next is reached.
    FakeClientScript script;
    script.initialize = platform::AUDCLNT_E_UNSUPPORTED_FORMAT;
    script.buffer_size = platform::E_FAIL;
    script.start = platform::AUDCLNT_E_NOT_INITIALIZED;
    script.set_event = platform::E_INVALIDARG;
    script.capture_client = platform::E_NOINTERFACE;
    script.get_buffer = platform::AUDCLNT_E_DEVICE_INVALIDATED;
    // Unlike the failures above, this one must not surface: the wrapper answers with a packet size
    // of 0.
    script.next_packet_size = platform::E_FAIL;
    FakeAudioClient client(script);
    // ADD_FAILURE records the missing exception without throwing, so the checks after it still
    // run. An exception of another type is not caught here and fails the whole test.
    const auto expect_text = [](auto call, const char* text) {
        try {
            call();
            ADD_FAILURE() << "no failure for " << text;
        } catch (const CaptureError& e) {
            EXPECT_STREQ(e.what(), text);
        }
    };
    expect_text([&] { _audio_client_initialize(client, 0, {}); },
                "IAudioClient.Initialize failed: 0x88890008");
    expect_text([&] { _audio_client_get_buffer_size(client); }, "GetBufferSize failed: 0x80004005");
    expect_text([&] { _audio_client_start(client); }, "IAudioClient.Start failed: 0x88890001");
    expect_text([&] { _audio_client_set_event(client, nullptr); },
                "SetEventHandle failed: 0x80070057");
    expect_text([&] { _audio_client_get_capture_client(client); },
                "GetService(IAudioCaptureClient) failed: 0x80004002");
    // The capture side is taken straight from the fake, since the wrapper called just before is
    // scripted to refuse it.
    expect_text([&] { _capture_get_buffer(*client.capture()); }, "GetBuffer failed: 0x88890004");
    // The tolerated calls never fail.
    EXPECT_EQ(_capture_get_next_packet_size(*client.capture()), 0u);
    EXPECT_NO_THROW(_audio_client_stop(&client));
    // Stopping accepts a null client, so a caller can stop without first checking that it has one.
    EXPECT_NO_THROW(_audio_client_stop(nullptr));
    EXPECT_NO_THROW(_capture_release_buffer(*client.capture(), 10));
}

TEST(AudioClientCalls, SuccessWithoutACaptureClientIsAFailureWithTheSuccessCode) {
    FakeClientScript script;
    // The call itself reports success and only the pointer is missing, which is why the expected
    // text ends in a code of zeros.
    script.capture_client_null = true;
    FakeAudioClient client(script);
    // The inner catch checks the text and throws again; without that second throw EXPECT_THROW
    // would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                _audio_client_get_capture_client(client);
            } catch (const CaptureError& e) {
                EXPECT_STREQ(e.what(), "GetService(IAudioCaptureClient) failed: 0x00000000");
                throw;
            }
        },
        CaptureError);
}

struct ActivationCase {
    const char* name;
    testing::ActivationScript script;
    const char* expected_error;  // null: a client comes back
};

class ActivationTable : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationTable, OutcomeOfOneActivation) {
    FakeLoopbackSystem system;
    system.script = GetParam().script;
    const auto began = std::chrono::steady_clock::now();
    std::string error;
    std::shared_ptr<platform::AudioClient> client;
    try {
        // The wait is limited to 300 ms. The scripted delays lie well to either side of it: 100 ms
        // must succeed, 600 ms must time out.
        client = _activate_audio_client(system, 4321, false, 300ms);
    } catch (const CaptureError& e) {
        error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - began;
    if (GetParam().expected_error == nullptr) {
        EXPECT_TRUE(client);
        EXPECT_EQ(error, "");
    } else {
        EXPECT_FALSE(client);
        EXPECT_EQ(error, GetParam().expected_error);
    }
    // Checked for failed activations too: the pid and the exclude choice must reach the system
    // whatever comes of the call.
    EXPECT_EQ(system.last_pid, 4321u);
    EXPECT_FALSE(system.last_include);
    // A negative code here means the request was refused at once. The bound of 200 ms is below the
    // 300 ms limit, so running into the timeout would show.
    if (GetParam().script.async_call < 0) {
        EXPECT_LT(took, 200ms) << "a refused activation has nothing to wait for";
    }
}

// Starts from the default script, which is the one that completes, so each case states just the
// field in which it differs.
testing::ActivationScript script_with(auto change) {
    testing::ActivationScript script;
    change(script);
    return script;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ActivationTable,
    ::testing::Values(
        ActivationCase{"completes", {}, nullptr},
        ActivationCase{"completes_within_the_wait", script_with([](auto& s) { s.delay = 100ms; }),
                       nullptr},
        ActivationCase{"refused",
                       script_with([](auto& s) { s.async_call = platform::E_INVALIDARG; }),
                       "ActivateAudioInterfaceAsync failed: 0x80070057"},
        ActivationCase{"never_completes", script_with([](auto& s) { s.never = true; }),
                       "Process loopback activation timed out"},
        ActivationCase{"completes_after_the_wait", script_with([](auto& s) { s.delay = 600ms; }),
                       "Process loopback activation timed out"},
        ActivationCase{"result_unreadable", script_with([](auto& s) { s.call = platform::E_FAIL; }),
                       "GetActivateResult failed: 0x80004005"},
        ActivationCase{"activation_failed", script_with([](auto& s) {
                           // Here the request was accepted and its result could be read; it is the
                           // result's own code that reports the failure, and it has its own
                           // prefix.
                           s.activation = platform::AUDCLNT_E_DEVICE_INVALIDATED;
                       }),
                       "Activation failed: 0x88890004"},
        ActivationCase{"no_client", script_with([](auto& s) { s.null_client = true; }),
                       "Activation returned null IAudioClient"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
