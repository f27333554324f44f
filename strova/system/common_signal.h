#pragma once
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace Strova::System::Common
{
class Signal;

// One listener of a Signal: a plain function and its user data. Releasing the last
// reference detaches it.
class Callback : public Object
{
public:
    using Function = void (*)(void* userData);

    // Appends the callback to the signal; for callbacks that live inside another object.
    Callback(Signal& signal, void* userData, Function function);
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    ~Callback() override;

    Signal* GetSignal() const { return m_signal; }

private:
    friend class Signal;
    void Detach();

    Signal* m_signal = nullptr;
    Callback* m_previous = nullptr;
    Callback* m_next = nullptr;
    void* m_userData;
    Function m_function;
};

// The platform layer's notification list, without type erasure or allocation per call.
// Main thread only: there is no lock.
class Signal
{
public:
    Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    // Leaves the callbacks alive with their owners, detached.
    ~Signal();

    // A new callback on the standard allocator, appended at the end.
    Reference<Callback> Create(void* userData, Callback::Function function);
    // Calls every callback first to last; a function may release its own callback or a later one.
    void Notify();

    u32 GetCount() const { return m_count; }

    static void Null(void* userData);

private:
    friend class Callback;
    void Append(Callback& callback);

    Callback* m_last = nullptr;
    Callback* m_first = nullptr;
    u32 m_count = 0;
    Callback m_null;
};
} // namespace Strova::System::Common
