#include "app/audit_trail_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/file_descriptor.h"
#include "session/app_constants.h"
#include "session/text_trim.h"
#include "support/app_logging.h"

namespace velmora {

namespace fs = std::filesystem;

struct AuditTrailWriter::Shared {
    // Guards `pending`, `report` and the jobs' finished flags; held only for
    // bookkeeping, never across disk work, so waiting on it is always bounded.
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t pending = 0;
    StatusReport report;
    DefaultFolder default_folder;
};

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Writes the whole recording as 16-bit PCM WAV and makes sure it reached the
// disk: a short write or a failing flush is an error, not a shorter file.
void write_wav(platform::FileDescriptor& fd, const fs::path& path, const AudioBlock& recording) {
    if (recording.channels() == 0) {
        throw std::invalid_argument("Audit Trail recording has no channels");
    }
    SF_INFO info{};
    info.samplerate = SAMPLE_RATE;
    info.channels = static_cast<int>(recording.channels());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfileHandle file(sf_open_fd(fd.get(), SFM_WRITE, &info, SF_FALSE));
    if (!file) {
        throw std::runtime_error("cannot write WAV " + path.string() + ": " + sf_strerror(nullptr));
    }
    // A sample beyond full scale would otherwise wrap round to the opposite sign.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(recording.frames());
    if (sf_writef_float(file.get(), recording.data(), frames) != frames) {
        throw std::runtime_error("cannot write WAV " + path.string() + ": " +
                                 sf_strerror(file.get()));
    }
    // Closing writes the final chunk sizes into the header.
    if (const int error = sf_close(file.release()); error != 0) {
        throw std::runtime_error("cannot finish WAV " + path.string() + ": " +
                                 sf_error_number(error));
    }
    if (::fsync(fd.get()) != 0) {
        throw_errno("cannot flush " + path.string());
    }
    if (!fd.close()) {
        throw_errno("cannot close " + path.string());
    }
}

// The time of the DUMP, local, as the name shows it.
std::tm local_time_of(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// Numbers the part files of this process; with the process id in the name
// no two writers, here or elsewhere, share one.
std::atomic<std::uint64_t> part_counter{0};

// Creates the hidden file that the recording is written to, in the folder of
// the final file so that the rename into place is atomic and a reader never
// sees a half-written file. A leftover of an ended process that had the same
// id is stepped over, never reused.
platform::FileDescriptor create_part_file(const fs::path& folder, const std::tm& local_time,
                                          fs::path& created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path =
            folder / ("." + audit_trail_file_name(local_time) + "." + std::to_string(::getpid()) +
                      "-" + std::to_string(++part_counter) + ".part");
        platform::FileDescriptor fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() >= 0) {
            created = path;
            return fd;
        }
        if (errno != EEXIST) {
            throw_errno("cannot create " + path.string());
        }
    }
    throw std::runtime_error("cannot create a new file in " + folder.string());
}

// More files of one second than anyone can make by hand: beyond this the
// folder is full of something else, and the write fails rather than search on.
constexpr unsigned MAX_COPIES_PER_SECOND = 10000;

bool unsupported(int error_number) {
    return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP ||
           error_number == EPERM;
}

// Gives `temporary` the name `target` unless something (of this process or
// another) has that name already: false then, and nothing changed. The file
// system settles the race, so two writers can never both take one name.
bool place_without_replacing(const fs::path& temporary, const fs::path& target) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (!unsupported(errno)) {
        throw_errno("cannot rename " + temporary.string() + " to " + target.string());
    }
    // A file system without that rename (some network shares): a hard link
    // fails just as safely on an existing name.
    if (::link(temporary.c_str(), target.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (!unsupported(errno)) {
        throw_errno("cannot link " + temporary.string() + " to " + target.string());
    }
    // Neither (FAT on a USB stick): claim the name with an exclusive create,
    // then replace the empty claim, which only this writer can own.
    platform::FileDescriptor claim(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (claim.get() < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw_errno("cannot create " + target.string());
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        errno = error;
        throw_errno("cannot rename " + temporary.string() + " to " + target.string());
    }
    return true;
}

// Puts the finished file in place under the first free name of its second:
// the plain one, else "-2", "-3" and so on. An existing file is never replaced.
fs::path place_under_free_name(const fs::path& temporary, const fs::path& folder,
                               const std::tm& local_time) {
    for (unsigned copy = 1; copy <= MAX_COPIES_PER_SECOND; ++copy) {
        const fs::path target = folder / audit_trail_file_name(local_time, copy);
        if (place_without_replacing(temporary, target)) {
            return target;
        }
    }
    throw std::runtime_error("no free Audit Trail name left in " + folder.string());
}

void name_this_thread() {
    // The kernel keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), "audit-trail-wri");
}

}  // namespace

std::string audit_trail_file_name(const std::tm& local_time, unsigned copy) {
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local_time);
    const std::string suffix = copy > 1 ? "-" + std::to_string(copy) : std::string();
    return "DUMP_" + std::string(stamp, length) + suffix + ".wav";
}

