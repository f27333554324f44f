#pragma once
#include "strova/core/list.h"
#include "strova/core/reference.h"
#include "strova/data/dynamic.h"
#include "strova/vm/executable.h"

namespace Strova::VM
{
class Context;

namespace Detail
{
class Circular;

// The entry of an object that may close a reference cycle in its context's list.
class TrackingToken : public Item<TrackingToken, ListPolicy<false, true>>
{
public:
    explicit TrackingToken(Circular& owner) : circular(&owner) {}

    Circular* circular;
};
using TrackedObjects = List<TrackingToken, ListPolicy<false, true>>;

// Embedded (as a member, after the object's own header) in objects that may take part in
// reference cycles through script objects. While the object lives its token is listed in a
// context, whose teardown breaks the cycles (OnReleaseData of the owner).
class Circular
{
public:
    // Without a context nothing is tracked.
    Circular(Context* context, Object& owner);
    Circular(const Circular&) = delete;
    Circular& operator=(const Circular&) = delete;

    Object& GetOwner() const { return *owner; }
    // The context whose list holds the token (follows AdoptCirculars), or null once unlinked.
    Context* GetContext() const { return context; }

    Object* owner;
    Context* context;
    TrackingToken token;
};
} // namespace Detail

// One running instance of an executable: globals, value stack, frames, null objects by type
// and the objects that may form cycles. A property object: the last runtime error is stored
// under (Error, "error"). Used by one thread at a time; takes no lock.
class Context : public Data::Dynamic, public Detail::TrackedObjects
{
public:
    static const ObjectClass kObjectType;
    static constexpr u32 kStackSize = 16384;
    static constexpr u32 kReturnBufferSize = 256;
    static constexpr u32 kFrameCount = 256;

    ~Context() override;

    // The null object of a type (not retained); null for an object type that has neither a
    // registered null object nor a create function.
    virtual Object* GetNull(const Detail::Type& type) const = 0;
    // The null object registered for a native type index, or the fallback.
    virtual Object* GetNull(u32 nativeTypeIndex, Object* fallback) const = 0;
    // Runs the global code from its start.
    virtual void Run() = 0;
    // Ends the run with a runtime error of that text.
    virtual void Abort(ArrayViewOfType<const char> text) = 0;
    // Moves every tracked object of the other context into this one, oldest first.
    virtual void AdoptCirculars(Context& other) = 0;
    // The source path of the instruction being executed.
    virtual ArrayViewOfType<const wchar_t> GetCurrentSource() const = 0;
    // Calls a script function of the executable with the arguments the caller pushed (first
    // deepest, objects retained). On success the whole return value is on top of the stack;
    // the result is the success flag.
    virtual bool DoCall(const Detail::ScriptFunction& function) = 0;

    Executable& GetExecutable() const { return *m_executable; }
    Array<u8>& GetStack() { return m_stack; }
    u16 GetId() const { return m_id; }
    bool IsSuccess() const { return m_success != 0; }
    // The error of the last abort, or null.
    const Error* GetError() const;
    // Once the flag reads non-zero, a run of this context ends with the runtime error
    // "stopped" at its next jump: a loop that never ends cannot hold its thread for good.
    void StopWhenSet(const u8* flag) { m_stopFlag = flag; }

    static Address ErrorAddress();

protected:
    explicit Context(Executable& executable);

    Reference<Executable> m_executable;
    Array<u8> m_stack;
    Array<u8> m_returnBuffer;
    u16 m_id;
    u8 m_success = 0;
    const u8* m_stopFlag = nullptr;
};

namespace Detail
{
// The context whose code this thread runs (the innermost run), or null outside every run.
// Fast natives are handed only the value stack; one that must end its run finds the run here.
Context* RunningContext();
} // namespace Detail

// How many contexts the process has made (the low 16 bits are the next context's id - 1).
u32 GetContextCounter();
} // namespace Strova::VM
