#include "audio/audio_library_messages.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "support/app_logging.h"

namespace velmora {
namespace {

std::string without_trailing_newlines(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// ALSA's handler is a C variadic function; its text is formatted here once.
void alsa_message(const char* file, int line, const char* function, int error, const char* format,
                  ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    try {
        std::string entry = without_trailing_newlines(text);
        if (error != 0) {
            entry += ": ";
            entry += snd_strerror(error);
        }
        app_log().debug("ALSA %s:%s:(%s) %s", file ? file : "?", line, function ? function : "?",
                        entry);
    } catch (...) {
        // A message that cannot be logged is dropped; ALSA must not see an exception.
    }
}

void jack_message(const char* text) {
    try {
        app_log().debug("JACK %s", without_trailing_newlines(text ? text : ""));
    } catch (...) {
    }
}

using JackMessageFunction = void (*)(const char*);
using JackSetMessageFunction = void (*)(JackMessageFunction);

// libjack is loaded with the audio library (PortAudio's JACK host API and
// ALSA's jack plugin use it); it is looked up at run time so that a system
// without it still runs. The handle is kept: the library holds our functions.
void route_jack_messages() {
    void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (jack == nullptr) {
        jack = dlopen("libjack.so.0", RTLD_LAZY);
    }
    if (jack == nullptr) {
        return;
    }
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto set = reinterpret_cast<JackSetMessageFunction>(dlsym(jack, setter))) {
            set(jack_message);
        }
    }
}

}  // namespace

void route_audio_library_messages_to_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsa_message);
        // Listing the devices must not start a JACK server nobody asked for; a
        // user who set the variable keeps the choice.
        setenv("JACK_NO_START_SERVER", "1", 0);
        route_jack_messages();
    });
}

}  // namespace velmora
