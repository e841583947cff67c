// The sizing rules and address parts of the dialogs, without a window.
#include "dialogs/dialog_sizing.h"

#include <gtest/gtest.h>

#include "dialogs/addresses.h"

namespace velmora {
namespace {

TEST(HelpDialogSize, FollowsTheDisplaysClientAreaWithinItsBounds) {
    struct Case {
        std::optional<DialogSize> client;
        DialogSize expected;
    };
    const Case cases[] = {
        {DialogSize{1920, 1040}, {560, 884}},
        {DialogSize{600, 560}, {540, 480}},   // 476 raised to 480
        {DialogSize{576, 432}, {520, 480}},   // 518.4 truncated to 518, raised to 520
        {DialogSize{622, 1000}, {559, 850}},  // 559.8 truncated
        {DialogSize{1280, 1024}, {560, 870}},
        {std::nullopt, {560, 640}},      // the display could not be asked
        {DialogSize{0, 0}, {560, 640}},  // nor one without a client area
    };
    for (const Case& c : cases) {
        const DialogSize size = help_dialog_size(c.client);
        EXPECT_EQ(size, c.expected)
            << (c.client ? c.client->width : -1) << "x" << (c.client ? c.client->height : -1)
            << " gave " << size.width << "x" << size.height;
    }
}

TEST(HelpDialogSize, UsesTheParentsDisplayElseTheFirst) {
    EXPECT_EQ(display_index_for(1), 1);
    EXPECT_EQ(display_index_for(0), 0);
    EXPECT_EQ(display_index_for(-1), 0);            // wxNOT_FOUND: the parent is on no display
    EXPECT_EQ(display_index_for(std::nullopt), 0);  // no parent
}

TEST(TextWrapWidth, ThePreferredWidthOrTheRoomShownWhicheverIsLess) {
    const struct {
        int preferred;
        int room;
        int expected;
    } cases[] = {
        {660, 720, 660},  // room enough: the text's own width
        {660, 660, 660},
        {660, 590, 590},                  // the settings page at its minimum size
        {520, 440, 440},                  // a text beside a button has the room right of it
        {660, 150, MIN_TEXT_WRAP_WIDTH},  // never a word or two to a line
        {660, 0, 660},                    // not laid out yet
        {660, -32, 660},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_wrap_width(c.preferred, c.room), c.expected)
            << c.preferred << " in " << c.room;
    }
}

TEST(Addresses, TheHostOfAWebAddressLabelsItsLink) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://velmora.example", "velmora.example"},
        {"https://velmora.example/", "velmora.example"},
        {"https://www.velmora.example:8443/start?x#y", "www.velmora.example"},
        {"velmora.example", "velmora.example"},
    };
    for (const auto& [url, host] : cases) {
        EXPECT_EQ(host_of(url), host) << url;
    }
}

}  // namespace
}  // namespace velmora
