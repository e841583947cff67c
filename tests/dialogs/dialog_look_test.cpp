// The look helpers that every dialog shares, the data folder and the
// device-update event.
#include "dialogs/dialog_look.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/statline.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "controls/wx_test_app.h"
#include "dialogs/resource_dir.h"
#include "dialogs/update_devices_event.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::TestFrame;

// What one sizer item is, for comparing a section's layout with a table.
struct Item {
    std::string kind;  // "spacer", "heading", "text", "link", "line"
    int size = 0;      // the spacer's height; unused for windows
    int flag = 0;
    int border = 0;

    // Compares all four members, so a table row must match kind, size, flag and border exactly.
    bool operator==(const Item&) const = default;
};

// Lets GoogleTest print a mismatching layout as readable items.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{" << item.kind << " " << item.size << " flag=" << item.flag
               << " border=" << item.border << "}";
}

// Turns a sizer's items into comparable rows, in layout order. The sizer may hold only spacers and
// windows, because the font of anything that is not a spacer or a line is read through its window.
// Underlining is tested before weight, so a bold underlined text counts as a link.
std::vector<Item> describe(const wxSizer& sizer) {
    std::vector<Item> items;
    for (const wxSizerItem* item : sizer.GetChildren()) {
        if (item->IsSpacer()) {
            items.push_back({"spacer", item->GetSpacer().y, item->GetFlag(), item->GetBorder()});
            continue;
        }
        const wxWindow* window = item->GetWindow();
        std::string kind = "?";
        if (dynamic_cast<const wxStaticLine*>(window) != nullptr) {
            kind = "line";
        } else if (window->GetFont().GetUnderlined()) {
            kind = "link";
        } else if (window->GetFont().GetWeight() == wxFONTWEIGHT_BOLD) {
            kind = "heading";
        } else {
            kind = "text";
        }
        items.push_back({kind, 0, item->GetFlag(), item->GetBorder()});
    }
    return items;
}

TEST(DialogLook, DocSectionLayoutFollowsItsLinksAndRule) {
    // Every section starts with these three items; only what follows depends on the links and the
    // rule.
    const std::vector<Item> head = {
        {"heading", 0, wxTOP, 2}, {"spacer", 4}, {"text", 0, wxEXPAND, 0}};
    const std::vector<Item> ruled = {{"spacer", 12}, {"line", 0, wxEXPAND, 0}, {"spacer", 12}};
    struct Case {
        std::vector<DocLink> links;
        bool rule;
        std::vector<Item> tail;
    };
    // Links bring a spacer of 6 ahead of them and a bottom border of 3 each. The end is either the
    // ruled trio or a single spacer of 4. Two links without a rule thus give 3 + 4 = 7 items, and
    // one link with a rule gives 3 + 5 = 8.
    const Case cases[] = {
        {{}, true, ruled},
        {{}, false, {{"spacer", 4}}},
        {{{"One", "https://one.example"}},
         true,
         {{"spacer", 6}, {"link", 0, wxBOTTOM, 3}, ruled[0], ruled[1], ruled[2]}},
        {{{"One", "https://one.example"}, {"Two", "mailto:two@two.example"}},
         false,
         {{"spacer", 6}, {"link", 0, wxBOTTOM, 3}, {"link", 0, wxBOTTOM, 3}, {"spacer", 4}}},
    };
    for (const Case& c : cases) {
        TestFrame frame;
        // Never set on the panel, so the panel does not try to delete this local object.
        wxBoxSizer sizer(wxVERTICAL);
        _add_doc_section(frame.panel(), &sizer, 480, "Title", "Body", c.links, c.rule);
        std::vector<Item> expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(describe(sizer), expected) << c.links.size() << " links, rule " << c.rule;
        sizer.Clear(false);  // the frame owns the windows
    }
}

