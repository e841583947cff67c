// The rules with numbers in them: splash scaling and the labels' formatting.
#include <gtest/gtest.h>

#include <clocale>

#include "audio/audio_backend.h"
#include "app/label_format.h"
#include "app/splash.h"

namespace velmora {
namespace {

TEST(SplashSize, ScalesDownToFitAndTruncatesNeverEnlarges) {
    // The box is 400 by 300 and the smaller ratio applies to both sides. For 800x700 it is
    // 300/700, so the width is 342.86, cut to 342. For 401x300 it is 400/401, so the height is
    // 299.25, cut to 299. A very flat logo can reach a height of 0.
    const std::pair<PixelSize, PixelSize> cases[] = {
        {{1000, 500}, {400, 200}}, {{800, 700}, {342, 300}}, {{401, 300}, {400, 299}},
        {{640, 480}, {400, 300}},  {{1920, 1080}, {400, 225}}, {{300, 200}, {300, 200}},
        {{400, 300}, {400, 300}},  {{480, 240}, {400, 200}},   {{3000, 1}, {400, 0}},
        {{1, 1}, {1, 1}},
    };
    for (const auto& [logo, shown] : cases) {
        EXPECT_EQ(splash_size_for(logo), shown) << logo.width << "x" << logo.height;
    }
}

TEST(LabelTexts, FormatTwoDecimalsWhateverTheLocale) {
    // A decimal comma locale must not leak into the status line.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string restore = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    EXPECT_EQ(two_decimals(7.5), "7.50");
    EXPECT_EQ(two_decimals(30.0), "30.00");
    EXPECT_EQ(two_decimals(0.0), "0.00");
    // Rounded, not cut: truncation would give 7.02.
    EXPECT_EQ(two_decimals(7.0269), "7.03");
    EXPECT_EQ(filler_loaded_status(7.0), "Filler loaded. Delay: 7.00s.");
    EXPECT_EQ(delay_label_text(30.0), "Delay: 30.00 Seconds");
    EXPECT_EQ(file_label_text("/music/jingles/7_second_filler.mp3"), "File: 7_second_filler.mp3");
    EXPECT_EQ(file_label_text("plain.wav"), "File: plain.wav");
    EXPECT_EQ(version_label_text("1.1.2"), "Version 1.1.2");

    // The locale belongs to the whole process, so tests that run afterwards would otherwise
    // inherit it.
    std::setlocale(LC_NUMERIC, restore.c_str());
}

TEST(StreamStatusText, NamesTheSetFlagsInAFixedOrder) {
    EXPECT_EQ(stream_status_text({}), "");
    EXPECT_EQ(stream_status_text({.output_underflow = true}), "output underflow");
    EXPECT_EQ(stream_status_text({.input_overflow = true,
                                  .input_underflow = true,
                                  .output_overflow = true,
                                  .output_underflow = true,
                                  .priming_output = true}),
              "input overflow, input underflow, output overflow, output underflow, "
              "priming output");
    // Flags that are not set leave no gap or extra comma between the names that remain.
    EXPECT_EQ(stream_status_text({.input_underflow = true, .priming_output = true}),
              "input underflow, priming output");
}

}  // namespace
}  // namespace velmora
