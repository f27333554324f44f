/*
 * Holds typed parameters in sets that can be edited, saved, restored and undone. Properties
 * describe a parameter, an Allocation keeps keys, masks and values in parallel arrays, and a
 * Component points at one Allocation, which is replaced when the set is populated. A change stores
 * the value first, then raises a mask bit and a counter that tell readers something is new. Saved
 * values are matched to parameters by key and limited to their range on the way in. The Library
 * builds the shared null objects in order of dependence; until it exists, new sets start on a
 * separate empty storage.
 */
#include "strova/system/base/atomic.h"
#include "zove/param.h"

#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/stream.h"
#include "strova/system/null_object.h"
#include "zove/core_network.h"
#include "zove/network.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace Zove
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using DSP::Integral32;
using Param::WText;

namespace
{
using Strova::Detail::Heap;
template <class A> void Reserve(A& array, u32 n)
{
    if (n > array.GetCapacity()) array.template DoAllocate<false>(n);
}

WText Text(const wchar_t* text) { return WText(Strova::MakeView(text)); }


wchar_t Fold(wchar_t c)
{
    static const struct Table
    {
        wchar_t lower[256];
        Table()
        {
            // Folds the Latin-1 capitals: A to Z and 0xC0 to 0xDE move up by 32, so 0xC9 becomes
            // 0xE9. 0xD7 is the multiplication sign and has no lower case.
            for (u32 i = 0; i < 256; ++i)
                lower[i] = (i >= 'A' && i <= 'Z') || (i >= 0xC0 && i <= 0xDE && i != 0xD7) ? wchar_t(i + 32) : wchar_t(i);
        }
    } table;
    // The unsigned cast turns a negative character into a large number, which is returned
    // unchanged instead of indexing before the table.
    return static_cast<u32>(c) < 256 ? table.lower[static_cast<u32>(c)] : c;
}

// The pairs made here, each shared by every parameter for the life of the library.
std::atomic<Param::Converter*> g_pairs[8];

Param::Converter* MakeStatic(Param::ToText to, Param::FromText from)
{
    auto* pair = new (Heap()) Param::Converter(std::move(to), std::move(from));
    pair->RetainAtomic();
    for (auto& slot : g_pairs)
    {
        // Reset for each slot, because a failed exchange writes the pointer it found into this
        // variable. The four callers of this function fit in the eight slots.
        Param::Converter* none = nullptr;
        if (slot.compare_exchange_strong(none, pair)) break;
    }
    return pair;
}

void EndPairs()
{
    for (auto& slot : g_pairs)
        if (Param::Converter* pair = slot.exchange(nullptr)) pair->ReleaseAtomic();
}
// Made before the pairs, which are made while this unit's statics are.
__attribute__((init_priority(105))) Strova::System::Detail::AtLibraryEnd<&EndPairs> g_endPairs;

Param::Converter& RealPair()
{
    static Param::Converter* pair = MakeStatic([](Integral32 v, WText& out) { out = Strova::ToWString(v.AsFloat(), 3); },
                                               [](const WText& text) { return Integral32(Strova::ToFloat(text.GetView())); });
    return *pair;
}

Param::Converter& PercentPair()
{
    static Param::Converter* pair = MakeStatic(
        [](Integral32 v, WText& out)
        {
            // Shown times 100 and read back times 0.01: 0.25 appears as 25 with the sign, and a
            // typed 25 gives 0.25.
            out = Strova::ToWString(v.AsFloat() * 100.0f, 1);
            out.Push(Strova::ArrayViewOfType<const wchar_t>(kPercent, 1));
        },
        [](const WText& text) { return Integral32(Strova::ToFloat(text.GetView()) * 0.01f); });
    return *pair;
}

// A number past the 32-bit range holds at its nearer end; a plain cast would give the
// minimum for a large positive number, which clamping then takes to the wrong end.
Integral32 ParseInteger(const WText& text)
{
    const float n = std::nearbyint(Strova::ToFloat(text.GetView()));
    // The limit is 2 to the 31st, one past the largest s32, which a float cannot hold exactly;
    // hence the test includes it. The lower limit is itself a valid s32, so there the test is
    // strict.
    if (n >= 2147483648.0f) return Integral32(std::numeric_limits<s32>::max());
    if (n < -2147483648.0f) return Integral32(std::numeric_limits<s32>::min());
    return Integral32(static_cast<s32>(n));
}

Param::Converter* NewEnumeration(Strova::Array<WText> labels)
{
    const u32 n = labels.GetSize();
    // The label count must not be zero here, since the modulo divides by it; the enumeration
    // constructor uses the integer pair when there are no labels. A value past the end wraps: 5
    // with three labels shows label 2.
    Param::ToText to = [labels, n](Integral32 v, WText& out) { out = labels[v.AsUnsigned() % n]; };
    // A typed label selects itself; other text is read as the index.
    Param::FromText from = [labels, n](const WText& text)
    {
        // Two equal labels both read back as the lower index.
        for (u32 i = 0; i < n; ++i)
            if (labels[i] == text.GetView()) return Integral32(i);
        return Integral32(Strova::ToInt(text.GetView()));
    };
    return new (Heap()) Param::Converter(std::move(to), std::move(from));
}

Library* g_library = nullptr;
// Null until AquireLibrary has assigned the library, and so also while the Library constructor
// runs: storages made there start without an owner.
Param::Component* NullSet() { return g_library ? g_library->ParameterSet.Get() : nullptr; }

std::atomic<Param::Allocation*> g_emptyStorage{nullptr};

Param::Allocation& NullStorage()
{
    // The answer changes once the library has set its null storage, which holds one parameter
    // where the one below holds none.
    if (Param::Allocation* null = Strova::Detail::NullInstance<Param::Allocation>::instance) return *null;
    // Before the library exists: an empty storage of one's own, kept to the library's end.
    static Param::Allocation* empty = []
    {
        auto* storage = new (Heap()) Param::Allocation(0);
        storage->RetainAtomic();
        g_emptyStorage = storage;
        return storage;
    }();
    return *empty;
}

void EndEmptyStorage()
{
    if (Param::Allocation* storage = g_emptyStorage.exchange(nullptr)) storage->ReleaseAtomic();
}
__attribute__((init_priority(105))) Strova::System::Detail::AtLibraryEnd<&EndEmptyStorage> g_endEmptyStorage;

Strova::Address PendingAddress(Strova::Key key)
{
    return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key);
}
} // namespace

