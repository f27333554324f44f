#include "engine/registrations.h"

#include "engine/clock.h"
#include "engine/mp3_loader.h"
#include "engine/peak_info.h"
#include "engine/rex_loader.h"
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

// Filled from static initialisers, before main: constant-initialised, so no order matters.
constexpr Strova::u32 kMaxCreators = 4;
ComponentCreator g_creators[kMaxCreators] = {};
Strova::u32 g_creatorCount = 0;
} // namespace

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
    // The upper engine libraries answer for the components they own.
    for (Strova::u32 i = 0; i < g_creatorCount; ++i)
        if (Zove::Component* made = g_creators[i](access, component, instance)) return made;
    return nullptr;
}

void InstallComponentCreator(ComponentCreator creator)
{
    for (Strova::u32 i = 0; i < g_creatorCount; ++i)
        if (g_creators[i] == creator) return;
    if (g_creatorCount < kMaxCreators) g_creators[g_creatorCount++] = creator;
}
} // namespace Tessaline::Engine
