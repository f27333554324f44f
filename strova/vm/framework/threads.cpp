/*
 * Lets scripts start child programs and run script functions on worker threads. CreateThread
 * compiles the file into an environment of its own, copies the input into the new context and
 * starts a task that calls RunBG; RunBG keeps the function's result and clears the busy flag as
 * its last write to the object. GetOutput copies that result into the caller's context, and only
 * once the flag is clear. The creating functions and GetOutput take their arguments from the
 * caller's value stack, release them and leave one object in their place. A single stop flag is
 * watched by the context of each thread function.
 */
#include "strova/vm/framework/threads.h"

#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/system/base/atomic.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/executable.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/file_bindings.h"
#include "strova/vm/framework/system_globals.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/log.h"
#include "strova/vm/unaligned.h"

#include <cstring>

namespace Strova::SystemVM
{
// Task's class is the parent here, as Thread derives from it in C++; the task methods are bound
// for both.
const ObjectClass Thread::kObjectType{&System::Task::kObjectType, &RunTimeTypeIndex<Thread>::value, "Thread", Key("Thread")};

namespace
{
using namespace VM::Detail;
using VM::Context;
using VM::String;
using TextArray = GenericDynamicArray<VM::NonCircularObject>;

void LogCopyFailed() { Debug::Detail::Print(VM::log, Debug::kLogWarning, "cross-context copy failed"); }

// What a Task variable holds before it is given a program.
class NullTask final : public System::Task
{
public:
    bool IsBusy() const override { return false; }
    void Wait() override {}
    void Terminate() override {}
    // The one instance is a global and did not come from an allocator, so there is nothing to
    // free.
    void OnDelete() const override {}
};
NullTask g_nullTask;
// Only ever goes from 0 to 1. Running contexts keep its address, so it has to outlive them.
u8 g_stopThreads = 0;

// The user bytes begin with a pointer to the globals, so a function that calls this must be
// registered with those bytes.
const Globals& GlobalsOf(const ExternalFunction& function) { return *Load<const Globals*>(function.userData.GetData()); }

template <class T> T At(const u8* at) { return Load<T>(at); }
// The stack gets a count of its own, since the caller's Reference drops its count on return. The
// result takes the slot of the first argument: with three arguments the stack shrinks from base +
// 24 to base + 8.
void PushResult(Array<u8>& stack, u32 base, Object* result)
{
    result->RetainAtomic();
    stack.SetSizeForOverwrite(base + 8);
    Store<Object*>(stack.GetData() + base, result);
}

// (String path, Array<String> arguments) -> Task
void CreateProcess(const ExternalFunction&, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    // Two arguments of 8 bytes each, the path at base and the list behind it.
    const u32 base = stack.GetSize() - 16;
    String* path = At<String*>(stack.GetData() + base);
    TextArray* list = At<TextArray*>(stack.GetData() + base + 8);
    Array<Array<wchar_t>> arguments;
    // An element that is not a string is left out, so the arguments after it move up by one.
    for (u32 i = 0; i < list->size; ++i)
        if (const Array<wchar_t>* text = VM::CastString(*list->start[i])) arguments.Push(*text);
    Reference<System::Task> task = System::Task::Create(path->GetText(), arguments.GetView(), System::kPriorityNormal, true);
    path->ReleaseAtomic();
    list->ReleasePlain();
    PushResult(stack, base, task.GetObject());
}

u8 TaskIsBusy(System::Task& task) { return task.IsBusy() ? 1 : 0; }
void TaskTerminate(System::Task& task) { task.Terminate(); }

// (String file, String function, Object input) -> Thread
void CreateThread(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const u32 base = stack.GetSize() - 24;
    String* file = At<String*>(stack.GetData() + base);
    String* name = At<String*>(stack.GetData() + base + 8);
    Object* input = At<Object*>(stack.GetData() + base + 16);
    // Made before anything can fail, so every path below returns a Thread; without a worker it is
    // idle and its output is null.
    Reference<Thread> thread(new (*Strova::Detail::kStandardAllocator) Thread());
    thread->SetContextId(ContextIdOf(&context));
    const Globals& globals = GlobalsOf(function);

    const Array<Array<wchar_t>>& sources = context.GetExecutable().files;
    // Relative names start from the folder of the running program's first source, or from an empty
    // folder when it has none: "dump.tsc" started by pack/main.tsc becomes pack/dump.tsc.
    const File::WView folder = sources.GetSize() ? Get<0>(File::SplitFilename(sources[0].GetView())) : File::WView();
    const Array<wchar_t> path = File::ResolveRelativePath(folder, file->GetText().GetView());
    // An empty content folder means the program is not confined. The test is made on the resolved
    // path, not on the text the script gave.
    const bool refused = !globals.content.Empty() && !LiesInside(globals.content.GetView(), path.GetView());
    if (refused)
    {
        Array<char> line("Thread refused outside the content folder: ");
        line.Push(ToCString(path.GetView()).GetView());
        Debug::Detail::Print(VM::log, Debug::kLogWarning, line.GetView());
    }
    else
    {
        // The thread's own environment: the core library, data and files, confined as its caller.
        Reference<VM::TBindings> environment = VM::TBindings::Create();
        VM::BindCore(*environment);
        // The file bindings need the Dynamic type, so the data bindings come before them.
        const Type* dynamic = DataVM::Bind(*environment);
        FileVM::Bind(*globals.pool, *environment, dynamic, globals.content.GetView());
        Reference<VM::Compiler> compiler = VM::Compiler::Create(*globals.pool);
        // Set before Compile, so that the thread's program is compiled under the same confinement
        // as its caller.
        compiler->SetContentFolder(globals.content.GetView());
        Reference<VM::Executable> program = compiler->Compile(path.GetView(), *environment, IDE::Client::GetNull());
        // Only a global function that takes an Object and returns one is accepted; a failed
        // compile or another signature leaves the thread idle.
        const ScriptFunction* entry =
            *program ? VM::QueryFunction<Object&, Object&>(*program, name->GetKey().value, VM::kGlobal) : nullptr;
        if (entry)
        {
            thread->context = program->CreateContext();
            Object* copied = CopyInto(*thread->context, *input);
            // When the copy fails the function still gets an object, the null object of its own
            // context and not the caller's.
            thread->input = Reference<Object>(copied ? copied : &NullOf(thread->context.Get(), *(*environment)->objectType));
            // Has to come before the worker is created. A short function could otherwise clear the
            // flag first, and setting it afterwards would leave the thread busy for good.
            thread->busy = 1;
            // The worker gets a plain pointer: a counted one would let the thread keep itself
            // alive through its own task. The pointer stays valid because releasing the worker
            // waits for the function to end.
            Thread* running = thread.Get();
            const ScriptFunction* call = entry;
            thread->worker = System::Task::Create(
                System::Task::Function([running, call](const System::Task::RunFlagStruct&) { running->RunBG(*call); }),
                System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
        }
    }
    file->ReleaseAtomic();
    name->ReleaseAtomic();
    input->ReleaseAtomic();
    PushResult(stack, base, thread.GetObject());
}

// (Thread) -> Object: nothing is read while the worker may still write the output.
void GetOutput(const ExternalFunction&, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const u32 base = stack.GetSize() - 8;
    Thread* thread = At<Thread*>(stack.GetData() + base);
    Object* copied = nullptr;
    if (thread->IsBusy())
        LogCopyFailed();
    else
        copied = CopyInto(context, *thread->output);
    // Released only after the copy, as this may be the last count and the output goes with the
    // thread.
    thread->ReleaseAtomic();
    PushResult(stack, base, copied ? copied : &NullOf(&context, *context.GetExecutable().GetBindings().objectType));
}

// An idle thread: no program, never busy.
Object* CreateIdle(Context* context, const Type&)
{
    Thread* thread = new (*Strova::Detail::kStandardAllocator) Thread();
    thread->SetContextId(ContextIdOf(context));
    return thread;
}

void MarkMethod(ExternalFunction* record)
{
    // Set on the functions whose first argument is the object itself; the opCreate functions do
    // not pass through here. A registration that returned nothing is skipped.
    if (record) record->flags |= 1;
}

void BindTaskMethods(Bindings& b, u32 space, Type* type)
{
    // The type is Task or Thread; the native functions take a System::Task&, which fits both.
    const Argument self[1] = {ByValue(type)};
    MarkMethod(b.RegisterFunction(true, EntryOf(&FastBinder<&TaskIsBusy>::Call), space, "IsBusy",
                                  ExternalFunction::kFixed, ByValue(b.uint8Type), self));
    MarkMethod(b.RegisterFunction(true, EntryOf(&FastBinder<&TaskTerminate>::Call), space, "Terminate",
                                  ExternalFunction::kFixed, ByValue(b.voidType), self));
}
} // namespace

void Thread::RunBG(const ScriptFunction& function)
{
    SetScriptThread(true);
    // Set before Run, so a quit also ends loops in the program's own statements and not just in
    // the function.
    context->StopWhenSet(&g_stopThreads);
    context->Run();
    Array<u8>& stack = ValueStackOf(*context);
    Object* argument = input.GetObject();
    // One count for the stack slot; the member input keeps its own.
    argument->RetainAtomic();
    const u32 base = stack.GetSize();
    stack.SetSizeForOverwrite(base + 8);
    Store<Object*>(stack.GetData() + base, argument);
    // A call that failed or was stopped leaves the output unset, which the caller later reads as
    // null.
    if (context->DoCall(function) && stack.GetSize() >= base + 8)
    {
        Object* result = Load<Object*>(stack.GetData() + stack.GetSize() - 8);
        stack.SetSizeForOverwrite(stack.GetSize() - 8);
        // The Reference takes its count before the stack's count is dropped, so the result cannot
        // reach zero in between.
        output = Reference<Object>(result);
        result->ReleaseAtomic();
    }
    // Must follow the write of the output. The release store pairs with the acquire load in
    // IsBusy, so a caller that sees 0 also sees the finished output.
    Strova::System::AtomicStore(busy, 0, Strova::System::kRelease);
    System::SynchroniseThread();
}

void StopThreads() { Strova::System::AtomicStore(g_stopThreads, u8(1), Strova::System::kRelease); }

Object* CopyInto(Context& target, Object& object)
{
    // The type is looked up in the target's bindings, since the two contexts have separate
    // environments and the source's type record belongs to the other one.
    const Type* type = target.GetExecutable().GetBindings().GetTypeByRTTID(object.GetClass().GetTypeIndex());
    Object* copied = type ? type->threadSafeCopy(&target, object, *type) : nullptr;
    if (!copied) LogCopyFailed();
    return copied;
}

void BindTask(VM::TBindings& environment, u32 space, ArrayViewOfType<const u8>)
{
    Bindings& b = environment;
    Array<Member> none;
    Type* task = b.RegisterObjectType(System::Task::kObjectType, space, "Task", false, false, nullptr, {}, none);
    if (!task) return;
    // A Task variable without a program refers to this shared object, so its methods can be called
    // and it is never busy.
    b.SetNullObject(*task, g_nullTask);
    Type* const string[1] = {b.stringType};
    Type* texts = environment.InstantiateTemplateType(VM::MakeKey(VM::kGlobal, Djb2("Array")), ArrayViewOfType<Type* const>(string, 1));
    const Argument arguments[2] = {ByValue(b.stringType), ByValue(texts)};
    // Task and Thread both register a global opCreate; this template argument tells them apart.
    const Argument templ[1] = {ByValue(task)};
    b.RegisterFunction(false, EntryOf(&CreateProcess), VM::kGlobal, "opCreate", ExternalFunction::kFixed, ByValue(task),
                       arguments, templ);
    BindTaskMethods(b, space, task);
}

void BindThread(VM::TBindings& environment, u32 space, ArrayViewOfType<const u8> userBytes)
{
    Bindings& b = environment;
    Array<Member> none;
    // Unlike Task, a Thread variable gets an idle object of its own from CreateIdle.
    Type* thread = b.RegisterObjectType(Thread::kObjectType, space, "Thread", false, false, &CreateIdle, {},
                                        none);
    if (!thread) return;
    const Argument arguments[3] = {ByValue(b.stringType), ByValue(b.stringType), ByValue(b.objectType)};
    const Argument templ[1] = {ByValue(thread)};
    // The user bytes go along because CreateThread reads the pool and the content folder from
    // them.
    b.RegisterFunction(false, EntryOf(&CreateThread), VM::kGlobal, "opCreate", ExternalFunction::kFixed, ByValue(thread),
                       arguments, templ, userBytes);
    const Argument self[1] = {ByValue(thread)};
    MarkMethod(b.RegisterFunction(false, EntryOf(&GetOutput), space, "GetOutput", ExternalFunction::kFixed,
                                  ByValue(b.objectType), self, {}, userBytes));
    BindTaskMethods(b, space, thread);
}
} // namespace Strova::SystemVM
