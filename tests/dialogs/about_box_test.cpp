// The about box: identity, summary, links, logo, size and close paths.
#include "dialogs/about_box.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/wx_test_app.h"
#include "dialogs/addresses.h"
#include "dialogs/dialog_look.h"
#include "dialogs/modal_test_support.h"
#include "dialogs/resource_dir.h"
#include "support/process_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace velmora::testing;

// Searches the tree below `window` depth first, each match coming ahead of the matches inside it
// and siblings in GetChildren order. The tests lean on that order when they index the result, as
// in labels[0] or texts[2]. A child of another type is not collected but is still searched, and
// `window` itself is never part of the result.
template <typename T>
std::vector<T*> children_of(wxWindow* window) {
    std::vector<T*> found;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* typed = dynamic_cast<T*>(child)) {
            found.push_back(typed);
        }
        for (T* below : children_of<T>(child)) {
            found.push_back(below);
        }
    }
    return found;
}

class AboutBoxTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Destroy on a dialog only queues it for deletion; idle processing carries that out, so no
        // box lingers into the next test.
        wxTheApp->ProcessIdle();
        EXPECT_EQ(shown_modal_dialog(), nullptr);
    }
};

TEST_F(AboutBoxTest, ShowsNameVersionSummaryAndTwoWorkingLinks) {
    std::vector<std::string> opened;
    // Declared after `opened`, which its callback refers to, so it goes away first.
    ScopedAddressOpener recorder([&](const std::string& url) { opened.push_back(url); });
    auto* box = new AboutDialog(nullptr, "1.1.2");
    EXPECT_EQ(box->GetTitle(), "About Velmora");
    EXPECT_FALSE(box->HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(box->app_version, "1.1.2");

    std::vector<std::string> labels;
    std::vector<wxStaticText*> links;
    for (wxStaticText* text : children_of<wxStaticText>(box)) {
        labels.push_back(text->GetLabel().utf8_string());
        // Underlining is what tells a link from the other static texts here.
        if (text->GetFont().GetUnderlined()) {
            links.push_back(text);
        }
    }
    // Stops the test before the fixed indexes below could run past the end. Six is the four texts
    // checked by position plus the two links.
    ASSERT_GE(labels.size(), 6u);
    EXPECT_EQ(labels[0], "Velmora");
    EXPECT_EQ(labels[1], "Version 1.1.2");
    EXPECT_EQ(labels[3], "Links");
    // Wrapping puts line breaks into the label, so breaks become spaces on both sides and only the
    // words are compared.
    wxString summary = wxString::FromUTF8(labels[2]);
    summary.Replace("\n", " ");
    EXPECT_EQ(summary.utf8_string(), [] {
        std::string joined = about_summary(usage_host());
        std::replace(joined.begin(), joined.end(), '\n', ' ');
        return joined;
    }());
    // Searched in the label as wrapped, so a line break inside the host name would fail here.
    EXPECT_NE(labels[2].find(usage_host()), std::string::npos);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->GetLabel().utf8_string(), host_of(website_url()));
    EXPECT_EQ(links[1]->GetLabel().utf8_string(), "Support — " + support_mail());
    for (wxStaticText* link : links) {
        // The event goes straight to the link's handler, so the box need not be shown and no real
        // pointer is involved.
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        link->GetEventHandler()->ProcessEvent(press);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{website_url(), "mailto:" + support_mail()}));
    box->Destroy();
}

