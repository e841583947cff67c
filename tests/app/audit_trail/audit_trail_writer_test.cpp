/*
 * Drives the writer of audio dumps against real folders and reads the files back. The fixture
 * gives it a clock that stands still, a default folder and a recorder for its status texts, so
 * dumps of one test that go to the same folder compete for the same name. Writes run in the
 * background, hence tests wait for them before they look at files or texts. A gate inside the
 * default-folder callback can hold a write before it knows its folder, which makes the order of
 * two writes certain. The last tests use writers of their own, for two writers in one folder and
 * for a writer destroyed before its write ends.
 */
#include "app/audit_trail_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include "app/audit_trail/audit_trail_test_support.h"
#include "log/log_test_support.h"
#include "support/log_capture_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::constant_block;
using testing::entries_below;
using testing::local_time;
using testing::make_block;
using testing::read_wav;
namespace fs = std::filesystem;

// An upper bound against hanging, far above what these small writes need, so that a slow machine
// does not fail a test.
constexpr auto LONG_WAIT = 30s;

// Belongs to the fixture's clock, 2025-01-31 14:25:01; change both together.
const std::string DUMP_NAME = "DUMP_20250131_142501.wav";
const std::string SAVED = std::string(AUDIT_TRAIL_SAVED_PREFIX) + DUMP_NAME;
const std::string FAILED(AUDIT_TRAIL_ERROR_TEXT);

TEST(AuditTrailName, IsTheLocalTimeOfTheDump) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* name;
    };
    const Case cases[] = {
        {2025, 1, 31, 14, 25, 1, "DUMP_20250131_142501.wav"},
        {2024, 12, 1, 0, 0, 0, "DUMP_20241201_000000.wav"},
        {2030, 7, 9, 23, 59, 59, "DUMP_20300709_235959.wav"},
    };
    for (const Case& c : cases) {
        std::tm parts{};
        // std::tm counts years from 1900 and months from 0, so January 2025 is stored as 125 and
        // 0.
        parts.tm_year = c.year - 1900;
        parts.tm_mon = c.month - 1;
        parts.tm_mday = c.day;
        parts.tm_hour = c.hour;
        parts.tm_min = c.minute;
        parts.tm_sec = c.second;
        EXPECT_EQ(audit_trail_file_name(parts), c.name);
    }
}

TEST(AuditTrailName, ALaterCopyOfTheSameSecondCarriesItsNumber) {
    std::tm parts{};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 11;
    parts.tm_mday = 17;
    parts.tm_hour = 7;
    parts.tm_min = 19;
    parts.tm_sec = 8;
    // The first copy has no number, so suffixes begin at 2; they are not padded with zeros.
    const std::pair<unsigned, const char*> cases[] = {
        {1, "DUMP_20261217_071908.wav"},
        {2, "DUMP_20261217_071908-2.wav"},
        {10, "DUMP_20261217_071908-10.wav"},
    };
    for (const auto& [copy, name] : cases) {
        EXPECT_EQ(audit_trail_file_name(parts, copy), name);
    }
}

TEST(AuditTrailFolder, IsTheTrimmedSettingOrTheDefault) {
    struct Case {
        const char* setting;
        const char* folder;
        int default_asked;
    };
    const Case cases[] = {
        {"/srv/audit", "/srv/audit", 0},       {"  /srv/audit \t", "/srv/audit", 0},
        {"/srv/my audit", "/srv/my audit", 0}, {"", "/home/op/Desktop", 1},
        {" \t\n", "/home/op/Desktop", 1},
    };
    for (const Case& c : cases) {
        // Counts the calls as well as checking the result: the default may be asked for only when
        // nothing is left of the setting after trimming. "/srv/audit" must leave the count at 0,
        // while " \t\n" must raise it to 1.
        int asked = 0;
        auto default_folder = [&asked] {
            ++asked;
            return std::string("/home/op/Desktop");
        };
        EXPECT_EQ(resolve_audit_trail_folder(c.setting, default_folder), fs::path(c.folder))
            << '"' << c.setting << '"';
        EXPECT_EQ(asked, c.default_asked) << '"' << c.setting << '"';
    }
}