TEST(DialogLook, FontsTakeSizeWeightAndFamilyInThatOrder) {
    const wxFont fixed = _font(9, wxFONTWEIGHT_NORMAL, wxFONTFAMILY_TELETYPE);
    EXPECT_EQ(fixed.GetPointSize(), 9);
    EXPECT_EQ(fixed.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(fixed.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_TRUE(fixed.IsFixedWidth());
    EXPECT_FALSE(fixed.GetUnderlined());

    TestFrame frame;
    const wxStaticText* heading = _section_heading(frame.panel(), "Links");
    EXPECT_EQ(heading->GetFont().GetPointSize(), 11);
    EXPECT_EQ(heading->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // Asks whether a colour was set at all, since the default one depends on the desktop theme.
    EXPECT_FALSE(heading->UseForegroundColour()) << "a heading keeps the default colour";

    auto* muted = new wxStaticText(frame.panel(), wxID_ANY, "grey");
    _set_muted(muted);
    EXPECT_EQ(muted->GetForegroundColour(), wxColour(90, 90, 90));
}

TEST(DialogLook, BodyTextKeepsItsBreaksAndWrapsLongLinesBetweenWords) {
    TestFrame frame;
    const wxString long_line = "words that together are much wider than one hundred pixels of text";
    const wxStaticText* body = _body_text(frame.panel(), "First\n\n" + long_line, 100);
    const wxString shown = body->GetLabel();
    // The two written breaks must survive as an empty line, with the long text starting right
    // after it.
    EXPECT_TRUE(shown.StartsWith("First\n\nwords ")) << shown;
    // Two of the breaks come from the text itself, so more than three means that wrapping added at
    // least two.
    EXPECT_GT(shown.Freq('\n'), 3) << "the long line was not wrapped";
    wxString rejoined = shown;
    // A wrap swaps one space for one break, so turning breaks back into spaces restores the text.
    // The two written breaks become the two spaces after "First" in the expected string.
    rejoined.Replace("\n", " ");
    EXPECT_EQ(rejoined, "First  " + long_line) << "wrapping lost or split a word";
    for (const wxString& line : wxSplit(shown, '\n')) {
        EXPECT_LE(body->GetTextExtent(line).x, 100) << line;
    }
}

TEST(DialogLook, LinkOpensItsAddressOnEveryLeftPressAndOnNothingElse) {
    std::vector<std::string> opened;
    ScopedAddressOpener recorder([&](const std::string& url) { opened.push_back(url); });
    TestFrame frame;
    wxStaticText* link = _make_link(frame.panel(), "Support", "mailto:support@velmora.example");
    EXPECT_EQ(link->GetForegroundColour(), wxColour(20, 90, 180));
    EXPECT_TRUE(link->GetFont().GetUnderlined());
    EXPECT_TRUE(link->GetCursor().IsOk());

    // Two of these five events are left presses, hence the two addresses expected at the end; the
    // right, middle and release events must add none.
    for (wxEventType type :
         {wxEVT_RIGHT_DOWN, wxEVT_LEFT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent press(type);
        press.SetEventObject(link);
        link->GetEventHandler()->ProcessEvent(press);
    }
    // Return pressed on the link must not open it either.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_RETURN;
    link->GetEventHandler()->ProcessEvent(key);

    EXPECT_EQ(opened, std::vector<std::string>(2, "mailto:support@velmora.example"));
}

TEST(DialogLook, ResourceDirIsTheAbsoluteFolderOfTheProgram) {
    const std::filesystem::path dir = _resource_dir();
    EXPECT_TRUE(dir.is_absolute()) << dir;
    // Relies on a file of exactly this name lying in the folder, so renaming the test program
    // means changing it here too.
    EXPECT_TRUE(std::filesystem::exists(dir / "dialogs_look_test")) << dir;
}

TEST(DialogLook, UpdateDevicesEventsPostedFromAnotherThreadArriveOnTheGuiThread) {
    EXPECT_EQ(UpdateDevicesEvent().GetEventType(), EVT_UPDATE_DEVICES_ID);
    EXPECT_EQ(UpdateDevicesEvent().GetId(), 0);
    TestFrame frame;
    int received = 0;
    // Combined with each event's result, so a single delivery on another thread leaves it false
    // for good.
    bool on_gui_thread = true;
    frame.panel()->Bind(EVT_UPDATE_DEVICES, [&](UpdateDevicesEvent& event) {
        ++received;
        on_gui_thread = on_gui_thread && wxThread::IsMain();
        EXPECT_EQ(event.GetEventType(), EVT_UPDATE_DEVICES_ID);
    });
    std::thread monitor([&] {
        for (int i = 0; i < 3; ++i) {
            UpdateDevicesEvent tick;
            // wxPostEvent queues a copy and returns at once, so `tick` may go out of scope before
            // the event is handled.
            wxPostEvent(frame.panel(), tick);
        }
    });
    // Joining before any events are pumped cannot block, as the thread does not wait for its
    // events to be handled. All three are queued by then.
    monitor.join();
    // Only here does the GUI thread run the handler; if fewer than three events arrive, the wait
    // gives up after the default five seconds and the check fails.
    EXPECT_TRUE(testing::pump_events_until([&] { return received == 3; }));
    EXPECT_TRUE(on_gui_thread);
}

}  // namespace
}  // namespace velmora
