// The debug log window: history, live entries from any thread, the bound on
// its view, Clear, Copy All and every way it goes.
#include "dialogs/log_window.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/weakref.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "controls/wx_test_app.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::pump_events_for;
using testing::pump_events_until;

// Stands in for the main window: keeps the log window and is told when it closes.
class HostFrame : public wxFrame, public LogWindowHost {
  public:
    HostFrame() : wxFrame(nullptr, wxID_ANY, "Host", wxPoint(40, 40), wxSize(300, 200)) {}
    // The pointer is only stored for counting and comparing. It is not dereferenced, because the
    // window it names is on its way out when it is reported.
    void _forget_log_window(const LogWindow* window) override { forgotten.push_back(window); }
    std::vector<const LogWindow*> forgotten;
};

// Builds the text a view should hold: the entries "A" and "B" give "A\nB\n", with a newline after
// the last one too, and no entries give an empty string. Line breaks inside an entry stay as they
// are.
std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        text += entry + "\n";
    }
    return text;
}

class LogWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handler = setup_app_logging();
        // Entries logged before this test would otherwise show up in the view and upset exact
        // checks such as the history size of 2.
        handler->clear();
        host = new HostFrame();
        host->Show();
    }
    void TearDown() override {
        // A test may have destroyed the host itself. The weak reference is null by then, which
        // keeps this from destroying it twice.
        if (host) {
            host->Destroy();
        }
        // Destroy() on a top-level window only schedules the deletion. The idle pass carries it
        // out, so the weak reference can be checked right after.
        wxTheApp->ProcessIdle();
        EXPECT_FALSE(host);
    }

    // The new window is a child of the host and is not deleted by the caller: it goes when it is
    // closed or when the host is destroyed.
    LogWindow* open() {
        auto* window = new LogWindow(host);
        window->Show();
        return window;
    }
    static std::string view(const LogWindow* window) {
        return window->text->GetValue().utf8_string();
    }
    // Waits until the view ends with `entry` and its newline.
    static bool shows_last(const LogWindow* window, const std::string& entry) {
        // Looks at the end of the view alone, so callers compare the whole text afterwards to
        // catch lost, doubled or reordered entries.
        return pump_events_until([&] { return view(window).ends_with(entry + "\n"); });
    }

    std::shared_ptr<RingLogHandler> handler;
    wxWeakRef<HostFrame> host;
};

TEST_F(LogWindowTest, OpensWithTheHistoryThenFollowsNewEntries) {
    app_log().info("A");
    app_log().info("B");
    const auto history = handler->get_history();
    ASSERT_EQ(history.size(), 2u);
    LogWindow* window = open();
    EXPECT_EQ(window->GetTitle(), "Debug Log");
    EXPECT_EQ(window->GetSize(), wxSize(720, 420));
    EXPECT_TRUE(window->text->HasFlag(wxTE_DONTWRAP));
    EXPECT_TRUE(window->text->HasFlag(wxHSCROLL));
    EXPECT_TRUE(window->text->IsEditable() == false);
    EXPECT_TRUE(window->text->GetFont().IsFixedWidth());
    // The test pumps no events between opening and this check, so the history has to be in the
    // view already, unlike "C" below, which is waited for.
    EXPECT_EQ(view(window), joined(history));

    app_log().info("C");
    ASSERT_TRUE(shows_last(window, handler->get_history().back()));
    EXPECT_EQ(view(window), joined(handler->get_history()));
    window->Close();
}

TEST_F(LogWindowTest, EmptyHistoryGivesAnEmptyViewUntilTheFirstEntry) {
    LogWindow* window = open();
    pump_events_for(20ms);
    EXPECT_EQ(view(window), "");
    // The entry is logged inside the catch block, while the exception is still the current one, so
    // that its details can become part of the entry.
    try {
        throw std::runtime_error("disk gone");
    } catch (const std::exception&) {
        app_log().exception("Writing failed");
    }
    const std::string entry = handler->get_history().back();
    ASSERT_NE(entry.find('\n'), std::string::npos) << "the failure has its own lines";
    ASSERT_TRUE(shows_last(window, entry));
    // An entry of several lines still counts as one: a single newline follows it, and its inner
    // line breaks are kept.
    EXPECT_EQ(view(window), entry + "\n");
    window->Close();
}

TEST_F(LogWindowTest, EntriesFromAnotherThreadArriveWhileOpenAndNoneReachItAfterItClosed) {
    wxWeakRef<LogWindow> window = open();
    // Joining first means all 200 entries are logged before history.back() is read. The GUI thread
    // is blocked in join() meanwhile, so the view can only catch up in the wait that follows.
    std::thread([] {
        for (int i = 0; i < 200; ++i) {
            app_log().info("from the writer %s", i);
        }
    }).join();
    ASSERT_TRUE(shows_last(window, handler->get_history().back()));
    EXPECT_EQ(view(window), joined(handler->get_history()));

    // Entries already on their way when the window goes are dropped with it.
    std::thread([] { app_log().info("posted, never shown"); }).join();
    window->Close();
    ASSERT_TRUE(pump_events_until([&] { return !window; }));
    EXPECT_EQ(host->forgotten.size(), 1u);
    // There is no value to check here: the entries are logged with the window gone, and pumping
    // events afterwards gives any post still aimed at it the chance to do its damage within this
    // test.
    std::thread([] {
        for (int i = 0; i < 50; ++i) {
            app_log().info("after closing %s", i);
        }
    }).join();
    pump_events_for(50ms);
}