TEST_F(AboutBoxTest, SummaryWrapsAt400AndTheBoxIsAtLeastItsMinimumAndItsContent) {
    auto* box = new AboutDialog(nullptr, "1.1.2");
    const auto texts = children_of<wxStaticText>(box);
    ASSERT_GE(texts.size(), 3u);
    const wxStaticText* summary = texts[2];
    // More than two breaks means at least four lines, which proves that the summary really was
    // wrapped.
    EXPECT_GT(summary->GetLabel().Freq('\n'), 2);
    for (const wxString& line : wxSplit(summary->GetLabel(), '\n')) {
        EXPECT_LE(summary->GetTextExtent(line).x, AboutDialog::SUMMARY_WRAP_WIDTH) << line;
    }
    EXPECT_EQ(box->GetMinSize(), wxSize(440, 420));
    // No text clipped: the box is as large as what it holds, and its minimum.
    const wxSize size = box->GetSize();
    const wxSize best = box->GetBestSize();
    EXPECT_GE(size.x, best.x);
    EXPECT_GE(size.y, best.y);
    EXPECT_GE(size.x, 440);
    EXPECT_GE(size.y, 420);
    box->Destroy();
}

TEST_F(AboutBoxTest, ShowsTheProgramsLogoAt64Pixels) {
    // Checked first so that an absent picture is reported as such, not as a wrong bitmap count
    // below.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(_resource_dir()) / "logo.png"));
    auto* box = new AboutDialog(nullptr, "1.1.2");
    const auto bitmaps = children_of<wxStaticBitmap>(box);
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0]->GetBitmap().GetSize(), wxSize(64, 64));
    box->Destroy();
}

TEST(AboutLogo, AnyPictureIs64PixelsAndAMissingOrBrokenOneIsNone) {
    TemporaryFolder folder;
    const auto dir = folder.path();
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;  // writes "logo.png" or not
        bool shown;
    };
    // The two real pictures have different proportions, one larger and one smaller than the
    // target, yet both must come out as 64 by 64.
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}, false},
        {"not a PNG", [](const std::filesystem::path& p) { std::ofstream(p) << "not a picture"; },
         false},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         false},
        {"wide 200x50",
         [](const std::filesystem::path& p) {
             wxImage(200, 50).SaveFile(wxString::FromUTF8(p.string()), wxBITMAP_TYPE_PNG);
         },
         true},
        {"tiny 3x7",
         [](const std::filesystem::path& p) {
             wxImage(3, 7).SaveFile(wxString::FromUTF8(p.string()), wxBITMAP_TYPE_PNG);
         },
         true},
    };
    // The last two cases save PNG files when they are run below, which needs this handler. It is
    // added only if none is registered, and wxImage then owns it.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    for (const Case& c : cases) {
        const std::filesystem::path logo = dir / "logo.png";
        // remove_all also clears the directory left by the "a folder" case, and does nothing when
        // the path does not exist.
        std::filesystem::remove_all(logo);
        c.make(logo);
        const wxBitmap bitmap = load_about_logo(dir.string());
        EXPECT_EQ(bitmap.IsOk(), c.shown) << c.name;
        if (bitmap.IsOk()) {
            EXPECT_EQ(bitmap.GetSize(), wxSize(64, 64)) << c.name;
        }
    }
}

TEST_F(AboutBoxTest, EveryClosePathEndsTheModalLoopWithClose) {
    // Each way of closing gets a box of its own, deleted before the next one is made.
    for (CloseBy how : {CloseBy::CloseButton, CloseBy::Escape, CloseBy::Enter, CloseBy::CloseBox}) {
        auto* box = new AboutDialog(nullptr, "1.1.2");
        EXPECT_EQ(box->GetDefaultItem(), box->FindWindow(wxID_CLOSE));
        // Zero differs from wxID_CLOSE, so the check below passes only if ShowModal returned that
        // value.
        int result = 0;
        // ShowModal blocks until the dialog ends, so the closing action is handed over separately,
        // to act on the dialog while it is shown.
        while_modal([&] { result = box->ShowModal(); },
                    [&](wxDialog& shown) { close_dialog(shown, how); });
        EXPECT_EQ(result, wxID_CLOSE) << name_of(how);
        box->Destroy();
        wxTheApp->ProcessIdle();
    }
}

}  // namespace
}  // namespace velmora
