/*
 * Builds the two status sentences by plain concatenation; neither function keeps state.
 */
#include "session/source_status.h"

namespace velmora {

std::string source_active_status(const std::string& name, std::uint32_t pid) {
    return "Audio stream active (app " + name + ", PID " + std::to_string(pid) + ").";
}

std::string source_waiting_status(const std::string& reason, const std::string& name,
                                  std::size_t matches) {
    std::string text = "Audio lost: " + reason + ". Waiting for " + name + "...";
    // Zero or one match leaves the text ending at the dots; 2 matches append " 2 programs run as
    // <name>: choose one in Settings."
    if (matches > 1) {
        text += " " + std::to_string(matches) + " programs run as " + name +
                ": choose one in Settings.";
    }
    return text;
}

}  // namespace velmora