TEST_F(LogWindowTest, ABurstNeverWaitsForTheGuiAndTheViewKeepsTheNewest2000) {
    LogWindow* window = open();
    // The GUI thread does not run while the burst is logged: a listener that
    // waited for it would never let the burst finish.
    auto burst = std::async(std::launch::async, [] {
        for (int i = 0; i < 10000; ++i) {
            app_log().info("burst %s", i);
        }
    });
    ASSERT_EQ(burst.wait_for(20s), std::future_status::ready) << "logging waited for the GUI";
    // Of the 10000 entries the history keeps the newest MAX_LOG_LINES. With 2000 of them that is
    // "burst 8000" to "burst 9999", and the view must hold exactly the same range.
    const auto history = handler->get_history();
    ASSERT_EQ(history.size(), MAX_LOG_LINES);
    ASSERT_TRUE(shows_last(window, history.back()));
    EXPECT_EQ(view(window), joined(history));

    // A view that already holds its 2000 entries drops the oldest as new ones come.
    app_log().info("one more");
    ASSERT_TRUE(shows_last(window, handler->get_history().back()));
    // The new entry pushes out the oldest, so both texts now begin with "burst 8001" and end with
    // "one more".
    EXPECT_EQ(view(window), joined(handler->get_history()));
    window->Close();
}

TEST_F(LogWindowTest, ClearEmptiesViewAndHistoryAndLaterEntriesStillCome) {
    app_log().info("before the clear");
    LogWindow* window = open();
    window->_on_clear();
    EXPECT_EQ(view(window), "");
    EXPECT_TRUE(handler->get_history().empty());

    app_log().info("after the clear");
    const std::string after = handler->get_history().back();
    ASSERT_TRUE(shows_last(window, after));
    EXPECT_EQ(view(window), after + "\n");
    window->Close();
    // Lets the closed window be deleted before a second one opens on the same host.
    wxTheApp->ProcessIdle();

    LogWindow* reopened = open();
    // The second window fills itself from the history, so this shows that the cleared entry is
    // gone there too and not just from the first view.
    EXPECT_EQ(view(reopened), after + "\n");
    reopened->Close();
}

TEST_F(LogWindowTest, CopyAllPutsExactlyTheViewOnTheClipboard) {
    app_log().info("in the history");
    LogWindow* window = open();
    app_log().info("appended later");
    ASSERT_TRUE(shows_last(window, handler->get_history().back()));

    // Returns "<nothing>" when the clipboard holds no text, which keeps that case apart from a
    // copied empty text. The copy after the clear depends on the difference.
    auto clipboard_text = [] {
        wxTextDataObject data;
        EXPECT_TRUE(wxTheClipboard->Open());
        const bool got = wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        return got ? data.GetText().utf8_string() : std::string("<nothing>");
    };
    window->_on_copy();
    EXPECT_EQ(clipboard_text(), joined(handler->get_history()));
    window->_on_clear();
    window->_on_copy();
    EXPECT_EQ(clipboard_text(), "");
    window->Close();
}

TEST_F(LogWindowTest, CloseButtonAndCloseBoxBothTellTheHostAndDestroyTheWindow) {
    for (const bool by_button : {true, false}) {
        wxWeakRef<LogWindow> window = open();
        host->forgotten.clear();
        if (by_button) {
            wxWindow* button = window->FindWindowByLabel("Close");
            ASSERT_NE(button, nullptr);
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
        } else {
            window->Close();  // what the title bar's close box sends
        }
        // Checked before events are pumped: the window is still waiting for its deletion, so
        // window.get() gives its address. The list was emptied at the start of the round, so a
        // second report would fail the comparison as well.
        EXPECT_EQ(host->forgotten, std::vector<const LogWindow*>{window.get()});
        ASSERT_TRUE(pump_events_until([&] { return !window; })) << "by button " << by_button;
    }
}

TEST_F(LogWindowTest, DestroyedWithItsParentItStopsFollowingTheLog) {
    wxWeakRef<LogWindow> window = open();
    // The entry is logged from another thread and no events are pumped before the host goes, so it
    // can still be queued at that moment. The window is not closed here; it goes with its parent.
    std::thread([] { app_log().info("queued as the parent goes"); }).join();
    host->Destroy();
    wxTheApp->ProcessIdle();
    ASSERT_FALSE(window);
    std::thread([] { app_log().info("after the parent went"); }).join();
    pump_events_for(50ms);
}

}  // namespace
}  // namespace velmora