const wchar_t kPercent[2] = L"%";
Param::Converter& kAsReal = RealPair();
Param::Converter& kAsPercent = PercentPair();

Param::Converter& GetIntegerConverter()
{
    static Param::Converter* pair =
        MakeStatic([](Integral32 v, WText& out) { out = Strova::ToWString(v.AsInt()); }, &ParseInteger);
    return *pair;
}

Param::Converter& GetBooleanConverter()
{
    static Param::Converter* pair = MakeStatic(
        [](Integral32 v, WText& out) { out = Text((v.bits & 0xFF) != 0 ? L"On" : L"Off"); },
        [](const WText& text)
        {
            // Only the two letters in either case mean on; other text, a typed 1 included, gives
            // 0.
            const bool on = text.GetSize() == 2 && Fold(text[0]) == L'o' && Fold(text[1]) == L'n';
            return Integral32(s32(on ? 1 : 0));
        });
    return *pair;
}

namespace Param
{
// The kernels read the values on the audio thread as they are: what comes from outside passes here.
Integral32 Admitted(const Properties& p, Integral32 v)
{
    if (p.type == kReal)
    {
        const float x = v.AsFloat(), lo = p.min.AsFloat(), hi = p.max.AsFloat();
        // NaN and the infinities go to the default, not to a bound.
        if (!std::isfinite(x)) return p.def;
        // Written as a negation so that a NaN bound also counts as no range; the value then passes
        // as it is.
        if (!(lo <= hi)) return v;
        return x < lo ? Integral32(lo) : (x > hi ? Integral32(hi) : v);
    }
    const s32 x = v.AsInt(), lo = p.min.AsInt(), hi = p.max.AsInt();
    if (p.type == kBoolean) return Integral32(s32(x != 0 ? 1 : 0));
    // A reversed range is not enforced. An enumeration without labels has one, 0 to -1, and its
    // values pass unchanged.
    if (lo > hi) return v;
    return x < lo ? Integral32(lo) : (x > hi ? Integral32(hi) : v);
}

const Strova::ObjectClass Properties::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Properties>::value,
                                                  "Zove::Param::Properties", Strova::Key("Zove::Param::Properties"));
const Strova::ObjectClass Allocation::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Allocation>::value,
                                                  "Zove::Param::Allocation", Strova::Key("Zove::Param::Allocation"));
// Named by a short text, where the two above use their full type names. The key is made from the
// same text, so the two must change together.
const Strova::ObjectClass Component::kObjectType(&::Zove::Component::kObjectType,
                                                 &Strova::RunTimeTypeIndex<Component>::value, "ParameterSet",
                                                 Strova::Key("ParameterSet"));

