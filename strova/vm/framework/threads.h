#pragma once
#include "strova/system/base/atomic.h"
#include "strova/system/tasks/task.h"
#include "strova/vm/context.h"
#include "strova/vm/environment.h"

namespace Strova::SystemVM
{
// A script function run on a worker: the program compiled into an environment of its own, the
// input copied into its context, the output it returned. The caller touches only the busy
// flag and, once the worker is done, the output. Dropping it waits for the worker.
class Thread : public System::Task
{
public:
    static const ObjectClass kObjectType;
    Thread() { m_class = &kObjectType; }

    bool IsBusy() const override { return Strova::System::AtomicLoad(busy, Strova::System::kAcquire) != 0; }
    // A running function cannot be stopped or joined: it ends when it returns.
    void Wait() override {}
    void Terminate() override {}

    void RunBG(const VM::Detail::ScriptFunction& function);

    Reference<VM::Context> context;
    Reference<Object> input;
    Reference<Object> output;
    u8 busy = 0;
    // Last: released first, which waits for the worker before the rest goes.
    Reference<System::Task> worker;
};

// At the program's quit: every thread function still running, and every one started later,
// ends with the runtime error "stopped" at its next loop turn or jump, so dropping its thread
// no longer waits for a function that may never return. There is no way back.
void StopThreads();

// The object copied into the context through its type's cross-context copy, or null (after
// "cross-context copy failed" on "VM") when the context's program has no type for it or the
// copy yields nothing.
Object* CopyInto(VM::Context& target, Object& object);

// "Task" (child programs) and "Thread" in the namespace, with their scope functions; the user
// bytes are the file bindings' (the shared globals first).
void BindTask(VM::TBindings& environment, u32 space, ArrayViewOfType<const u8> userBytes);
void BindThread(VM::TBindings& environment, u32 space, ArrayViewOfType<const u8> userBytes);
} // namespace Strova::SystemVM
