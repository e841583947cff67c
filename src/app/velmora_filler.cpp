// Loading the filler recording, which also sets the delay length.
#include <wx/msgdlg.h>

#include <filesystem>
#include <system_error>

#include "app/filler_decoder.h"
#include "app/label_format.h"
#include "app/velmora.h"
#include "engine/audio_processor.h"
#include "support/app_logging.h"

namespace velmora {

void VelmoraFrame::load_filler_file(const std::optional<std::string>& path,
                                    wxStaticText* label_widget, wxStaticText* duration_widget) {
    std::error_code ec;
    if (!path || path->empty() || !std::filesystem::exists(*path, ec)) {
        return;
    }
    try {
        const int channels = filler_channels_for(stream_channels);
        auto audio =
            std::make_shared<const AudioBlock>(decode_filler(*path, channels, filler_frame_cap()));
        if (auto refusal = filler_length_refusal(audio->frames())) {
            throw FillerDecodeError(*refusal);
        }
        DELAY_SECONDS = filler_delay_seconds(audio->frames());
        filler_audio_data = std::move(audio);
        FILLER_AUDIO_FILE_PATH = *path;
        try {
            proc->set_filler(filler_audio_data, DELAY_SECONDS);
        } catch (const std::exception&) {
            // The restart below, or the next start, hands the filler over again.
        }
        if (stream && stream->is_active()) {
            apply_audio_configuration();
        }
        post_label(label_widget, file_label_text(*path));
        post_label(duration_widget, delay_label_text(DELAY_SECONDS));
        set_status(filler_loaded_status(DELAY_SECONDS));
    } catch (const std::exception& e) {
        app_log().error("Failed to load filler audio file %s: %s", *path, e.what());
        if (!filler_audio_data) {
            // Nothing worked before either: the engine and the labels say so.
            FILLER_AUDIO_FILE_PATH.reset();
            DELAY_SECONDS = 0.0;
            _reset_delay_state(true);
            setup_audio_resources();
            post_label(label_widget, "File: Load failed.");
            post_label(duration_widget, delay_label_text(0.0));
        }
        // Otherwise the working filler, its delay and a running delay stay on
        // air, and the labels go on naming the filler in use: dropping it for a
        // file that never loaded would end the delay's protection at once.
        const std::string text = std::string("Failed to load filler audio file:\n") + e.what();
        if (defer_filler_box_) {
            // The box waits for a click: at start-up it follows the start of
            // the audio instead of holding it back.
            CallAfter([this, text] { show_message_box(text, "Error", wxOK | wxICON_ERROR); });
        } else {
            show_message_box(text, "Error", wxOK | wxICON_ERROR);
        }
    }
}

}  // namespace velmora
