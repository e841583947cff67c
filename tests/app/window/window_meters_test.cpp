// The input lamp and the output gauges driven from the engine's levels.
#include "app/window/delay_fixture.h"
#include "controls/screen_probe.h"

namespace velmora::testing {
namespace {

// One block of a steady level on every channel of the running stream.
void play_level(FakeAudio& audio, float level) {
    const auto stream = audio.last_stream();
    std::vector<float> input(1024 * static_cast<std::size_t>(stream->request.channels), level);
    std::vector<float> output;
    ASSERT_TRUE(stream->pump(input, output));
}

TEST_F(DelayTest, TheGaugesRiseHalfwayAndFallATenthOfTheWayPerTick) {
    // Full scale: the smoothing's own figures, 62, 93, 109 ... on the way up.
    play_level(*audio, 1.0f);
    for (int expected : {62, 93, 109, 117}) {
        frame->_update_meters();
        EXPECT_EQ(frame->vu_meter_L->GetValue(), expected);
        EXPECT_EQ(frame->vu_meter_R->GetValue(), expected);
    }
    play_level(*audio, 0.0f);
    frame->_update_meters();
    EXPECT_EQ(frame->vu_meter_L->GetValue(), 105) << "a tenth of the way down from 117.2";
}

struct Layout {
    const char* input;
    const char* output;
    bool gauges_move;
};

TEST_F(WindowTest, OneOrTwoOutputChannelsDriveBothGaugesAndMoreLeaveThemAlone) {
    finish_startup();
    use_devices({device(0, "Mono In", 1, 0), device(1, "Mono Out", 0, 1),
                 device(2, "Stereo In", 2, 0), device(3, "Stereo Out", 0, 2),
                 device(4, "Eight In", 8, 0), device(5, "Eight Out", 0, 8)});
    const Layout layouts[] = {{"Stereo In", "Stereo Out", true},
                              {"Mono In", "Mono Out", true},
                              {"Eight In", "Eight Out", false}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.input);
        ASSERT_TRUE(frame->session().configure_and_start_stream(layout.input, layout.output));
        frame->meters.smoothed_levels = {0.0, 0.0};
        frame->vu_meter_L->SetValue(7);
        frame->vu_meter_R->SetValue(7);
        play_level(*audio, 0.5f);
        frame->_update_meters();
        const int expected = layout.gauges_move ? 31 : 7;
        EXPECT_EQ(frame->vu_meter_L->GetValue(), expected);
        EXPECT_EQ(frame->vu_meter_R->GetValue(), expected);
    }
}

TEST_F(DelayTest, TheLampFollowsTheInputWhileTheTicksRunOnTheirOwn) {
    frame->Show();
    ASSERT_TRUE(pump_events_until([&] { return frame->IsShownOnScreen(); }));
    const wxWindow& lamp = *frame->traffic_light_indicator;
    const wxPoint centre(lamp.GetClientSize().x / 2, lamp.GetClientSize().y / 2);
    EXPECT_EQ(wait_for_screen_pixel(lamp, centre, wxColour(SIGNAL_RED)), wxColour(SIGNAL_RED));

    // Just above the threshold counts as signal; the first change needs no hold.
    play_level(*audio, 0.0051f);
    EXPECT_EQ(wait_for_screen_pixel(lamp, centre, wxColour(SIGNAL_GREEN)), wxColour(SIGNAL_GREEN));
    // Silence again: red once the hold has passed, with no call from the test.
    play_level(*audio, 0.0f);
    EXPECT_EQ(wait_for_screen_pixel(lamp, centre, wxColour(SIGNAL_RED)), wxColour(SIGNAL_RED));
}

}  // namespace
}  // namespace velmora::testing