class AuditTrailWriterTest : public ::testing::Test {
  protected:
    // The writer's callbacks use members of this fixture, so every write has to end here, while
    // those members still exist. Opening the gate a second time changes nothing.
    void TearDown() override {
        // A test that failed half-way may have left a write waiting at the gate.
        gate.open();
        EXPECT_TRUE(writer->wait_for_pending(LONG_WAIT));
    }

    // Saves and waits until the write has ended.
    void save_and_wait(AudioBlock recording, const std::string& setting) {
        // The recording is moved into the writer. On a timeout ASSERT_TRUE leaves only this
        // helper, and the calling test goes on to its own checks.
        writer->save(std::move(recording), setting);
        ASSERT_TRUE(writer->wait_for_pending(LONG_WAIT));
    }

    // The order of these members matters: the folder paths are built from the scratch folder, and
    // the writer comes last so that it is made after, and destroyed before, everything its
    // callbacks use.
    testing::ScratchFolder scratch;
    const fs::path root = scratch.path();
    const fs::path desktop = root / "Desktop";
    testing::LogCapture log;
    testing::StatusTexts status;
    testing::Gate gate;
    // Set it before save(): the callback reads it without a lock while a write is under way.
    bool hold_default_folder = false;
    std::string default_folder = desktop.string();
    // Stands still unless a test changes it, so repeated saves meet the name of the earlier ones.
    std::chrono::system_clock::time_point now = local_time(2025, 1, 31, 14, 25, 1);

    std::unique_ptr<AuditTrailWriter> writer =
        std::make_unique<AuditTrailWriter>([this](const std::string& text) { status.add(text); },
                                           [this] {
                                               // Only a blank setting leads here, so a save that
                                               // names its folder passes a closed gate.
                                               if (hold_default_folder) {
                                                   gate.wait();
                                               }
                                               return default_folder;
                                           },
                                           [this] { return now; });
};

TEST_F(AuditTrailWriterTest, WritesEveryChannelOldestFrameFirstAs16BitPcmAt44100Hz) {
    for (std::size_t channels : {1u, 2u, 3u}) {
        SCOPED_TRACE(channels);
        // 44117 frames, an odd number, fill no whole number of power-of-two blocks, so a lost or
        // padded last block shows in the frame count.
        const std::size_t frames = 44100 + 17;
        // Every sample differs from its neighbours, so a swapped channel or a
        // shifted frame shows.
        auto pattern = [](std::size_t frame, std::size_t channel) {
            // Each channel is one radian ahead of the one before, and the factor 0.9 keeps the
            // peaks clear of clipping.
            return static_cast<float>(std::sin(0.001 * frame + channel)) * 0.9f;
        };
        const fs::path folder = root / ("ch" + std::to_string(channels));
        save_and_wait(make_block(frames, channels, pattern), folder.string());

        const auto wav = read_wav(folder / DUMP_NAME);
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(wav.info.samplerate, 44100);
        EXPECT_EQ(wav.info.channels, static_cast<int>(channels));
        ASSERT_EQ(wav.info.frames, static_cast<sf_count_t>(frames));
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < channels; ++channel) {
                // Samples are interleaved: with 3 channels, frame 2 of channel 1 is at 2 * 3 + 1 =
                // 7. The tolerance is about one step of a 16-bit sample.
                ASSERT_NEAR(wav.samples[frame * channels + channel], pattern(frame, channel),
                            1.0 / 32767)
                    << "frame " << frame << " channel " << channel;
            }
        }
        EXPECT_EQ(entries_below(folder), std::vector<std::string>{DUMP_NAME});
    }
    // Each channel count had a folder of its own, so the name without a number was free all three
    // times.
    EXPECT_EQ(status.texts(), std::vector<std::string>(3, SAVED));
}

TEST_F(AuditTrailWriterTest, ClipsSamplesBeyondFullScaleInsteadOfWrappingThem) {
    // Wrapped into 16 bits, 1.5 would come out near -16386 instead of 32767. The exact values of
    // full scale lie next to the excessive ones to show that they are not changed.
    const std::vector<float> values{1.5f, -1.5f, 1.0f, -1.0f, 0.0f};
    save_and_wait(
        make_block(values.size(), 1, [&](std::size_t frame, std::size_t) { return values[frame]; }),
        root.string());
    const auto wav = read_wav(root / DUMP_NAME);
    EXPECT_EQ(wav.raw[0], 32767);
    // Both -32767 and -32768 are accepted, since negative full scale may be either, depending on
    // the scaling.
    EXPECT_LE(wav.raw[1], -32767);
    EXPECT_EQ(wav.raw[2], 32767);
    EXPECT_LE(wav.raw[3], -32767);
    EXPECT_EQ(wav.raw[4], 0);
}

