// Loading the filler recording, which also sets the delay length.
#include <wx/msgdlg.h>

#include <filesystem>
#include <system_error>

#include "app/filler_decoder.h"
#include "app/label_format.h"
#include "app/velmora.h"
#include "support/app_logging.h"

namespace velmora {

void VelmoraFrame::load_filler_file(const std::optional<std::string>& path,
                                    wxStaticText* label_widget, wxStaticText* duration_widget) {
    std::error_code ec;
    if (!path || path->empty() || !std::filesystem::exists(*path, ec)) {
        return;
    }
    try {
        const int channels = filler_channels_for(session_->stream_channels);
        auto audio =
            std::make_shared<const AudioBlock>(decode_filler(*path, channels, filler_frame_cap()));
        if (auto refusal = filler_length_refusal(audio->frames())) {
            throw FillerDecodeError(*refusal);
        }
        const double delay_seconds = filler_delay_seconds(audio->frames());
        session_->use_filler(std::move(audio), delay_seconds, *path);
        post_label(label_widget, file_label_text(*path));
        post_label(duration_widget, delay_label_text(delay_seconds));
        set_status(filler_loaded_status(delay_seconds));
    } catch (const std::exception& e) {
        app_log().error("Failed to load filler audio file %s: %s", *path, e.what());
        if (!session_->filler_audio_data) {
            // Nothing worked before either: the engine and the labels say so.
            session_->clear_filler();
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