fs::path resolve_audit_trail_folder(std::string_view folder_setting,
                                    const std::function<std::string()>& default_folder) {
    std::string folder = trim_whitespace(folder_setting);
    if (folder.empty()) {
        folder = default_folder();
    }
    return fs::path(folder);
}

AuditTrailWriter::AuditTrailWriter(StatusReport report, DefaultFolder default_folder, Clock clock)
    : shared_(std::make_shared<Shared>()), clock_(std::move(clock)) {
    shared_->report = std::move(report);
    shared_->default_folder = std::move(default_folder);
}

AuditTrailWriter::~AuditTrailWriter() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->report = nullptr;
    }
    reap_finished_jobs();
    // Whatever is still running holds the shared state and its own recording,
    // so it can finish safely after this object is gone.
    for (Job& job : jobs_) {
        job.thread.detach();
    }
}

void AuditTrailWriter::save(AudioBlock recording, std::string folder_setting) {
    reap_finished_jobs();
    const auto dump_time = clock_();
    auto finished = std::make_shared<bool>(false);
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->pending;
    }
    try {
        jobs_.push_back(Job{std::thread(write_job, shared_, finished, std::move(recording),
                                        std::move(folder_setting), dump_time),
                            finished});
    } catch (...) {
        // No thread could be started: this DUMP's recording cannot be written.
        app_log().exception("Audit Trail save failed");
        std::lock_guard lock(shared_->mutex);
        --shared_->pending;
        if (shared_->report) {
            shared_->report(std::string(AUDIT_TRAIL_ERROR_TEXT));
        }
    }
}

bool AuditTrailWriter::wait_for_pending(std::chrono::milliseconds timeout) {
    bool idle = false;
    {
        std::unique_lock lock(shared_->mutex);
        idle = shared_->idle.wait_for(lock, timeout, [this] { return shared_->pending == 0; });
    }
    reap_finished_jobs();
    return idle;
}

void AuditTrailWriter::reap_finished_jobs() {
    std::vector<Job> done;
    {
        std::lock_guard lock(shared_->mutex);
        std::erase_if(jobs_, [&done](Job& job) {
            if (!*job.finished) {
                return false;
            }
            done.push_back(std::move(job));
            return true;
        });
    }
    // A finished job has only its return left to do.
    for (Job& job : done) {
        job.thread.join();
    }
}

void AuditTrailWriter::write_job(const std::shared_ptr<Shared>& shared,
                                 const std::shared_ptr<bool>& finished, const AudioBlock& recording,
                                 const std::string& folder_setting,
                                 std::chrono::system_clock::time_point dump_time) {
    name_this_thread();
    std::string status;
    fs::path temporary;
    try {
        const fs::path folder = resolve_audit_trail_folder(folder_setting, shared->default_folder);
        if (folder.empty()) {
            throw std::runtime_error("no Audit Trail folder is known");
        }
        fs::create_directories(folder);
        if (!fs::is_directory(folder)) {
            throw fs::filesystem_error("Audit Trail folder is not a folder", folder,
                                       std::make_error_code(std::errc::not_a_directory));
        }
        const std::tm local_time = local_time_of(dump_time);
        platform::FileDescriptor fd = create_part_file(folder, local_time, temporary);
        write_wav(fd, temporary, recording);
        const fs::path final_path = place_under_free_name(temporary, folder, local_time);
        temporary.clear();
        app_log().info("Audit Trail saved: %s", final_path.string());
        status = std::string(AUDIT_TRAIL_SAVED_PREFIX) + final_path.filename().string();
    } catch (...) {
        app_log().exception("Audit Trail save failed");
        if (!temporary.empty()) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        status = std::string(AUDIT_TRAIL_ERROR_TEXT);
    }

    std::lock_guard lock(shared->mutex);
    try {
        if (shared->report) {
            shared->report(status);
        }
    } catch (...) {
        app_log().exception("Audit Trail status could not be reported");
    }
    *finished = true;
    --shared->pending;
    shared->idle.notify_all();
}

}  // namespace velmora