Properties::Properties() : min(0.0f), max(1.0f), step(1e-5f), def(0.0f), converter(&kAsReal)
{
    m_class = &kObjectType;
}

// The step is kept at 1e-5 or more because Transaction::SetReal divides by it; a step of 0, a
// negative one or NaN all end at 1e-5.
Properties::Properties(WText n, float lo, float hi, float s, float d, Converter& pair, u8 f)
    : type(kReal), flags(f), name(std::move(n)), min(lo), max(hi), step(s > 1e-5f ? s : 1e-5f), def(d), converter(&pair)
{
    m_class = &kObjectType;
}

Properties::Properties(WText n, s32 lo, s32 hi, s32 d, u8 f)
    : type(kInteger), flags(f), name(std::move(n)), min(lo), max(hi), step(s32(1)), def(d),
      converter(&GetIntegerConverter())
{
    m_class = &kObjectType;
}

Properties::Properties(WText n, Strova::Array<WText> labels, u32 d, u8 f)
    : type(kEnumeration), flags(f), name(std::move(n)), min(s32(0)), max(static_cast<s32>(labels.GetSize()) - 1),
      step(s32(1)), def(d)
{
    m_class = &kObjectType;
    if (labels.Empty())
        converter = &GetIntegerConverter();
    else
    {
        // The labels may be moved only here: the initialiser list has already taken the maximum
        // from their number, so three labels give a range of 0 to 2.
        converter = NewEnumeration(std::move(labels));
    }
}

Properties::Properties(WText n, bool d, u8 f)
    : type(kBoolean), flags(f), name(std::move(n)), min(s32(0)), max(s32(1)), step(s32(1)), def(s32(d ? 1 : 0)),
      converter(&GetBooleanConverter())
{
    m_class = &kObjectType;
}

// The base is built fresh, so the copy takes over nothing of the existing object's own state; the
// converter is shared, not rebuilt.
Properties::Properties(const Properties& existing, WText n, u8 f)
    : Strova::Object(), type(existing.type), flags(f), name(std::move(n)), min(existing.min), max(existing.max),
      step(existing.step), def(existing.def), converter(existing.converter)
{
    m_class = &kObjectType;
}

WText Properties::GetValueLabel(Integral32 value) const
{
    WText text;
    GetValueLabel(value, text);
    return text;
}

// Get<0> turns a value into text and Get<1> text into a value, the order in which the pairs are
// built.
void Properties::GetValueLabel(Integral32 value, WText& text) const { converter->Get<0>()(value, text); }

Integral32 Properties::FromValueLabel(const WText& text) const { return converter->Get<1>()(text); }

Allocation::Allocation(u32 capacity) : owner(NullSet())
{
    m_class = &kObjectType;
    // Only room is made here and the arrays stay empty. AddParam grows all four together, so one
    // index means the same parameter in each.
    Reserve(keys, capacity);
    Reserve(properties, capacity);
    Reserve(masks, capacity);
    Reserve(values, capacity);
}

Allocation::~Allocation()
{
    // Removed one by one from the end, so the last properties added are the first let go.
    while (!properties.Empty())
        properties.Remove(properties.GetSize() - 1);
}

void Allocation::AddParam(Core::Access&, u8 mask, Strova::Key key, Strova::Reference<Properties, false> props)
{
    ++count;
    keys.Push(key);
    // Read before the next line moves the reference away.
    const Integral32 value = props->def;
    properties.Push(std::move(props));
    masks.Push(mask);
    values.Push(value);
    allMasks = static_cast<u8>(allMasks | mask);
    // Every mask in use starts raised, so the first reader takes all values as new. These are
    // plain writes: add the parameters before another thread reads the storage.
    changed = allMasks;
}

void Allocation::Store(u32 index, Integral32 value) const
{
    // The value is written before the mask is raised with release order in UpdateMT, so a reader
    // that acquires the mask and sees the bit also sees the value.
    Strova::System::AtomicStore(values[index].bits, value.bits, Strova::System::kRelaxed);
    UpdateMT(index);
}

bool Allocation::SetValueMT(u32 index, Integral32 value) const
{
    // Compares bits, not numbers: 0.0 and -0.0 differ, while the same NaN twice counts as no
    // change and raises nothing.
    if (Strova::System::AtomicLoad(values[index].bits, Strova::System::kRelaxed) == value.bits) return false;
    Store(index, value);
    return true;
}

