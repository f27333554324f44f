/*
 * Builds the script-side interface of snapshots and the parameter morpher inside an environment
 * handed in by the caller. BindVesk goes from plain constants to types and then to functions,
 * because later signatures need the tuple, array and allocation types made earlier. The small
 * functions before it are the call targets: they turn script integers and strings into calls on
 * Snapshots and ParameterMorpher, and drop calls that reach the null object. List and
 * CreateMorpher depend on hand-made registrations, one on a type pointer stored as user data and
 * the other on an exact stack layout, so each must change together with its registration.
 */
#include "engine/groups/script_bindings.h"

#include "engine/groups/class_registry.h"
#include "engine/groups/group.h"
#include "engine/groups/macros.h"
#include "engine/groups/morpher.h"
#include "engine/groups/snapshots.h"
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/core/tuple.h"
#include "strova/vm/library/allocation.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/object_of.h"
#include "strova/vm/library/tuple.h"
#include "strova/vm/string.h"
#include "zove/network.h"
#include "zove/param.h"
#include "zove/transaction.h"

#include <cstring>

namespace TessalineVM
{
using namespace Strova::VM;
using Strova::s32;
using Strova::u32;
using Strova::u8;
using Tessaline::Engine::Module;
using Tessaline::Engine::ParameterMorpher;
using Tessaline::Engine::ParameterMorpherNull;
using Tessaline::Engine::Snapshots;
using Tessaline::Engine::SnapshotsWrapper;
using Tessaline::Engine::WText;
using Dimensions = Strova::Tuple<s32, s32>;

namespace
{
using Strova::Detail::Heap;
// Snapshots of a real module: the null object (and anything not on an engine module) is left alone.
Module* OwnerOf(Snapshots& snapshots)
{
    if (dynamic_cast<SnapshotsWrapper*>(&snapshots)) return nullptr;
    // The kind test is what makes the downcast valid. A component on a module that is not an
    // engine Module yields null, and the callers then do nothing.
    Zove::Module& module = snapshots.GetModule();
    return module.IsKindOf(Module::kObjectType) ? static_cast<Module*>(&module) : nullptr;
}

void Clear(Snapshots& snapshots)
{
    Module* owner = OwnerOf(snapshots);
    if (!owner || snapshots.Get().Empty()) return;
    // Opened after the empty check, so clearing an empty list starts no edit. The removals below
    // then run inside this one transaction.
    Zove::Transaction edit(*owner, L"Clear Snapshots");
    // Works from the end, so no remaining entry has to shift: three snapshots go as 2, 1, 0.
    while (const u32 n = snapshots.Get().GetSize())
    {
        snapshots.Remove(Strova::u16(n - 1));
        // If Remove leaves the size unchanged, the loop would never end without this exit.
        if (snapshots.Get().GetSize() == n) break;
    }
}

// MakeSnapshot also leaves a checksum marker on the owner. Snapshots::Add and Set look for it to
// decide whether the new entry becomes the current one, so the result should go straight to one of
// them.
Snapshots::Snapshot Made(Module& owner, const String& label)
{
    Snapshots::Snapshot made = Snapshots::MakeSnapshot(owner);
    made.label = WText(label.GetText());
    return made;
}

void Add(Snapshots& snapshots, String& label)
{
    if (Module* owner = OwnerOf(snapshots)) snapshots.Add(Made(*owner, label));
}

void Store(Snapshots& snapshots, s32 index, String& label)
{
    Module* owner = OwnerOf(snapshots);
    // The cast lets one comparison reject both ends: -1 becomes 4294967295 and is never below the
    // size.
    if (!owner || u32(index) >= snapshots.Get().GetSize()) return;
    snapshots.Set(u32(index), Made(*owner, label));
}

void Recall(Snapshots& snapshots, s32 index)
{
    Module* owner = OwnerOf(snapshots);
    if (!owner) return;
    // Nothing wraps: an index outside the list is reported as it was given.
    if (index < 0 || u32(index) >= snapshots.Get().GetSize())
    {
        WText message(L"Could not recall snapshot #");
        message.Push(Strova::ToWString(index, 3).GetView());
        owner->GetTopNetwork().PostMessage(message.GetView());
        return;
    }
    // The narrowing is harmless after the range check. Without the check, index 65536 would wrap
    // to 0 and recall the first snapshot.
    snapshots.Recall(Strova::u16(index));
}

// Scripts get 1 while some snapshot is current and 0 when the stored index is -1, not the
// position: with snapshot 4 current the answer is 1.
s32 GetCurrentIdx(Snapshots& snapshots) { return snapshots.GetCurrentIdx().Get<0>() != -1 ? 1 : 0; }

template <class Kind> Strova::Object* MakeList(Context& context, const Detail::Type& arrayType, Snapshots& snapshots)
{
    using A = Detail::GenericDynamicArray<Kind>;
    const auto list = snapshots.Get();
    // The array comes with an object in every slot, which is why the loop can release each one
    // before replacing it.
    A* array = A::CreateWithSize(&context, arrayType, list.GetSize());
    for (u32 i = 0; i < list.GetSize(); ++i)
    {
        auto* text = new (Heap()) String(list[i].label.GetView());
        // The slot owns one reference. The old string's is given up before the pointer is
        // overwritten, and the new string is retained for the slot afterwards; leaving out either
        // step unbalances the counts.
        array->At(i)->ReleaseAtomic();
        array->At(i) = text;
        text->RetainAtomic();
    }
    return array;
}

Strova::Object* List(const Detail::ExternalFunction& function, Context& context, Snapshots& snapshots)
{
    const Detail::Type* arrayType;
    // BindVesk stored the bytes of the array type's pointer as this function's user data. They are
    // copied out because a byte buffer promises no pointer alignment.
    std::memcpy(&arrayType, function.userData.GetData(), sizeof arrayType);
    // The array class must match the flag on the script type, since the two template instances are
    // different C++ classes.
    Strova::Object* made = arrayType->Has(Detail::kTypeNonCircular) ? MakeList<NonCircularObject>(context, *arrayType, snapshots)
                                                             : MakeList<Strova::Object>(context, *arrayType, snapshots);
    return made;
}

void RecallMorph(ParameterMorpher& morpher, s32 x, s32 y) { morpher.Recall(x, y); }
void Morph(ParameterMorpher& morpher, float x, float y) { morpher.Morph(x, y); }

Strova::Object* CreateNullMorpher(Context*, const Detail::Type&) { return new (Heap()) ParameterMorpherNull(); }

// "opCreate" (Tuple<int, int>& dimensions, Allocation<Parameter>& parameters,
// Allocation<float>& values): the tuple by address, the two blocks as objects.
void CreateMorpher(Strova::Array<u8>& stack)
{
    // Three arguments of 8 bytes lie on top of the stack: the tuple's address at base, the
    // parameter block at base + 8 and the value block at base + 16.
    const u32 base = stack.GetSize() - 24;
    const Dimensions* dimensions;
    Strova::Object* parameters;
    Strova::Object* values;
    std::memcpy(&dimensions, stack.GetData() + base, 8);
    std::memcpy(&parameters, stack.GetData() + base + 8, 8);
    std::memcpy(&values, stack.GetData() + base + 16, 8);
    using ObjectBlock = Detail::Allocation<NonCircularObject>;
    using FloatBlock = Detail::Allocation<Detail::IntegralOfSize<4>>;
    // These casts are unchecked. They hold because "opCreate" is registered with exactly these two
    // allocation types.
    auto& list = static_cast<ObjectBlock&>(*parameters);
    auto& table = static_cast<FloatBlock&>(*values);
    static_assert(sizeof(FloatBlock::Slot) == sizeof(float), "a float slot is the float");
    ParameterMorpher* morpher = ParameterMorpher::Create(
        dimensions->Get<0>(), dimensions->Get<1>(), reinterpret_cast<const Strova::Object* const*>(list.GetSlots()),
        list.GetSize(), table, reinterpret_cast<const float*>(table.GetSlots()), table.GetSize());
    // The result takes the place of the arguments: the stack is cut to one 8-byte slot at base, 16
    // bytes shorter than on entry.
    stack.SetSizeForOverwrite(base + 8);
    std::memcpy(stack.GetData() + base, &morpher, 8);
    // The blocks were passed by value, so their references are given up here, after Create has
    // finished reading them. The tuple came by address and has none to release.
    parameters->ReleaseAtomic();
    values->ReleaseAtomic();
}

Detail::Type* Instance(TBindings& environment, const char* name, Detail::Type* argument)
{
    // A null argument type passes through as a null result, so a type the environment lacks
    // disables what depends on it instead of failing here.
    if (!argument) return nullptr;
    Detail::Type* const arguments[1] = {argument};
    return environment.InstantiateTemplateType(MakeKey(kGlobal, Strova::MakeView(name)), arguments);
}
} // namespace

void BindVesk(ZoveVM::Domain domain, TBindings& environment)
{
    Detail::Bindings& b = environment;
    const u32 space = environment.RegisterNamespace(Strova::Array<char>("Tessaline"));

    // 1. The type constants.
    const struct
    {
        const char* name;
        u32 value;
    } constants[] = {
        {"kSnapshotsTypeID", Snapshots::kClassID.value},
        {"kGroupTypeID", Tessaline::Engine::kGroupClass.classID.value},
        {"kMacrosTypeID", Tessaline::Engine::Macros::kClassID.value},
        {"kEventProcessorTypeID", Tessaline::Engine::Detail::kEventProcessorClass.classID.value},
        {"kZirvTypeID", Strova::Key("Zirv::Engine").value},
    };
    for (const auto& c : constants)
        environment.RegisterConstValue(*b.int32Type, space, Strova::MakeView(c.name), &c.value);

    // 2. Snapshots, in the program and view domains.
    if (domain & 3)
    {
        Strova::Array<Detail::Member> none;
        if (Detail::Type* type = b.RegisterObjectType(Snapshots::kObjectType, space, "Snapshots", true, false, nullptr, {}, none))
        {
            // The wrapper lives on the network library's null module (Zove::AquireLibrary).
            if (Strova::Detail::NullInstance<Zove::Param::Allocation>::instance)
            {
                // SnapshotsWrapper's constructor dereferences the null instance tested above, so
                // it must not be made before that instance exists.
                Strova::Reference<Strova::Object> null(new (Heap()) SnapshotsWrapper());
                b.SetNullObject(*type, *null);
            }
            Detail::BindFast<&Clear>(b, "Clear", space);
            Detail::BindFast<&Add>(b, "Add", space);
            Detail::BindFast<&Store>(b, "Store", space);
            Detail::BindFast<&Recall>(b, "Recall", space);
            if (Detail::Type* strings = Instance(environment, "Array", b.stringType))
            {
                const Detail::Argument argument[1] = {Detail::MakeArgument<Snapshots&>(b)};
                const Detail::Type* pointer = strings;
                u8 data[sizeof pointer];
                std::memcpy(data, &pointer, sizeof pointer);
                // Registered by hand rather than through BindFast because List needs user data:
                // the array type's pointer, byte for byte.
                b.RegisterFunction(false, Detail::EntryOf(&Detail::Binder<&List>::Call), space, "List",
                                   Detail::ExternalFunction::kFixed, Detail::ByValue(strings), argument, {}, data);
            }
            Detail::BindFast<&GetCurrentIdx>(b, "GetCurrentIdx", space);
        }
    }

    // 3. The (int, int) tuple, as the value type of the native pair, and its box.
    Detail::Type* const pair[2] = {b.int32Type, b.int32Type};
    Detail::Type* tuple = InstantiateTuple(environment, pair);
    if (tuple)
    {
        const u32 rttid = Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Dimensions>::value);
        // The native pair is registered once. An environment that already knows the type index
        // keeps its entry, and the box is instantiated either way.
        if (!b.GetTypeByRTTID(rttid))
        {
            // Members and default value are taken from the script tuple, so both types describe
            // the same two integers.
            Strova::Array<Detail::Member> members(tuple->members);
            b.RegisterValueType(rttid, kGlobal, "", tuple->defaultValue.GetView(), members);
        }
        InstantiateObjectOf<Dimensions>(environment);
    }

