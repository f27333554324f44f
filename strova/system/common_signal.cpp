#include "strova/system/common_signal.h"

#include "strova/core/allocator.h"

namespace Strova::System::Common
{
Callback::Callback(Signal& signal, void* userData, Function function)
    : m_userData(userData), m_function(function)
{
    signal.Append(*this);
}

Callback::~Callback() { Detach(); }

void Callback::Detach()
{
    Signal* signal = m_signal;
    if (!signal) return;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        signal->m_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    else
        signal->m_last = m_previous;
    m_signal = nullptr;
    m_previous = nullptr;
    m_next = nullptr;
    --signal->m_count;
}

Signal::Signal() : m_null(*this, this, &Signal::Null) { m_null.Detach(); }

Signal::~Signal()
{
    m_null.Detach();
    while (m_last)
        m_last->Detach();
}

void Signal::Append(Callback& callback)
{
    callback.m_signal = this;
    callback.m_previous = m_last;
    callback.m_next = nullptr;
    if (m_last)
        m_last->m_next = &callback;
    else
        m_first = &callback;
    m_last = &callback;
    ++m_count;
}

Reference<Callback> Signal::Create(void* userData, Callback::Function function)
{
    return Reference<Callback>(new (*Strova::Detail::kStandardAllocator) Callback(*this, userData, function));
}

void Signal::Notify()
{
    // Held by a scope: a function that throws must not leave its callback retained.
    struct Held
    {
        explicit Held(Callback* c) : callback(c) { Strova::Detail::Retain<Callback>(callback); }
        ~Held() { Strova::Detail::Release<Callback>(callback); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Callback* callback;
    };
    for (Callback* callback = m_first; callback;)
    {
        Callback* next;
        {
            Held held(callback);
            callback->m_function(callback->m_userData);
            next = callback->m_next;
        }
        callback = next;
    }
}

void Signal::Null(void*) {}
} // namespace Strova::System::Common
