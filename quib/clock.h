#pragma once
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/system/common_signal.h"

namespace Quib
{
using namespace Strova;

// Holds one listener of the UI clock: the function runs with its context on the main
// thread at every tick, first at the next one, until the clock is stopped or destroyed.
// Main thread only.
class Clock : public Object
{
public:
    static const ObjectClass kObjectType;
    using Function = void (*)(void* context);

    Clock();
    ~Clock() override;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // Replaces (and releases) the listener held before, so a running clock restarts.
    void Start_(void* context, Function function);
    void Stop();
    bool IsRunning() const { return !m_listener.IsNull(); }

private:
    Reference<System::Common::Callback> m_listener;
};
} // namespace Quib
