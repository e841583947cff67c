#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "e2e/child_process.h"
#include "e2e/work_folder.h"
#include "platform/instance_lock.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using State = InstanceLock::State;

class InstanceLockTest : public ::testing::Test {
  protected:
    e2e::WorkFolder folder_;
    fs::path file_ = folder_.path() / "velmora" / "instance.lock";
};

TEST_F(InstanceLockTest, OneHolderAtATimeNamedToTheNextAndFreedWhenItGoes) {
    {
        const InstanceLock first = InstanceLock::try_take(file_);
        ASSERT_EQ(first.state(), State::held) << first.error();
        const InstanceLock second = InstanceLock::try_take(file_);
        EXPECT_EQ(second.state(), State::taken);
        EXPECT_EQ(second.holder(), ::getpid());
    }
    const InstanceLock again = InstanceLock::try_take(file_);
    EXPECT_EQ(again.state(), State::held) << "the lock outlived its holder";
}

TEST_F(InstanceLockTest, AProgramStartedByTheHolderDoesNotKeepTheLock) {
    std::optional<InstanceLock> first;
    first.emplace(InstanceLock::try_take(file_));
    ASSERT_EQ(first->state(), State::held) << first->error();
    // As a browser opened from the Help button would be.
    e2e::ChildProcess child({"sleep", "30"}, folder_.path() / "child.log");
    first.reset();
    ASSERT_TRUE(child.running());
    const InstanceLock next = InstanceLock::try_take(file_);
    EXPECT_EQ(next.state(), State::held) << "the child still holds the lock";
}

TEST_F(InstanceLockTest, ALeftOverFileOrAnUnusablePlaceNeverStopsTheProgram) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_) << "not a pid\n";
    {
        const InstanceLock lock = InstanceLock::try_take(file_);
        EXPECT_EQ(lock.state(), State::held) << "a file left by an ended copy is no lock";
        const InstanceLock second = InstanceLock::try_take(file_);
        EXPECT_EQ(second.state(), State::taken);
    }
    const fs::path under_a_file = file_ / "instance.lock";
    const InstanceLock lock = InstanceLock::try_take(under_a_file);
    EXPECT_EQ(lock.state(), State::unavailable);
    EXPECT_NE(lock.error().find(under_a_file.string()), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace velmora::platform
