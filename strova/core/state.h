#pragma once
#include "strova/core/types.h"

namespace Strova
{
// A change counter that starts at 0. The owner advances it after each change; a view keeps the
// value it last drew and redraws when the counter no longer matches. Main thread.
class State
{
public:
    u32 GetStateCounter() const { return m_stateCounter; }
    void IncrementState() { ++m_stateCounter; }

protected:
    State() = default;
    ~State() = default;

private:
    u32 m_stateCounter = 0;
};
} // namespace Strova
