// The audio device calls, handed to the installed driver.
#include "base/log.h"
#include "platform/audio.h"

namespace {
// Null until audio_driver_use installs a driver; every open logs and fails while it stays null.
const audio_driver* s_driver = nullptr;
}  // namespace

void audio_driver_use(const audio_driver* driver) { s_driver = driver; }

audio_device* audio_device_open(int rate, int mixahead_ms, audio_fill fill, void* context, audio_device_format* got) {
    if (!s_driver) {
        log_text("No audio device\n");
        return nullptr;
    }
    return s_driver->open(rate, mixahead_ms, fill, context, got);
}

void audio_device_close(audio_device* device) {
    // With no driver or no device this does nothing, so closing after a failed open is harmless.
    if (s_driver && device) s_driver->close(device);
}
