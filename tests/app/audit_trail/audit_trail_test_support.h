// What the Audit Trail tests share: a scratch folder, tmpfs mounts made by the
// test, WAV files read back through libsndfile, and recordings with a pattern.
#pragma once

#include <sndfile.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio_block.h"
#include "engine/block_test_support.h"

namespace velmora::testing {

namespace fs = std::filesystem;

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "velmora-audit.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A tmpfs mounted for one test; unmounted again when it goes.
class TmpfsMount {
  public:
    // Mounts at `where` (created); false with errno set when mounting is not permitted.
    bool mount(const fs::path& where, const std::string& options, unsigned long flags = 0) {
        fs::create_directories(where);
        if (::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) != 0) {
            return false;
        }
        where_ = where;
        return true;
    }
    ~TmpfsMount() {
        if (!where_.empty()) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }

  private:
    fs::path where_;
};

struct WavFile {
    SF_INFO info{};
    std::vector<float> samples;  // as libsndfile reads them back, normalised
    std::vector<short> raw;      // the stored 16-bit values
};

inline WavFile read_wav(const fs::path& path) {
    WavFile wav;
    struct Closer {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };
    std::unique_ptr<SNDFILE, Closer> file(sf_open(path.c_str(), SFM_READ, &wav.info));
    if (!file) {
        throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    }
    const auto count = static_cast<std::size_t>(wav.info.frames) * wav.info.channels;
    wav.samples.resize(count);
    sf_readf_float(file.get(), wav.samples.data(), wav.info.frames);
    sf_seek(file.get(), 0, SEEK_SET);
    wav.raw.resize(count);
    sf_readf_short(file.get(), wav.raw.data(), wav.info.frames);
    return wav;
}

// Every entry below `folder`, hidden ones included, relative to it.
inline std::vector<std::string> entries_below(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The status texts that a writer reported, in order, with a bounded wait.
class StatusTexts {
  public:
    void add(const std::string& text) {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
        changed_.notify_all();
    }
    bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return texts_.size() >= count; });
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// A door that holds a thread until the test opens it.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    bool open_ = false;
};

}  // namespace velmora::testing
