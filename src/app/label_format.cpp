/*
 * Builds the window's label and status texts from plain values, with every delay going through one
 * number formatter so that they all look alike.
 */
#include "app/label_format.h"

#include <filesystem>
#include <iomanip>
#include <locale>
#include <sstream>

namespace velmora {

std::string two_decimals(double value) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(2) << value;
    return out.str();
}

std::optional<std::string> stand_in_status(const std::optional<std::string>& filler,
                                           const std::optional<std::string>& folder) {
    // The case of both missing is tested first; otherwise the filler branch would return and hide
    // the folder.
    if (filler && folder) {
        return "Saved filler and Audit Trail folder not found: using " + *filler +
               " and saving to " + *folder + " for now.";
    }
    if (filler) {
        return "Saved filler not found: using the default filler " + *filler + " for now.";
    }
    if (folder) {
        return "Saved Audit Trail folder not found: saving to " + *folder + " for now.";
    }
    return std::nullopt;
}

std::string filler_loaded_status(double delay_seconds) {
    return "Filler loaded. Delay: " + two_decimals(delay_seconds) + "s.";
}

std::string delay_label_text(double delay_seconds) {
    return "Delay: " + two_decimals(delay_seconds) + " Seconds";
}

std::string file_label_text(std::string_view path) {
    // A path ending in a slash has no last component, leaving just "File: ".
    return "File: " + std::filesystem::path(path).filename().string();
}

std::string version_label_text(std::string_view version) {
    return "Version " + std::string(version);
}

}  // namespace velmora