TEST_F(AuditTrailWriterTest, LogsTheFullPathAndReportsTheFileNameAlone) {
    save_and_wait(constant_block(100, 2, 0.1f), root.string());
    const auto saved = log.matching("Audit Trail saved: ");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].level, "INFO");
    EXPECT_EQ(saved[0].message, "Audit Trail saved: " + (root / DUMP_NAME).string());
    EXPECT_EQ(status.texts(), std::vector<std::string>{SAVED});
}

TEST_F(AuditTrailWriterTest, WritesIntoTheFolderThatTheSettingNames) {
    struct Case {
        const char* what;
        std::string setting;
        fs::path folder;
    };
    const Case cases[] = {
        {"blank setting: the default folder, created", "  ", desktop},
        {"empty setting: the default folder", "", desktop},
        {"spaces around the path are trimmed", "  " + (root / "chosen").string() + " \t",
         root / "chosen"},
        {"a missing folder several levels deep is created", (root / "a" / "b" / "c").string(),
         root / "a" / "b" / "c"},
    };
    for (const Case& c : cases) {
        save_and_wait(constant_block(10, 1, 0.5f), c.setting);
        EXPECT_TRUE(fs::is_regular_file(c.folder / DUMP_NAME)) << c.what;
        // Two of the cases use the default folder; without this removal the second would find the
        // name taken and get the suffix "-2".
        fs::remove(c.folder / DUMP_NAME);
    }
}

TEST_F(AuditTrailWriterTest, AnUnusableFolderReportsTheErrorAndLeavesNoFile) {
    const fs::path file = root / "not-a-folder.txt";
    std::ofstream(file) << "x";
    struct Case {
        const char* what;
        std::string setting;
        std::string default_folder;
    };
    // /proc takes no new folders, not even from root, so that case fails whoever runs the test. In
    // the last case both the setting and the default are empty, which leaves no folder at all.
    const Case cases[] = {
        {"the folder is a file", file.string(), desktop.string()},
        {"the folder's parent is a file", (file / "audit").string(), desktop.string()},
        {"a folder that cannot be created", "/proc/velmora-audit-trail", desktop.string()},
        {"no default folder is known", "", ""},
    };
    for (const Case& c : cases) {
        // Changing it here is free of a race because the previous write has already ended.
        default_folder = c.default_folder;
        // Taken before the save, so that the check below demands exactly one new text for each
        // failure, neither none nor two.
        const std::size_t reported = status.texts().size();
        save_and_wait(constant_block(1000, 2, 0.5f), c.setting);
        ASSERT_EQ(status.texts().size(), reported + 1) << c.what;
        EXPECT_EQ(status.texts().back(), FAILED) << c.what;
        // The listing covers the whole scratch folder: besides a partial dump, a default folder
        // created by mistake would also show.
        EXPECT_EQ(entries_below(root), std::vector<std::string>{"not-a-folder.txt"}) << c.what;
    }
    const auto failures = log.matching("Audit Trail save failed");
    ASSERT_EQ(failures.size(), std::size(cases));
    for (const auto& entry : failures) {
        EXPECT_EQ(entry.level, "ERROR");
        // The cause follows on further lines of the same entry.
        EXPECT_NE(entry.text.find('\n'), std::string::npos) << entry.text;
    }
}