    // 4. The blocks the morpher takes.
    Detail::Type* parameterType =
        b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<ZoveVM::Parameter>::value));
    // Without a registered "Parameter" type this is null, and the morpher is bound without its
    // constructor.
    Detail::Type* parameters = Instance(environment, "Allocation", parameterType);
    Detail::Type* floats = Instance(environment, "Allocation", b.float32Type);

    // 5. The morpher: played on the audio thread, made everywhere else.
    Strova::Array<Detail::Member> none;
    Detail::Type* morpher =
        b.RegisterObjectType(ParameterMorpher::kObjectType, space, "ParameterMorpher", true, true, &CreateNullMorpher, {}, none);
    if (!morpher) return;
    if (domain & 4)
    {
        // These go into the morpher type's own namespace, unlike the snapshot functions, which are
        // registered directly in "Tessaline". A domain with the processor bit set gets no
        // constructor, whatever other bits it has.
        Detail::BindFast<&RecallMorph>(b, "Recall", morpher->GetNamespaceKey())->flags |= 1;
        Detail::BindFast<&Morph>(b, "Morph", morpher->GetNamespaceKey())->flags |= 1;
    }
    else if (tuple && parameters && floats)
    {
        // Order and passing mode fix the layout CreateMorpher reads: address, object, object.
        const Detail::Argument arguments[3] = {Detail::ByReference(tuple), Detail::ByValue(parameters), Detail::ByValue(floats)};
        b.RegisterFunction(true, Detail::EntryOf(&CreateMorpher), kGlobal, "opCreate", Detail::ExternalFunction::kFixed,
                           Detail::ByValue(morpher), arguments);
    }
}
} // namespace TessalineVM
