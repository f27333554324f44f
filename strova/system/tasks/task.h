#pragma once
#include "strova/system/base/atomic.h"
#include "strova/core/allocator.h"
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace Strova::System
{
// Accepted by the task factories and not applied: every thread runs at the default priority.
enum Priority : u32
{
    kPriorityLow = 0,
    kPriorityNormal = 1,
    kPriorityHigh = 2
};

// A worker thread running one function, or a started child program. Work stops
// cooperatively: the owner calls Terminate and the function polls its run flag.
class Task : public Object
{
public:
    static const ObjectClass kObjectType;

    // Nonzero while the task may go on.
    struct RunFlagStruct
    {
        u8 run = 1;

        // Written by Terminate on another thread; a later poll sees the change.
        explicit operator bool() const { return Strova::System::AtomicLoad(run, Strova::System::kRelaxed) != 0; }
    };
    using Function = FnOfType<void(const RunFlagStruct&)>;

    Task() { m_class = &kObjectType; }

    // True until the function (or program) has ended, from the moment Create returns.
    virtual bool IsBusy() const = 0;
    // Blocks until the function has returned; never call it on the task's own thread.
    virtual void Wait() = 0;
    // Clears the run flag and returns at once.
    virtual void Terminate() = 0;

    // Starts a thread that calls the function; throws std::system_error when the system
    // refuses the thread. Releasing the last reference joins the thread.
    static Reference<Task> Create(const Function& function, Priority priority,
                                  Strova::Detail::Allocator& allocator);
    // Starts a child program; defined with the child-program code.
    static Reference<Task> Create(const Array<wchar_t>& path,
                                  const ArrayViewOfType<const Array<wchar_t>>& arguments, Priority priority,
                                  bool flag);
};
} // namespace Strova::System