TEST_F(AuditTrailWriterTest, AReadOnlyFolderReportsTheErrorAndLeavesNoFile) {
    const fs::path folder = root / "read-only";
    // A local of the test, so it is unmounted before the fixture removes the scratch folder around
    // it.
    testing::TmpfsMount mount;
    if (!mount.mount(folder, "size=64k", MS_RDONLY)) {
        // Root is not held back by permission bits, so without the mount there would be nothing to
        // test.
        if (::geteuid() == 0) {
            GTEST_SKIP() << "mounting a read-only tmpfs is not permitted here";
        }
        // Without root the permission bits are enough.
        fs::create_directories(folder);
        // Read and execute permission stay, because listing the folder below needs them; only
        // writing is taken away.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    save_and_wait(constant_block(1000, 2, 0.5f), folder.string());
    EXPECT_EQ(status.texts(), std::vector<std::string>{FAILED});
    EXPECT_TRUE(entries_below(folder).empty());
}

TEST_F(AuditTrailWriterTest, AFullDiskReportsTheErrorAndFreesWhatItWrote) {
    const fs::path folder = root / "small-disk";
    testing::TmpfsMount mount;
    if (!mount.mount(folder, "size=64k")) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    // Three seconds of stereo take 3 * 44100 * 2 * 2 = 529200 bytes, about eight times the 65536
    // bytes of the mount, so the write runs out of space. The later recording needs only 17640
    // bytes and its header.
    save_and_wait(constant_block(3 * 44100, 2, 0.5f), folder.string());
    EXPECT_EQ(status.texts(), std::vector<std::string>{FAILED});
    EXPECT_TRUE(entries_below(folder).empty());

    // The failed write gave its space back, so a recording that fits is saved.
    save_and_wait(constant_block(4410, 2, 0.5f), folder.string());
    EXPECT_EQ(status.texts().back(), SAVED);
    EXPECT_EQ(entries_below(folder), std::vector<std::string>{DUMP_NAME});
}

TEST_F(AuditTrailWriterTest, LaterFilesOfTheSameSecondTakeTheNextFreeNameAndNoneIsReplaced) {
    // Someone else's file already has the third name: it is stepped over and kept.
    const std::string foreign_name = "DUMP_20250131_142501-3.wav";
    testing::write_text(root / foreign_name, "not ours");
    const float levels[] = {0.25f, -0.5f, 0.75f};
    // Saving one after the other ties each level to its name: 0.25 gets the plain name, -0.5 gets
    // "-2", and 0.75 steps over the foreign "-3" to "-4".
    for (float level : levels) {
        save_and_wait(constant_block(4410, 2, level), root.string());
    }
    const std::vector<std::string> names{DUMP_NAME, "DUMP_20250131_142501-2.wav",
                                         "DUMP_20250131_142501-4.wav"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The level tells the recordings apart, so a replaced file would show even if the listing
        // were right.
        EXPECT_NEAR(read_wav(root / names[i]).samples.front(), levels[i], 1e-3) << names[i];
    }
    EXPECT_EQ(testing::read_text(root / foreign_name), "not ours");
    // Sorted as the listing is: "-" comes before ".".
    EXPECT_EQ(entries_below(root),
              (std::vector<std::string>{names[1], foreign_name, names[2], DUMP_NAME}));
    EXPECT_EQ(status.texts(),
              (std::vector<std::string>{SAVED, std::string(AUDIT_TRAIL_SAVED_PREFIX) + names[1],
                                        std::string(AUDIT_TRAIL_SAVED_PREFIX) + names[2]}));
}

TEST_F(AuditTrailWriterTest, AnEarlierDumpWhoseWriteEndsLastIsKeptUnderTheNextName) {
    // The earlier DUMP is held before it writes; the later one finishes first.
    hold_default_folder = true;
    // The blank setting sends this write to the default-folder callback, where it waits at the
    // gate. The next save names the same folder outright and never asks.
    writer->save(constant_block(4410, 2, 0.25f), "");
    writer->save(constant_block(4410, 2, -0.5f), desktop.string());
    // The first text can come only from the second save, as the first is still held. Opening the
    // gate earlier would leave the order of the two to chance.
    ASSERT_TRUE(status.wait_for_count(1, LONG_WAIT));
    gate.open();
    ASSERT_TRUE(writer->wait_for_pending(LONG_WAIT));

    const std::string second = "DUMP_20250131_142501-2.wav";
    // The plain name went to the write that finished first, not to the save that was called first.
    EXPECT_NEAR(read_wav(desktop / DUMP_NAME).samples.front(), -0.5, 1e-3);
    EXPECT_NEAR(read_wav(desktop / second).samples.front(), 0.25, 1e-3);
    EXPECT_EQ(entries_below(desktop), (std::vector<std::string>{second, DUMP_NAME}));
}

TEST(AuditTrailWriterRace, TwoWritersDumpingIntoOneFolderNeverShareAName) {
    // Two writers share nothing but the folder, as two running programs do:
    // only the file system can keep their names apart.
    testing::ScratchFolder scratch;
    testing::StatusTexts status;
    constexpr int DUMPS_EACH = 12;
    // All 24 dumps carry the same second and so want the same name.
    const auto same_second = [] { return local_time(2025, 1, 31, 14, 25, 1); };
    const auto report = [&status](const std::string& text) { status.add(text); };
    // Each save names its folder, so this empty default is not used.
    const auto no_default = [] { return std::string(); };
    AuditTrailWriter first(report, no_default, same_second);
    AuditTrailWriter second(report, no_default, same_second);
    std::thread other([&] {
        for (int i = 0; i < DUMPS_EACH; ++i) {
            second.save(constant_block(2205, 1, -0.5f), scratch.path().string());
        }
    });
    for (int i = 0; i < DUMPS_EACH; ++i) {
        first.save(constant_block(2205, 1, 0.5f), scratch.path().string());
    }
    // The join comes before the waits so that the second writer has been given all its saves;
    // otherwise its wait could end between two of them.
    other.join();
    ASSERT_TRUE(first.wait_for_pending(LONG_WAIT));
    ASSERT_TRUE(second.wait_for_pending(LONG_WAIT));

    std::vector<std::string> expected{DUMP_NAME};
    // Copies 2 to 24 and the plain name make 24 files, so the comparison also finds a skipped
    // number.
    for (int copy = 2; copy <= 2 * DUMPS_EACH; ++copy) {
        expected.push_back("DUMP_20250131_142501-" + std::to_string(copy) + ".wav");
    }
    // Sorted as text to match the listing, which puts "-10" before "-2".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries_below(scratch.path()), expected);
    int positive = 0;
    for (const std::string& name : expected) {
        const auto wav = read_wav(scratch.path() / name);
        ASSERT_EQ(wav.info.frames, 2205) << name;
        // The sign tells which writer made the file. Twelve positive files out of 24 mean that
        // each writer kept all its own and neither replaced one of the other's.
        positive += wav.samples.front() > 0 ? 1 : 0;
    }
    EXPECT_EQ(positive, DUMPS_EACH);
    const auto texts = status.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), FAILED), 0);
}

