// Writes the Audit Trail: after every DUMP, the engine's copy of the last 60
// seconds of input goes to a WAV file on a worker thread of its own, so the
// GUI never waits for the disk. A file appears under its final name only when
// it is complete, and a write that outlives its writer owns all it touches.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/audio_block.h"

namespace velmora {

inline constexpr std::string_view AUDIT_TRAIL_SAVED_PREFIX = "Audit Trail saved: ";
inline constexpr std::string_view AUDIT_TRAIL_ERROR_TEXT = "Error saving Audit Trail file.";
// How long closing the program waits for writes in progress.
inline constexpr std::chrono::seconds AUDIT_TRAIL_CLOSE_WAIT{5};

// "DUMP_" + the local date and time "%Y%m%d_%H%M%S" + ".wav"; a later file of
// the same second (copy 2, 3, ...) carries "-2", "-3" ... before ".wav".
std::string audit_trail_file_name(const std::tm& local_time, unsigned copy = 1);

// The folder of the next file: the setting without surrounding white space,
// or what `default_folder` answers when that leaves nothing.
std::filesystem::path resolve_audit_trail_folder(
    std::string_view folder_setting, const std::function<std::string()>& default_folder);

class AuditTrailWriter {
  public:
    // Receives "Audit Trail saved: <file name>" or "Error saving Audit Trail
    // file." on the writer's thread; it should only post the text to the GUI
    // thread and must not call back into the writer. Never called once the
    // writer is destroyed.
    using StatusReport = std::function<void(const std::string& status_text)>;
    // The default Audit Trail folder, asked on the writer's thread whenever the
    // setting is blank; must be safe to call from any thread.
    using DefaultFolder = std::function<std::string()>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    AuditTrailWriter(StatusReport report, DefaultFolder default_folder,
                     Clock clock = std::chrono::system_clock::now);
    // Does not wait: call wait_for_pending first (the close handler waits up to
    // AUDIT_TRAIL_CLOSE_WAIT). A write still running keeps its own state alive
    // and finishes or fails on its own, without reporting.
    ~AuditTrailWriter();

    AuditTrailWriter(const AuditTrailWriter&) = delete;
    AuditTrailWriter& operator=(const AuditTrailWriter&) = delete;

    // Starts writing one DUMP's recording (16-bit PCM WAV, 44100 Hz, the
    // recording's channel count) into the folder that `folder_setting` names.
    // The file's name carries the time of this call; an existing file is never
    // replaced, a later one of the same second takes the next free "-N" name
    // (also against another process writing into the folder). Returns at once; failures
    // are logged and reported through the status report, never thrown.
    void save(AudioBlock recording, std::string folder_setting);

    // Waits up to `timeout` until no write is in progress; true when none is left.
    bool wait_for_pending(std::chrono::milliseconds timeout);

  private:
    struct Shared;
    struct Job {
        std::thread thread;
        std::shared_ptr<bool> finished;  // guarded by Shared::mutex
    };
    static void write_job(const std::shared_ptr<Shared>& shared,
                          const std::shared_ptr<bool>& finished, const AudioBlock& recording,
                          const std::string& folder_setting,
                          std::chrono::system_clock::time_point dump_time);
    void reap_finished_jobs();

    std::shared_ptr<Shared> shared_;
    Clock clock_;
    std::vector<Job> jobs_;
};

}  // namespace velmora
