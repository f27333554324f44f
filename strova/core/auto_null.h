#pragma once
#include "strova/core/the.h"

#include <new>
#include <utility>

namespace Strova::Detail
{
// Null instances of one library, built and destroyed together by its AutoLibrary.
template <u32 kLibraryKey> class AutoNull
{
public:
    virtual void OnInit() = 0;
    virtual void OnDeinit() = 0;

    AutoNull* next = nullptr;
    static inline AutoNull* st_first = nullptr;
    static inline AutoNull* st_previous = nullptr;

protected:
    ~AutoNull() = default;
    void Register()
    {
        if (st_previous)
            st_previous->next = this;
        else
            st_first = this;
        st_previous = this;
    }
};

template <u32 kLibraryKey> using StaticItem = AutoNull<kLibraryKey>;

// A static holder of T's null instance. The pointer is valid from registration on; the
// object exists while the library's AutoLibrary does.
template <u32 kLibraryKey, class T> class AutoNullOfType final : public AutoNull<kLibraryKey>
{
public:
    AutoNullOfType()
    {
        this->Register();
        NullInstance<T>::instance = std::launder(reinterpret_cast<T*>(m_storage));
    }
    void OnInit() override { ::new (m_storage) T(); }
    void OnDeinit() override { std::launder(reinterpret_cast<T*>(m_storage))->~T(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

template <u32 kLibraryKey> class AutoLibrary : public Object
{
public:
    AutoLibrary()
    {
        for (AutoNull<kLibraryKey>* item = AutoNull<kLibraryKey>::st_first; item; item = item->next)
            item->OnInit();
    }
    ~AutoLibrary() override
    {
        try
        {
            for (AutoNull<kLibraryKey>* item = AutoNull<kLibraryKey>::st_first; item; item = item->next)
                item->OnDeinit();
        }
        catch (...)
        {
            std::terminate();
        }
    }
};
} // namespace Strova::Detail