void Allocation::UpdateMT(u32 index) const
{
    // The OR adds this parameter's bits without losing those raised earlier and not yet collected.
    // The counter moves on each call, so a change shows even when the bit was already up.
    Strova::System::AtomicFetchOr(changed, masks[index], Strova::System::kRelease);
    Strova::System::AtomicFetchAdd(counter, 1u, Strova::System::kRelease);
}

void Allocation::UpdateMT() const
{
    Strova::System::AtomicFetchOr(changed, allMasks, Strova::System::kRelease);
    Strova::System::AtomicFetchAdd(counter, 1u, Strova::System::kRelease);
}

namespace
{
// Keeps a chunk that came before the parameters, and applies it when they are populated.
class DynamicParameterSet final : public Component
{
public:
    DynamicParameterSet(Core::Access& access, Strova::Key key) : Component(access, key) {}

    void OnDecode(u16 version, Strova::Data::Decoder& body, bool session) override
    {
        if (version != 1)
        {
            Component::OnDecode(version, body, session);
            return;
        }
        const u8* start = body.GetCursor();
        const u8* end = body.GetEnd();
        // A second decoder looks ahead at the keys, leaving the body's cursor at the start for
        // either outcome below.
        Strova::Data::Decoder peek(start, end);
        const u32 n = peek.Read<u16>();
        const Allocation& s = *storage;
        bool same = n == s.keys.GetSize() && peek.GetRemaining() >= 8 * n;
        for (u32 i = 0; same && i < n; ++i)
            same = peek.Read<u32>() == s.keys[i].value;
        // The chunk is kept for later only if its keys do not fit, the set still stands on the
        // null storage, and there is a module to keep the bytes. Otherwise the base decodes it at
        // once.
        if (same || &s != &NullStorage() || !IsAttached())
        {
            Component::OnDecode(version, body, session);
            return;
        }
        m_pending = Strova::Key(GetKey().value - 843228481u);
        auto* bytes = new (Heap()) Strova::File::ByteArray();
        // Copied, because the caller's bytes may be gone by the time Populate runs.
        bytes->GetValue() = Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(start, body.GetRemaining()));
        GetModule().OnStoreObject(PendingAddress(m_pending), Strova::Reference<Strova::Object>(bytes));
        body.Skip(body.GetRemaining());
    }

    void Populate(Core::Access& a, Allocation& next) override
    {
        // The new storage is bound first, since OnDecode below writes into whichever storage the
        // set holds.
        Component::Populate(a, next);
        if (m_pending.value == 5381) return;
        const Strova::Address address = PendingAddress(m_pending);
        // Cleared before decoding, so that a later Populate does not look for the same chunk
        // again.
        m_pending = Strova::Key(5381u);
        Strova::Object* found = nullptr;
        GetModule().OnQueryObject(address, found);
        if (!found) return;
        // Keeps the bytes alive past the removal, because the decoder reads straight from them.
        Strova::Reference<Strova::Object, false> hold(found);
        GetModule().OnRemoveObject(address);
        const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray*>(found)->GetValue();
        Strova::Data::Decoder decoder(bytes.GetView());
        OnDecode(1, decoder, false);
    }

private:
    // The starting value means that no chunk is waiting.
    Strova::Key m_pending{5381u};
};

bool IsEditRequest(const Strova::Data::Decoder& decoder, u32 least)
{
    if (decoder.GetRemaining() < least) return false;
    u32 key;
    // Looks at the key without moving the cursor, so a record that is no edit can be handed on
    // whole. The copy avoids reading a u32 from an unaligned address, and the least size asked for
    // must cover these 4 bytes.
    std::memcpy(&key, decoder.GetCursor(), 4);
    return key == Component::kEdit.value;
}
} // namespace

Component::Component(Core::Access& a, Strova::Key key)
    : ::Zove::Component(a, key, kPersistent), access(&a), storage(&NullStorage())
{
    m_class = &kObjectType;
}

namespace
{
// A set lets go of its storage. The null storage every new set starts on is shared by the
// networks of every thread: its owner is set once, by the library, and never written after.
void LetGo(Allocation& storage)
{
    // The storage may outlive the set, so its owner goes back to the null set, or to null without
    // a library, and does not dangle.
    if (&storage != Strova::Detail::NullInstance<Allocation>::instance) storage.owner = NullSet();
}
} // namespace

Component::~Component() { LetGo(*storage); }

Component* Component::CreateDynamic(Core::Access& a, Strova::Key key)
{
    return new (Heap()) DynamicParameterSet(a, key);
}

