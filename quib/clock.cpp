/*
 * Keeps the registration in a single reference: overwriting it restarts the clock, and overwriting
 * it with an empty one stops it, as the destructor does.
 */
#include "quib/clock.h"

#include "strova/system/osx/osx_app.h"

namespace Quib
{
const ObjectClass Clock::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Clock>::value, "Quib::Clock",
                                     Key("Quib::Clock")};

Clock::Clock() { m_class = &kObjectType; }

Clock::~Clock() { Stop(); }

void Clock::Start_(void* context, Function function)
{
    m_listener = System::CreateListener(System::kNotificationClock, context, function);
}

void Clock::Stop() { m_listener = Reference<System::Common::Callback>(); }
} // namespace Quib
