#include "strova/system/osx/audio_plugin.h"

#include "strova/system/null_object.h"
#include "strova/system/osx/window.h"

#include <atomic>

namespace Strova::System
{
const ObjectClass AudioPlugin::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<AudioPlugin>::value,
                                           "System::AudioPlugin", Key("System::AudioPlugin"));

namespace
{
std::atomic<Instance::InstanceList*> g_instances{nullptr};

// Only an empty list ends with the library: hosts that are still linked at exit are not
// released behind the back of whoever owns their last reference.
void EndInstanceList()
{
    Instance::InstanceList* list = g_instances.load();
    if (list && list->GetCount() == 0 && g_instances.compare_exchange_strong(list, nullptr)) delete list;
}
STROVA_SYSTEM_NULL_PRIORITY Detail::AtLibraryEnd<&EndInstanceList> g_endInstanceList;
} // namespace

Instance::InstanceList& Instance::GetList()
{
    static InstanceList* list = g_instances = new InstanceList;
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