void Component::Bind(Allocation& next)
{
    // Must come while the old storage is still held, as the next line may drop the last hold on
    // it. Binding the storage already in use also works, because the owner is set again
    // afterwards.
    LetGo(*storage);
    storage = &next;
    next.owner = this;
    next.bound = true;
}

void Component::Populate(Core::Access&, Allocation& next) { Bind(next); }

void Component::OnReset()
{
    Allocation& s = *storage;
    // Stores the defaults directly, so the masks and the counter move once for the whole set and
    // not once per value.
    for (u32 i = 0; i < s.values.GetSize(); ++i)
        Strova::System::AtomicStore(s.values[i].bits, s.properties[i]->def.bits, Strova::System::kRelaxed);
    Strova::System::AtomicStore(s.changed, s.allMasks, Strova::System::kRelease);
    Strova::System::AtomicFetchAdd(s.counter, 1u, Strova::System::kRelease);
}

u16 Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    const Allocation& s = *storage;
    // The count is saved in 16 bits, and the loops use the same masked number. Keys come first,
    // then values: three parameters take 2 + 12 + 12 = 26 bytes.
    const u32 n = s.keys.GetSize() & 0xFFFF;
    encoder.Append(static_cast<u16>(n));
    for (u32 i = 0; i < n; ++i)
        encoder.Append(s.keys[i].value);
    for (u32 i = 0; i < n; ++i)
        encoder.Append(s.GetValue(i).bits);
    return 1;
}

void Component::Match(const Strova::Array<Strova::Key>& keys, const Strova::Array<Integral32>& values)
{
    Strova::Sequence<u32, Integral32> map;
    for (u32 i = 0; i < keys.GetSize(); ++i)
        map.Insert(keys[i].value, values[i]);
    Allocation& s = *storage;
    // Walks this set's own parameters, not the saved ones: saved keys unknown here are dropped,
    // and parameters without a saved value return to their default.
    for (u32 i = 0; i < s.keys.GetSize(); ++i)
    {
        const Integral32* found = map.SearchValue(s.keys[i].value);
        Integral32 value;
        if (found)
            value = Param::Admitted(*s.properties[i], *found);
        else
        {
            value = s.properties[i]->def;
            Strova::Debug::Detail::Print(Core::GetLog(), Strova::Debug::kLogMessage, "[missing]",
                                         s.properties[i]->GetName());
        }
        s.SetValueMT(i, value);
    }
    // SetValueMT raises nothing for an unchanged value, so the whole set is marked once more here.
    s.UpdateMT();
}

void Component::OnDecode(u16 version, Strova::Data::Decoder& body, bool)
{
    Allocation& s = *storage;
    const u32 n = body.Read<u16>();
    Strova::Array<Strova::Key> keys;
    Strova::Array<Integral32> values;
    if (version == 1)
    {
        // Each parameter needs a 4-byte key and a 4-byte value; a shorter chunk changes nothing.
        if (body.GetRemaining() < 8 * n) return;
        bool same = n == s.keys.GetSize();
        Reserve(keys, n);
        for (u32 i = 0; i < n; ++i)
        {
            keys.Push(Strova::Key(body.Read<u32>()));
            // Starts false when the counts differ, so the set's keys are then not read past their
            // end.
            same = same && keys[i] == s.keys[i];
        }
        Reserve(values, n);
        for (u32 i = 0; i < n; ++i)
            values.Push(Integral32(body.Read<u32>()));
        if (same)
        {
            // With the same keys in the same order, index i fits both sides and no lookup is
            // needed.
            for (u32 i = 0; i < n; ++i)
                Strova::System::AtomicStore(s.values[i].bits, Param::Admitted(*s.properties[i], values[i]).bits,
                                            Strova::System::kRelaxed);
            s.UpdateMT();
            return;
        }
        Match(keys, values);
        return;
    }
    // Every version but 1 is read as 8-byte ids followed by 4-byte values, 12 bytes a parameter.
    if (body.GetRemaining() < 12 * n) return;
    RemapTable table;
    const Strova::Address address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<RemapTable>::value),
                                  Strova::Key(0xC9972E49u));
    GetModule().OnGetProperty2(address, &table);
    Reserve(keys, n);
    for (u32 i = 0; i < n; ++i)
        keys.Push(RemapLegacyID(body.Read<Strova::u64>(), table));
    Reserve(values, n);
    for (u32 i = 0; i < n; ++i)
        values.Push(Integral32(body.Read<u32>()));
    Match(keys, values);
}

