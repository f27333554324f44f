#include "strova/data/dynamic.h"

#include "strova/core/array.h"

namespace Strova::Data
{
const ObjectClass Dynamic::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Dynamic>::value,
                                       "Data::Dynamic", Key("Data::Dynamic"));

namespace
{
// The table that stands for a missing one; it is never on the heap and holds nothing: what
// is stored into it is let go at once, as if stored and replaced, so that code writing into
// a missing table cannot fill the one shared by everybody.
class NullDynamic final : public Dynamic
{
public:
    void OnStoreObject(Address, Reference<Object>&& object) override
    {
        Reference<Object> dropped;
        dropped.Swap(object);
    }
};

Dynamic* NullTable()
{
    static NullDynamic table;
    return &table;
}
const bool g_nullSet = (Strova::Detail::NullInstance<Dynamic>::instance = NullTable(), true);
} // namespace

Dynamic::Dynamic(Strova::Detail::Allocator& allocator) : m_entries(allocator) { m_class = &kObjectType; }

Dynamic::Dynamic(const Dynamic& other, Strova::Detail::Allocator& allocator)
    : Object(), m_entries(other.m_entries, allocator)
{
    m_class = &kObjectType;
}

Dynamic::Dynamic(Dynamic&& other) noexcept : Object(), m_entries(*Strova::Detail::kStandardAllocator)
{
    m_class = &kObjectType;
    m_entries.Swap(other.m_entries);
}

Dynamic& Dynamic::operator=(const Dynamic& other)
{
    if (this == &other) return *this;
    Clear();
    for (const auto& entry : other.m_entries)
    {
        Reference<Object> reference(entry.value);
        OnStoreObject(entry.key, std::move(reference));
    }
    return *this;
}

// Anything deleted along with the entries finds the table already empty.
Dynamic::~Dynamic()
{
    Entries doomed(*Strova::Detail::kStandardAllocator);
    doomed.Swap(m_entries);
}

bool Dynamic::OnReleaseData(void*)
{
    Clear();
    return true;
}

void Dynamic::OnRemoveObject(Address address)
{
    m_state |= kRemoving;
    s32 index = m_entries.Search(address);
    if (index >= 0)
    {
        // The object outlives its entry, so whatever its deletion does meets a consistent table.
        Reference<Object> keep(m_entries.GetValue(static_cast<u32>(index)));
        m_entries.Remove(static_cast<u32>(index));
    }
    m_state &= static_cast<u8>(~kRemoving);
}

void Dynamic::OnStoreObject(Address address, Reference<Object>&& object)
{
    m_entries.Retrieve(address).Swap(object);
}

void Dynamic::OnQueryObject(Address address, Object*& object) const
{
    if (const Reference<Object>* found = m_entries.SearchValue(address)) object = found->GetObject();
}

Object& Dynamic::Aquire(Address address, Object& (*create)(void* context), void* context)
{
    Object* found = nullptr;
    OnQueryObject(address, found);
    if (found) return *found;
    Object& made = create(context);
    // The null table would let it go at once: the caller gets it unretained and owns it.
    if (this == Strova::Detail::NullInstance<Dynamic>::instance) return made;
    Reference<Object> reference(&made);
    OnStoreObject(address, std::move(reference));
    return made;
}

void Dynamic::RemoveAll(u32 typeIndex)
{
    RemoveEach(Address(typeIndex, Key(0u)), Address(typeIndex, Key(0xFFFFFFFFu)));
}

void Dynamic::Clear() { RemoveEach(Address(0u), Address(~0ull)); }

// Copies the addresses first: a derived OnRemoveObject may store or remove entries meanwhile.
void Dynamic::RemoveEach(Address from, Address to)
{
    m_state |= kClearing;
    Array<Address> addresses;
    for (u32 i = m_entries.LowerBound(from); i < m_entries.GetSize() && !(to < m_entries.GetKey(i)); ++i)
        addresses.Push(m_entries.GetKey(i));
    for (Address address : addresses)
        OnRemoveObject(address);
    m_state &= static_cast<u8>(~kClearing);
}
} // namespace Strova::Data
