// Until the product exists the program stands in for it: the configuration stays as
// constructed (an effect with an editor, no menu entries of its own) and the client does
// nothing, so the host keeps the null window as editor.
#include "strova/system/audio_plugin.h"

namespace Strova::System
{
void AudioPlugin::OnConfigure(Configuration&) {}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin&, const Configuration&)
{
    return new (*Strova::Detail::kStandardAllocator) Detail::PassiveClient();
}
} // namespace Strova::System
