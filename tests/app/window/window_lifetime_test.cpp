// Closing the main window while audio runs, and calls that arrive too late.
#include "app/window/window_fixture.h"
#include "engine/audio_processor.h"

namespace velmora::testing {
namespace {

TEST_F(WindowTest, ClosingWhileAudioRunsClosesTheStreamFirst) {
    finish_startup();
    use_devices({device(0, "In", 2, 0), device(1, "Out", 0, 2)});
    ASSERT_TRUE(frame->session().configure_and_start_stream("In", "Out"));
    const auto stream = audio->last_stream();
    std::vector<float> input(2048, 0.1f), output;
    ASSERT_TRUE(stream->pump(input, output));

    frame->Close();
    EXPECT_TRUE(stream->closed);
    EXPECT_FALSE(stream->pump(input, output)) << "no block may reach a closing window";
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(frame) << "the close handler destroys the window";
}

TEST_F(WindowTest, DeferredCallsForAGoneWindowAreDropped) {
    finish_startup();
    use_devices({device(0, "In", 2, 0), device(1, "Out", 0, 2)});
    ASSERT_TRUE(frame->session().configure_and_start_stream("In", "Out"));
    // Engine reports queued for the window, then the window goes before they run.
    frame->session().proc->reset_state(true);
    frame->_on_global_dump();
    frame->Destroy();
    wxTheApp->ProcessIdle();
    ASSERT_FALSE(frame);
    settle();  // nothing queued for the window may run now
}

}  // namespace
}  // namespace velmora::testing
