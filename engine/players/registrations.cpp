// The players' type and class records, and the module wrappers the product makes of them.
#include "engine/missing_module.h"
#include "engine/players/audition.h"
#include "engine/players/event_player.h"

namespace Tessaline::Engine
{
const Strova::ObjectClass EventPlayer::kObjectType(&Module::kObjectType, &Strova::RunTimeTypeIndex<EventPlayer>::value,
                                                   "EventPlayer", Strova::Key("EventPlayer"));
const Strova::ObjectClass Audition::kObjectType(&Zove::Module::kObjectType, &Strova::RunTimeTypeIndex<Audition>::value,
                                                "Audition", Audition::kClassKey);

// Its parent is the product's root record (what the product dispatcher answers for key 1).
const Class EventPlayer::kClass(kVeskClass, L"Event Player", Strova::Key("EventPlayer"), 1, 2, L"tsep");
} // namespace Tessaline::Engine

namespace Tessaline::Engine::Detail
{
template class ModuleOfType<Audition>;
template class ModuleOfType<EventPlayer>;
template class ModuleComponent<EventPlayer>;
} // namespace Tessaline::Engine::Detail
