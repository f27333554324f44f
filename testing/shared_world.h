#pragma once
// A test world that keeps the application object from one test to the next (the kit's) says
// here how it ends. Testing::AppFixture ends it before building an application object of its
// own; the world is made again by the next test that asks for it.

namespace Testing
{
// Null while no such world is alive.
inline void (*g_sharedWorldEnd)() = nullptr;

inline void EndSharedWorld()
{
    void (*end)() = g_sharedWorldEnd;
    g_sharedWorldEnd = nullptr;
    if (end) end();
}
} // namespace Testing
