// The crash path's files and texts: the crash log "crash.log" in a "Velmora"
// folder under the local application-data folder, and the "Fatal Error" message.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Every line break (LF, CR LF or a lone CR) written as CR LF.
std::string to_crlf(std::string_view text);

// "<local app data>/Velmora", else "<home>/Velmora"; empty when neither is known.
std::string crash_log_folder();

// Replaces the crash log with `report` (UTF-8, CR LF line breaks) and returns the
// file's full path; returns the empty text on any failure. Logs nothing, throws nothing.
std::string _write_crash_log(std::string_view report);

// The same, into a given folder (created with its parents when missing).
std::string write_crash_log_into(const std::string& folder, std::string_view report);

// The text of the "Fatal Error" box; the "Details saved to:" part only with a path.
std::string fatal_error_message(std::string_view error_message, std::string_view crash_log_path);

// The report of the exception being handled: where it was caught, then
// "<kind>: <message>", ending with a line break. Call it from a catch block.
std::string current_error_report();

// The message text of the exception being handled. Call it from a catch block.
std::string current_error_message();

}  // namespace velmora