void Component::ExportLegacy64(Strova::Data::Decoder& decoder, Legacy& map)
{
    const u32 n = decoder.Read<u16>();
    // Cleared before the length check, so a short chunk yields an empty map and not the caller's
    // earlier contents.
    map.Clear();
    if (decoder.GetRemaining() < 12 * n) return;
    Strova::Array<Strova::u64> ids;
    Reserve(ids, n);
    for (u32 i = 0; i < n; ++i)
        ids.Push(decoder.Read<Strova::u64>());
    for (u32 i = 0; i < n; ++i)
        map.Insert(ids[i], Integral32(decoder.Read<u32>()));
}

void Component::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    // An edit request is exactly 6 bytes, the u32 key and a u16 index, and records just one value.
    // Other arguments record the encoded set.
    if (arguments.GetRemaining() != 6 || !IsEditRequest(arguments, 6))
    {
        Encode(undo);
        return;
    }
    arguments.Read<u32>();
    const u32 index = arguments.Read<u16>();
    undo.Append(index < storage->values.GetSize() ? storage->GetValue(index).bits : 0u);
}

void Component::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    // Runs after the edit, so the same reading now yields the new value.
    OnBeginTransaction(arguments, redo);
}

void Component::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    if (!IsEditRequest(record, 6))
    {
        ::Zove::Component::OnUndo(record, redo);
        return;
    }
    record.Read<u32>();
    const u32 index = record.Read<u16>();
    // Behind the request lie the values before and after, 4 bytes each. A record that lacks them,
    // or names an index past the end, changes nothing.
    if (index >= storage->values.GetSize() || record.GetRemaining() < 8) return;
    const u32 before = record.Read<u32>();
    const u32 after = record.Read<u32>();
    storage->SetValueMT(index, Integral32(redo ? after : before));
}

namespace
{
Strova::Array<u8> EditRequest(u32 index)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    // Must keep the 6-byte layout that OnBeginTransaction and OnUndo read back.
    encoder.Append(Component::kEdit.value);
    encoder.Append(static_cast<u16>(index));
    return bytes;
}
} // namespace

// The edit keeps the storage it began on: if the set is bound to another one meanwhile, the index
// still refers to the old parameters.
Component::Transaction::Transaction(Component& component, u32 index, bool notify)
    : ::Zove::Component::Record(component, GetParamLabel(component, static_cast<u16>(index)).GetView(),
                                EditRequest(index).GetView()),
      m_component(&component), m_storage(component.storage), m_index(static_cast<u16>(index)),
      m_access(component.access), m_notify(notify)
{
    if (m_notify) component.signal.Notify(kBegin, static_cast<unsigned int>(m_index));
}

Component::Transaction::Transaction(Component& component, u32 index, bool notify,
                                    Internal::NetworkTransaction::Detached detached)
    : ::Zove::Component::Record(component, detached), m_component(&component), m_storage(component.storage),
      m_index(static_cast<u16>(index)), m_access(component.access), m_notify(notify)
{
    if (m_notify) component.signal.Notify(kBegin, static_cast<unsigned int>(m_index));
}

Component::Transaction::~Transaction()
{
    if (m_notify) m_component->signal.Notify(kEnd, static_cast<unsigned int>(m_index));
}

WText Component::Transaction::GetParamLabel(const Component& component, u16 index)
{
    WText label = Text(L"Set ");
    const Allocation& s = *component.storage;
    if (index < s.properties.GetSize()) label.Push(s.properties[index]->GetName().GetView());
    return label;
}

void Component::Transaction::Write(Integral32 value)
{
    if (m_index < m_storage->values.GetSize()) m_storage->SetValueMT(m_index, value);
    // Sent even when the value was the same or the index lies past the end.
    if (m_notify) m_component->signal.Notify(kChange, static_cast<unsigned int>(m_index));
}

namespace
{
// fmax and fmin pass over a NaN operand, so with ordinary bounds a NaN value comes out as the
// minimum.
float Clamp(float v, const Properties& p) { return std::fmin(std::fmax(v, p.min.AsFloat()), p.max.AsFloat()); }
} // namespace

void Component::Transaction::SetReal(float value, bool fine)
{
    if (m_index >= m_storage->values.GetSize()) return Write(Integral32(value));
    const Properties& p = m_storage->GetProperties(m_index);
    const float step = fine ? 1e-5f : p.step.AsFloat();
    // Rounded first and clamped after, because rounding can leave the range: with a step of 0.6
    // and a maximum of 1, a value of 1 rounds to 1.2 and is brought back to 1.
    Write(Integral32(Clamp(std::nearbyint(value / step) * step, p)));
}

