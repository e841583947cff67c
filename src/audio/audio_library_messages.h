// The ALSA and JACK libraries print their diagnostics straight to the
// terminal while the devices are listed (a missing card, a JACK server that is
// not running). Those lines belong in the application log, at DEBUG, where a
// developer finds them and a newcomer's terminal stays quiet.
#pragma once

namespace velmora {

// Sends ALSA's and JACK's messages to the log and keeps JACK from starting a
// server while the devices are listed (an explicit JACK_NO_START_SERVER of the
// user's is kept). Call before the audio library starts; repeated calls change
// nothing.
void route_audio_library_messages_to_log();

}  // namespace velmora
