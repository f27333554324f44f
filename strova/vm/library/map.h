#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/environment.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/release_queue.h"

namespace Strova::VM::Detail
{
// A script map: unique keys of 4 or 8 bytes in ascending unsigned order. Objects that may
// form reference cycles are tracked by their context, which empties them when it goes.
template <class K, class V, bool kCircular> class AbstractMap : public Object
{
public:
    using Entries = Sequence<K, V, StandardCompare, false>;

    ~AbstractMap() override
    {
        if constexpr (kCircular) GetContextLink().untrack(tracking);
    }

    // Every entry freed; the bisection level back to its start.
    void ClearAll() { entries.Clear(); }
    void Clear(K key) { RemoveKey(entries, key); }

    Entries entries;
    void* tracking = nullptr;
};

template <class K, bool kCircular> class ObjectMap : public AbstractMap<K, Reference<Object, true>, kCircular>
{
public:
    static Object* Create(Context* context, const Type& mapType);
    // The values go through the per-thread list (ReleaseHeld), so a chain of maps is freed
    // link by link: each is held once more while the entries go, then let go there.
    ~ObjectMap() override
    {
        Array<Object*> values;
        values.SetSizeForOverwrite(this->entries.GetSize());
        for (u32 i = 0; i < this->entries.GetSize(); ++i)
        {
            values[i] = this->entries.GetValue(i).GetObject();
            values[i]->RetainAtomic();
        }
        this->ClearAll();
        for (Object* value : values)
            ReleaseHeld(*value);
    }

    // The stored object, else the value type's null; the map is left as it was.
    Object* opGet(K key)
    {
        const Reference<Object, true>* found = this->entries.SearchValue(key);
        return found ? found->GetObject() : nullValue.GetObject();
    }
    void opSet(K key, Object* value) { this->entries.Retrieve(key) = value; }
    bool OnReleaseData(void*) override
    {
        this->ClearAll();
        return true;
    }

    Context* context = nullptr;
    TypeReference valueType;
    Reference<Object, true> nullValue;
};

template <class K> class ValueMap : public AbstractMap<K, Array<u8>, false>
{
public:
    static Object* Create(Context* context, const Type& mapType);

    Array<u8> defaultValue;
};

// "Map" of a key type (a value type of 4 or 8 bytes) and a value type.
struct BindMap
{
    struct InstantiateMap
    {
        static void Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<Type* const> arguments);
    };
};
} // namespace Strova::VM::Detail
