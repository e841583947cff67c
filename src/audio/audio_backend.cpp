/*
 * Turns the status flags of a stream into one line of text, and gives the optional backend
 * operations a default that throws AudioError, so a backend overrides just those it supports.
 */
#include "audio/audio_backend.h"

namespace velmora {

std::string stream_status_text(const StreamStatus& status) {
    std::string text;
    auto add = [&text](bool set, const char* name) {
        if (set) {
            // The separator waits for earlier text: input overflow with priming output gives
            // "input overflow, priming output".
            text += text.empty() ? "" : ", ";
            text += name;
        }
    };
    add(status.input_overflow, "input overflow");
    add(status.input_underflow, "input underflow");
    add(status.output_overflow, "output overflow");
    add(status.output_underflow, "output underflow");
    add(status.priming_output, "priming output");
    return text;
}

std::unique_ptr<AudioStream> AudioBackend::open_output(const OutputStreamRequest&, StreamCallback) {
    throw AudioError("This audio library has no output-only streams");
}

double AudioBackend::read_input_peak(const DeviceRecord&, int, int) {
    throw AudioError("This audio library cannot check a device for signal.");
}

}  // namespace velmora