void Component::Transaction::SetDiscrete(s32 value)
{
    if (m_index >= m_storage->values.GetSize()) return Write(Integral32(value));
    const Properties& p = m_storage->GetProperties(m_index);
    if (value < p.min.AsInt()) value = p.min.AsInt();
    if (value > p.max.AsInt()) value = p.max.AsInt();
    Write(Integral32(value));
}

void Component::Transaction::Reset()
{
    if (m_index >= m_storage->values.GetSize()) return;
    // Bypasses SetReal and its rounding, so the default returns with its exact bits.
    Write(m_storage->GetProperties(m_index).def);
}

Component::View::View() { BindStorage(NullStorage()); }
Component::View::View(Component& component) { BindStorage(*component.storage); }
void Component::View::Bind(Component& component) { BindStorage(*component.storage); }

void Component::View::BindStorage(Allocation& next)
{
    storage = &next;
    hold = &next;
    // The pointer and count are copies that do not follow later changes: bind a view after the
    // parameters are added, and again when the component moves to another storage.
    values = next.values.GetData();
    count = next.values.GetSize();
    next.bound = true;
}
} // namespace Param

Strova::Key RemapLegacyID(Strova::u64 id, const Param::Component::RemapTable& table)
{
    // An explicit mapping wins over the hash below.
    if (const Strova::Key* mapped = table.SearchValue(id)) return *mapped;
    u32 h = 5381;
    for (u32 i = 0; i < 8; ++i)
    {
        // Takes the id as up to eight characters, lowest byte first, ending at a zero byte. 0x6261
        // is a then b: 5381 * 33 + 97 = 177670, then * 33 + 98 = 5863208. Bytes from 0x80 up count
        // as negative.
        const auto c = static_cast<Strova::s8>(id >> (8 * i));
        if (c == 0) break;
        h = h * 33 + static_cast<u32>(static_cast<s32>(c));
    }
    return Strova::Key(h);
}

void SetReal(Param::Component& component, u32 index, float value)
{
    Param::Component::Transaction edit(component, index, true);
    // Rounds to five decimals, 0.123456 to 0.12346, and asks for the fine step so that the
    // parameter's own coarser step is not applied.
    const float quantised = std::nearbyint(value * 100000.0f) * 1e-5f;
    edit.SetReal(quantised, true);
}

float GetReal(const Param::Component& component, u32 index) { return component.storage->GetValue(index).AsFloat(); }

void SetBool(Param::Component& component, u32 index, bool value)
{
    Param::Component::Transaction edit(component, index, true);
    edit.SetDiscrete(value ? 1 : 0);
}

bool GetBool(const Param::Component& component, u32 index) { return component.storage->GetValue(index).bits != 0; }

void ToggleBool(Param::Component& component, u32 index) { SetBool(component, index, !GetBool(component, index)); }

WText GetEnumValue(const Param::Component& component, u32 index)
{
    const Param::Allocation& s = *component.storage;
    return s.GetProperties(index).GetValueLabel(s.GetValue(index));
}

void SetFlags(Core::Access&, Param::Component& component, u32 index, u8 flags)
{
    Param::Allocation& s = *component.storage;
    const Param::Properties& old = s.GetProperties(index);
    if (old.flags == flags) return;
    // A copy replaces the entry instead of a write in place, since the same properties may be held
    // elsewhere too.
    auto* copy = new (Heap()) Param::Properties(old, WText(old.GetName()), flags);
    s.properties[index] = copy;
}

namespace
{
class NullModuleType final : public Module
{
public:
    explicit NullModuleType(Core::Network& network) : Module(network, Strova::Key(5381u)) {}
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
};

class NullStreamType final : public Core::Stream
{
public:
    void OnSetVariable(Strova::Key, Integral32) override {}
};

class NullParameterSet final : public Param::Component
{
public:
    NullParameterSet(Core::Access& access, Param::Allocation& null) : Param::Component(access, Strova::Key(5381u))
    {
        Bind(null);
    }
    // Does nothing, so the null set stays on the null storage whatever it is asked to take.
    void Populate(Core::Access&, Param::Allocation&) override {}
};

template <class T> Strova::Reference<T, false> Adopt(T* object)
{
    return Strova::Reference<T, false>(object);
}
} // namespace

