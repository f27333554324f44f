#include "engine/registrations.h"

#include "engine/clock.h"
#include "engine/event_player.h"
#include "engine/mp3_loader.h"
#include "engine/peak_info.h"
#include "engine/players/audition.h"
#include "engine/rex_loader.h"
#include "engine/script/strova_vm.h"
#include "strova/core/library.h"
#include "zove/param.h"

namespace Tessaline
{
const Engine::Class nullclass;
} // namespace Tessaline

namespace Tessaline::Engine
{
namespace
{
// The framework's core library stays up for the life of the program.
const Strova::Reference<Strova::Object> g_coreLibrary = Strova::AquireLibrary();
} // namespace

const Strova::ObjectClass EventPlayer::kObjectType(&Module::kObjectType, &Strova::RunTimeTypeIndex<EventPlayer>::value,
                                                   "EventPlayer", Strova::Key("EventPlayer"));
const Strova::ObjectClass Audition::kObjectType(&Zove::Module::kObjectType, &Strova::RunTimeTypeIndex<Audition>::value,
                                                "Audition", Audition::kClassKey);

// After the null record, so the list holds them in this order. Its parent is the product's
// root record (what the product dispatcher answers for key 1).
const Class EventPlayer::kClass(kVeskClass, L"Event Player", Strova::Key("EventPlayer"), 1, 2, L"tsep");

void RegisterSampleFormats()
{
    DSP::Sample::RegisterFormat(kMP3, &LoadMP3);
    DSP::Sample::RegisterFormat(kREX, &LoadREX);
    DSP::Sample::RegisterFormat(kRX2, &LoadREX);
}

Zove::Component* CreateEngineComponent(Zove::Core::Access& access, Strova::Key component, Strova::Key instance)
{
    if (component == PeakInfoImpl::kKey) return Detail::CreatePeakInfo(access);
    if (component == EmulatedClock::kKey) return Detail::CreateEmulatedClock(access);
    if (component == Zove::Param::Component::kClassID) return Zove::Param::Component::CreateDynamic(access, instance);
    if (component == StrovaVM::kClassKey || component == StrovaVM::kMacrosKey) return &Detail::CreateStrovaVM(access, instance);
    // The script component's keys are answered once the script module is built.
    return nullptr;
}
} // namespace Tessaline::Engine