TEST_F(AuditTrailWriterTest, WaitingForPendingWritesIsBounded) {
    hold_default_folder = true;
    writer->save(constant_block(100, 1, 0.5f), "");
    // The write is held at the gate, so this wait must give up. Giving up does not cancel the
    // write: it still ends with the saved text once the gate opens.
    EXPECT_FALSE(writer->wait_for_pending(50ms));
    gate.open();
    EXPECT_TRUE(writer->wait_for_pending(LONG_WAIT));
    EXPECT_EQ(status.texts(), std::vector<std::string>{SAVED});
}

TEST(AuditTrailWriterLifetime, AWriteOutlivesItsWriterAndNoLongerReports) {
    testing::ScratchFolder scratch;
    testing::StatusTexts status;
    // Shared rather than local, because the callback may still be using it after the writer has
    // gone.
    auto gate = std::make_shared<testing::Gate>();
    // Owned by the write's shared state: it expires when everything the
    // abandoned write touched has been released.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> still_alive = alive;
    const std::string folder = scratch.path().string();
    auto writer =
        std::make_unique<AuditTrailWriter>([&status](const std::string& text) { status.add(text); },
                                           [gate, alive = std::move(alive), folder] {
                                               gate->wait();
                                               return folder;
                                           },
                                           [] { return local_time(2025, 1, 31, 14, 25, 1); });
    writer->save(constant_block(4410, 2, 0.5f), "");
    // Must return although the write still waits: the gate opens only on the next line, so a
    // destructor that waited for the write would hang here.
    writer.reset();
    gate->open();
    // Looks every 10 ms, for 30 seconds at the longest; with the writer gone there is no
    // wait_for_pending to call.
    for (int i = 0; i < 3000 && !still_alive.expired(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(still_alive.expired());
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / DUMP_NAME));
    // The file exists, yet no text arrived: a destroyed writer's callback is no longer called.
    EXPECT_TRUE(status.texts().empty());
}

}  // namespace
}  // namespace velmora