Library::Library(Strova::File::ResourcePool& pool)
    : real(&kAsReal), percent(&kAsPercent), integer(&GetIntegerConverter()), boolean(&GetBooleanConverter()),
      m_setupScope(std::in_place, m_setupScopeValue)
{
    Strova::Detail::NullInstance<Internal::TransactionArchive>::instance = &Internal::TransactionArchive::Null();
    NullStream = Adopt<Core::Stream>(new (Heap()) NullStreamType());
    NullNetwork = Adopt(new (Heap()) Network(pool));
    NullModule = Adopt<Module>(new (Heap()) NullModuleType(*NullNetwork));
    NullProperties = Adopt(new (Heap()) Param::Properties());
    Allocation = Adopt(new (Heap()) Param::Allocation(1));
    Core::Access& access = NullModule->GetOwnAccess();
    // One parameter makes index 0 valid on the null storage; its mask of 0 means a write there
    // raises no change bit.
    Allocation->AddParam(access, 0, Strova::Key(5381u), NullProperties);
    Strova::Detail::NullInstance<Param::Properties>::instance = NullProperties.Get();
    // Must be set before the null set is made, whose constructor asks NullStorage() and would
    // otherwise start on the empty one.
    Strova::Detail::NullInstance<Param::Allocation>::instance = Allocation.Get();
    ParameterSet = Adopt<Param::Component>(new (Heap()) NullParameterSet(access, *Allocation));
    Allocation->owner = ParameterSet.Get();
    Strova::Detail::NullInstance<Param::Component>::instance = ParameterSet.Get();
    View = Adopt(new (Heap()) Param::Component::View(*ParameterSet));
    Strova::Detail::NullInstance<Param::Component::View>::instance = View.Get();
    NullEdit = Adopt(new (Heap()) Param::Component::Transaction(*ParameterSet, 0, true,
                                                                Internal::NetworkTransaction::Detached{}));
    Strova::Detail::NullInstance<Core::Stream>::instance = NullStream.Get();
    Strova::Detail::NullInstance<Network>::instance = NullNetwork.Get();
    Strova::Detail::NullInstance<Module>::instance = NullModule.Get();
    // The base types share the instances of the derived ones, so a lookup through either type
    // meets the same object.
    Strova::Detail::NullInstance<::Zove::Component>::instance = ParameterSet.Get();
    Strova::Detail::NullInstance<::Zove::Component::Record>::instance = NullEdit.Get();
    Strova::Detail::NullInstance<Param::Component::Transaction>::instance = NullEdit.Get();
}

Library::~Library()
{
    // The instance pointers are cleared ahead of the objects they point to, so a lookup during the
    // teardown gets null and not an object already released.
    Strova::Detail::NullInstance<Param::Component::Transaction>::instance = nullptr;
    Strova::Detail::NullInstance<::Zove::Component::Record>::instance = nullptr;
    Strova::Detail::NullInstance<::Zove::Component>::instance = nullptr;
    Strova::Detail::NullInstance<Module>::instance = nullptr;
    Strova::Detail::NullInstance<Network>::instance = nullptr;
    Strova::Detail::NullInstance<Core::Stream>::instance = nullptr;
    // Goes before the set, because the edit's destructor still sends its end notice through the
    // component.
    NullEdit = nullptr;
    Strova::Detail::NullInstance<Param::Component::View>::instance = nullptr;
    Strova::Detail::NullInstance<Param::Component>::instance = nullptr;
    Strova::Detail::NullInstance<Param::Allocation>::instance = nullptr;
    Strova::Detail::NullInstance<Param::Properties>::instance = nullptr;
    View = nullptr;
    ParameterSet = nullptr;
    Allocation = nullptr;
    NullProperties = nullptr;
    NullModule = nullptr;
    NullNetwork = nullptr;
    NullStream = nullptr;
    Strova::Detail::NullInstance<Internal::TransactionArchive>::instance = nullptr;
    // Opened in the initialiser list and closed last, so the whole teardown runs inside this
    // scope.
    m_setupScope.reset();
}

namespace
{
void EndLibrary()
{
    if (Library* library = g_library)
    {
        // Cleared before the release, so that NullSet answers null while the destructor runs and
        // does not reach into a library being taken apart.
        g_library = nullptr;
        library->ReleaseAtomic();
    }
}
} // namespace

Library& AquireLibrary(Strova::File::ResourcePool& pool)
{
    // Only the first call uses its pool; later calls return the same library whatever pool they
    // pass.
    if (!g_library)
    {
        g_library = new (Heap()) Library(pool);
        g_library->RetainAtomic();
        // This hold goes with the library (at its unload as at exit): made after what the
        // network library made of its own, it ends before that.
        static Strova::System::Detail::AtLibraryEnd<&EndLibrary> end;
    }
    return *g_library;
}
} // namespace Zove
