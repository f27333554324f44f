#include "strova/vm/release_queue.h"

#include <vector>

namespace Strova::VM::Detail
{
namespace
{
struct Waiting
{
    std::vector<const Object*> objects;
    bool running = false;
};
thread_local Waiting t_waiting;
} // namespace

void ReleaseHeld(const Object& object)
{
    // Held elsewhere too (a shared null, a value still in use): this frees nothing.
    if (object.GetRetainCount() > 1)
    {
        object.ReleaseAtomic();
        return;
    }
    Waiting& waiting = t_waiting;
    if (waiting.running)
    {
        waiting.objects.push_back(&object);
        return;
    }
    waiting.running = true;
    object.ReleaseAtomic();
    // In the order they were let go; each may add more.
    for (std::size_t i = 0; i < waiting.objects.size(); ++i)
        waiting.objects[i]->ReleaseAtomic();
    waiting.objects.clear();
    waiting.running = false;
}
} // namespace Strova::VM::Detail
