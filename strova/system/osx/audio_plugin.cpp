#include "strova/system/osx/audio_plugin.h"

#include "strova/system/osx/window.h"

namespace Strova::System
{
const ObjectClass AudioPlugin::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<AudioPlugin>::value,
                                           "System::AudioPlugin", Key("System::AudioPlugin"));

Instance::InstanceList& Instance::GetList()
{
    // Never destroyed: hosts that are still linked at exit are not released behind the
    // back of whoever owns their last reference.
    static InstanceList* list = new InstanceList;
    return *list;
}

Window& Detail::PassiveClient::OnOpenEditor() { return *Strova::Detail::NullInstance<Window>::instance; }

// Stand-ins for programs built without a product (the framework's own tests): the
// configuration stays as constructed and no client is made. The product's definitions
// replace these.
__attribute__((weak)) void AudioPlugin::OnConfigure(Configuration&) {}

__attribute__((weak)) AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin&, const Configuration&)
{
    return nullptr;
}
} // namespace Strova::System
