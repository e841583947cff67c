// Where the files of a scenario go.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace velmora::e2e {

// Where the files of the run go: a fresh folder, removed after the suite
// unless VELMORA_E2E_KEEP_DIR names a folder to keep it in for a look
// afterwards (recording, program output, screenshots, Audit Trail files).
class WorkFolder {
  public:
    WorkFolder() {
        const char* keep = std::getenv("VELMORA_E2E_KEEP_DIR");
        keep_ = keep != nullptr && *keep != '\0';
        const std::filesystem::path parent =
            keep_ ? std::filesystem::path(keep) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(parent);
        std::string pattern = (parent / "velmora-e2e-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a work folder in " + parent.string());
        }
        path_ = pattern;
        if (keep_) {
            std::cout << "[ kept     ] " << path_.string() << "\n";
        }
    }
    ~WorkFolder() {
        if (!keep_) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

}  // namespace velmora::e2e
