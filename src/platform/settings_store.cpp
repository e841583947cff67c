#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/ini_document.h"
#include "platform/known_folders.h"

namespace velmora::platform {
namespace {

// Read-modify-write of the file is one step for every thread of the process, so two
// settings written at once from two threads both survive.
std::mutex& store_lock() {
    static std::mutex lock;
    return lock;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::string reason(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    void commit() { committed_ = true; }

  private:
    std::string path_;
    bool committed_ = false;
};

// The file's text; none when there is no such file. Only a regular file of at
// most SettingsStore::MAX_FILE_BYTES is read: a FIFO would hang the start-up, a
// device or a huge file would fill memory, so they count as unreadable (and,
// as such, are never written over).
std::optional<std::string> read_file(const std::filesystem::path& file) {
    // Non-blocking, so opening a FIFO returns at once instead of waiting for a writer.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // A missing folder on the way (or a file where a folder should be) means no store yet.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw SettingsError("Could not read the settings file " + quoted(file) + ": " +
                            reason(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw SettingsError("Could not read the settings file " + quoted(file) + ": " +
                            reason(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw SettingsError("The settings file " + quoted(file) + " is not a regular file");
    }
    const auto too_large = [&file] {
        return SettingsError("The settings file " + quoted(file) + " is larger than " +
                             std::to_string(SettingsStore::MAX_FILE_BYTES) + " bytes");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > SettingsStore::MAX_FILE_BYTES) {
        throw too_large();
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) {
            // The file may grow while it is read.
            if (text.size() + static_cast<std::size_t>(count) > SettingsStore::MAX_FILE_BYTES) {
                throw too_large();
            }
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return text;
        } else if (errno != EINTR) {
            throw SettingsError("Could not read the settings file " + quoted(file) + ": " +
                                reason(errno));
        }
    }
}

void write_all(int fd, std::string_view text, const std::filesystem::path& file) {
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SettingsError("Could not write the settings file " + quoted(file) + ": " +
                                reason(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Writes a temporary file beside the target, flushes it to disk and renames it over
// the target: a reader sees the old file or the new one, never a part of either.
void replace_file(const std::filesystem::path& file, std::string_view text) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw SettingsError("Could not create the settings folder " + quoted(folder) + ": " +
                            error.message());
    }
    std::string pattern = (folder / (file.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.get() < 0) {
        throw SettingsError("Could not write the settings file " + quoted(file) + ": " +
                            reason(errno));
    }
    TemporaryFile temporary(pattern);
    write_all(fd.get(), text, file);
    if (::fsync(fd.get()) != 0 || !fd.close()) {
        throw SettingsError("Could not write the settings file " + quoted(file) + ": " +
                            reason(errno));
    }
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
        throw SettingsError("Could not write the settings file " + quoted(file) + ": " +
                            reason(errno));
    }
    temporary.commit();
    // Makes the rename itself durable; the new file is in place whether or not this works.
    FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() >= 0) {
        ::fsync(folder_fd.get());
    }
}

std::filesystem::path config_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, never resolved against the
    // working folder.
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const std::string home = home_folder();
    if (home.empty()) {
        throw SettingsError(
            "Could not find a folder for the settings: neither XDG_CONFIG_HOME nor a home "
            "folder is set");
    }
    return std::filesystem::path(home) / ".config";
}

}  // namespace

SettingsStore SettingsStore::for_user() {
    return SettingsStore(config_folder() / "velmora" / "settings.ini");
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

SettingRead SettingsStore::read(std::string_view name) const {
    std::optional<std::string> text;
    {
        std::lock_guard<std::mutex> guard(store_lock());
        text = read_file(file_);
    }
    if (!text) {
        return {SettingStatus::KeyMissing, {}};
    }
    const IniDocument document = IniDocument::parse(*text);
    if (!document.has_group(GROUP)) {
        return {SettingStatus::KeyMissing, {}};
    }
    auto value = document.value(GROUP, name);
    if (!value) {
        return {SettingStatus::ValueMissing, {}};
    }
    if (value->empty()) {
        return {SettingStatus::ValueEmpty, {}};
    }
    return {SettingStatus::Present, std::move(*value)};
}

void SettingsStore::write(std::string_view name, std::string_view value) const {
    write({{std::string(name), std::string(value)}});
}

void SettingsStore::write(const std::vector<std::pair<std::string, std::string>>& values) const {
    std::lock_guard<std::mutex> guard(store_lock());
    IniDocument document = IniDocument::parse(read_file(file_).value_or(""));
    for (const auto& [name, value] : values) {
        document.set_value(GROUP, name, value);
    }
    replace_file(file_, document.text());
}

}  // namespace velmora::platform
