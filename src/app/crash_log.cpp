/*
 * Builds the texts shown and stored when the program fails, and writes the report to disk. The
 * writing path picks a folder, creates it, converts line breaks and replaces the previous log,
 * turning failures into an empty path. That empty path makes fatal_error_message drop its details
 * part. The two current_error functions work on the exception being handled, so they belong inside
 * a catch block.
 */
#include "app/crash_log.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/known_folders.h"
#include "support/app_logging.h"

namespace velmora {
namespace fs = std::filesystem;

std::string to_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skipping the LF of a pair keeps "a\r\nb" at one break instead of two.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string crash_log_folder() {
    std::string base = platform::local_app_data_folder();
    if (base.empty()) {
        base = platform::home_folder();
    }
    return base.empty() ? std::string{} : (fs::path(base) / "Velmora").string();
}

std::string write_crash_log_into(const std::string& folder, std::string_view report) {
    try {
        if (folder.empty()) {
            return {};
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The error code is tested, not the result of create_directories, which is also false when
        // the folder already exists.
        if (ec || !fs::is_directory(folder, ec)) {
            return {};
        }
        const std::string path = (fs::path(folder) / "crash.log").string();
        // Binary mode keeps the stream from translating the line breaks that to_crlf has already
        // set.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        const std::string text = to_crlf(report);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a late write error shows in the stream state before the
        // path is returned.
        file.close();
        return file ? path : std::string{};
    } catch (...) {
        return {};
    }
}

std::string _write_crash_log(std::string_view report) {
    // This also covers exceptions from crash_log_folder, which runs before the inner function's
    // try block.
    try {
        return write_crash_log_into(crash_log_folder(), report);
    } catch (...) {
        return {};
    }
}

std::string fatal_error_message(std::string_view error_message, std::string_view crash_log_path) {
    std::string message = "A critical error occurred:\n\n";
    message += error_message;
    if (!crash_log_path.empty()) {
        message += "\n\nDetails saved to:\n";
        message += crash_log_path;
    }
    return message;
}

std::string current_error_report() {
    std::string report = describe_current_failure();
    if (report.empty()) {
        report = "Unknown error: no failure is being handled";
    }
    if (report.back() != '\n') {
        report += '\n';
    }
    return report;
}

std::string current_error_message() {
    try {
        // Rethrowing gives access to the exception's type; with none being handled, this ends in
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace velmora
