/*
 * Calls the snapshot and morpher functions that scripts see, through the bindings of a fake script
 * domain and without compiling a script. Functions and types are looked up by namespace and name,
 * arguments go onto the stack of a FakeContext, Invoke runs the native function, and results are
 * popped from that stack. Rig bundles this for a group with a Snapshots component. The other tests
 * compare what the program, view and processor domains bind, and check null objects, tuple
 * encoding and the morpher's constructor.
 */
#include "engine/groups/script_bindings.h"
#include "engine/groups/snapshots.h"
#include "engine/groups/tests/group_support.h"
#include "strova/vm/library/allocation.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/tests/natives.h"
#include "strova/vm/string.h"
#include "engine/groups/tests/fake_script_domain.h"
#include "zove/param.h"

#include <gtest/gtest.h>

using namespace Tessaline::Engine;
using Strova::s32;
using Strova::u32;
using Strova::u8;
using Strova::VM::Detail::Bindings;
using Strova::VM::Detail::ExternalFunction;
using Strova::VM::Detail::Type;
using VMLibraryTesting::FakeContext;
using VMLibraryTesting::PushObject;
using VMLibraryTesting::PushValue;
using VMLibraryTesting::PopValue;

namespace
{
// Returns the first function bound under the name, or null if there is none. Overloads are not
// told apart, so a name with several has to be searched by hand, as is done for opCreate below.
const ExternalFunction* Native(const Bindings& b, u32 space, const char* name)
{
    auto range = b.GetExternalFunctions(Strova::VM::MakeKey(space, Strova::MakeView(name)));
    for (const ExternalFunction& f : range)
        return &f;
    return nullptr;
}

Type* TypeNamed(const Bindings& b, u32 space, const char* name)
{
    for (Type* t : b.GetTypes(Strova::VM::MakeKey(space, Strova::MakeView(name))))
        return t;
    return nullptr;
}

using VMLibraryTesting::Invoke;

// Uses the program domain because Snapshots and its functions are bound there; the processor
// domain lacks them.
struct Rig
{
    Rig() : domain(ZoveVM::kProgramDomain), group(p.NewGroup(0, 0, 1, 1))
    {
        // The cast relies on the class ID: the component made for Snapshots::kClassID is a
        // Snapshots.
        snapshots = static_cast<Snapshots*>(group.EnableComponent2(Snapshots::kClassID, Strova::Key("")));
    }
    // Pushes the Snapshots object first and then the arguments from left to right, which the comma
    // fold guarantees. A result stays on the stack for the caller to pop. The function has to
    // return void because ASSERT_NE leaves it with a bare return, so a missing binding ends this
    // call but not the test around it.
    void Call(const char* name, auto&&... values)
    {
        const ExternalFunction* f = Native(domain.Bindings(), domain.Namespace(), name);
        ASSERT_NE(f, nullptr) << name;
        PushObject(context.stack, *snapshots);
        (Push(values), ...);
        Invoke(*f, context);
    }
    void Push(s32 v) { PushValue(context.stack, v); }
    void Push(const wchar_t* text)
    {
        auto* s = new (EngineTest::Heap()) Strova::VM::String(Strova::MakeView(text));
        PushObject(context.stack, *s);
    }

    // Declared before group, which is made from it in the constructor.
    GroupTest::GroupPatch p;
    Testing::FakeScriptDomain domain;
    FakeContext context;
    Group& group;
    Snapshots* snapshots;
};
} // namespace

TEST(ScriptBindings, ConstantsInEveryDomain)
{
    EngineTest::Patch patch;
    for (ZoveVM::Domain d : {ZoveVM::kProgramDomain, ZoveVM::kViewDomain, ZoveVM::kProcessorDomain})
    {
        Testing::FakeScriptDomain domain(d);
        // Reads the constant as four raw bytes. A missing one gives 12345, which is none of the
        // small or well-formed values expected below, so absence cannot pass for -1 or 0.
        auto value = [&](const char* name)
        {
            const auto* c = domain.environment->GetConstValue(Strova::VM::MakeKey(domain.Namespace(), Strova::MakeView(name)));
            s32 v = 0;
            if (c) std::memcpy(&v, c->value, 4);
            return c ? v : 12345;
        };
        EXPECT_EQ(value("kSnapshotsTypeID"), -1);
        EXPECT_EQ(u32(value("kGroupTypeID")), 0x0D4436D2u);
        // Compared as unsigned because this ID is above 0x7FFFFFFF and would be negative as s32.
        EXPECT_EQ(u32(value("kMacrosTypeID")), 0xC28FC34Au);
        EXPECT_EQ(u32(value("kEventProcessorTypeID")), Detail::kEventProcessorClass.classID.value);
        EXPECT_EQ(u32(value("kZirvTypeID")), Strova::Key("Zirv::Engine").value);
    }
}

TEST(ScriptBindings, DomainsDecideWhatIsBound)
{
    EngineTest::Patch patch;
    Testing::FakeScriptDomain program(ZoveVM::kProgramDomain), processor(ZoveVM::kProcessorDomain);
    // One namespace key serves for the lookups in both domains.
    const u32 space = program.Namespace();
    EXPECT_NE(TypeNamed(program.Bindings(), space, "Snapshots"), nullptr);
    EXPECT_EQ(TypeNamed(processor.Bindings(), space, "Snapshots"), nullptr);
    EXPECT_EQ(Native(processor.Bindings(), space, "GetCurrentIdx"), nullptr);

    // Each domain has its own Type object for the morpher, so the later checks pair each type with
    // the bindings it came from.
    Type* inProgram = TypeNamed(program.Bindings(), space, "ParameterMorpher");
    Type* inProcessor = TypeNamed(processor.Bindings(), space, "ParameterMorpher");
    ASSERT_NE(inProgram, nullptr);
    ASSERT_NE(inProcessor, nullptr);
    // Made by program and view scripts, played by processor scripts.
    EXPECT_EQ(Native(program.Bindings(), inProgram->GetNamespaceKey(), "Morph"), nullptr);
    EXPECT_NE(Native(processor.Bindings(), inProcessor->GetNamespaceKey(), "Morph"), nullptr);
    EXPECT_NE(Native(processor.Bindings(), inProcessor->GetNamespaceKey(), "Recall"), nullptr);
    // Constructors share the global name opCreate, so the result type has to tell whether one of
    // them builds a morpher.
    auto creates = [](const Bindings& b, const Type* morpher)
    {
        for (const ExternalFunction& f : b.GetExternalFunctions(Strova::VM::MakeKey(Strova::VM::kGlobal, Strova::MakeView("opCreate"))))
            if (f.result.type.Get() == morpher) return true;
        return false;
    };
    EXPECT_TRUE(creates(program.Bindings(), inProgram));
    EXPECT_FALSE(creates(processor.Bindings(), inProcessor));
    // Its null value is a morpher that does nothing.
    ASSERT_NE(inProcessor->create, nullptr);
    // Called directly, with no owner for the result, so the test deletes it below.
    Strova::Object* null = inProcessor->create(nullptr, *inProcessor);
    EXPECT_TRUE(null->IsKindOf(ParameterMorpher::kObjectType));
    EXPECT_TRUE(static_cast<ParameterMorpher*>(null)->parameters.Empty());
    delete null;
}

TEST(ScriptBindings, SnapshotFunctions)
{
    Rig rig;
    for (const wchar_t* label : {L"a", L"b", L"c", L"d"})
        rig.Call("Add", label);
    ASSERT_EQ(rig.snapshots->Get().GetSize(), 4u);
    rig.Call("Store", s32(1), L"B");
    EXPECT_EQ(EngineTest::W(rig.snapshots->Get()[1].label), L"B");
    // Index 9 is outside the four entries: Store must not append or fill up the list.
    rig.Call("Store", s32(9), L"nowhere");
    EXPECT_EQ(rig.snapshots->Get().GetSize(), 4u);

    rig.Call("Recall", s32(3));
    // With snapshot 3 current, the script call yields 1 and not 3. The C++ GetCurrentIdx used
    // further down gives the index itself.
    rig.Call("GetCurrentIdx");
    EXPECT_EQ(PopValue<s32>(rig.context.stack), 1);
    // Nothing wraps: 65536 is outside the list.
    rig.Call("Recall", s32(65536));
    EXPECT_EQ(EngineTest::W(rig.p.network.GetNextMessage()), L"Could not recall snapshot #65536");
    rig.Call("Recall", s32(-1));
    // The number is padded to three digits and the sign is kept: -1 appears as -001.
    EXPECT_EQ(EngineTest::W(rig.p.network.GetNextMessage()), L"Could not recall snapshot #-001");
    // The two refused recalls have left the current snapshot as it was.
    EXPECT_EQ(rig.snapshots->GetCurrentIdx().Get<0>(), 3);

    rig.Call("List");
    auto* list = PopValue<Strova::VM::Detail::GenericDynamicArray<Strova::VM::NonCircularObject>*>(rig.context.stack);
    ASSERT_EQ(list->size, 4u);
    EXPECT_EQ(EngineTest::W(static_cast<Strova::VM::String*>(list->At(1))->GetText()), L"B");
    // The popped list comes with a reference that belongs to the test, so it is given back once
    // the entries have been read.
    list->ReleaseAtomic();

    // Removes the current snapshot behind the script's back; with none current the script call
    // gives 0.
    rig.snapshots->Remove(3);
    rig.Call("GetCurrentIdx");
    EXPECT_EQ(PopValue<s32>(rig.context.stack), 0);

    // Clear is one step of undo and one of redo.
    rig.Call("Clear");
    EXPECT_TRUE(rig.snapshots->Get().Empty());
    rig.p.network.Undo();
    // One undo brings back the three remaining snapshots together, not one by one.
    EXPECT_EQ(rig.snapshots->Get().GetSize(), 3u);
    rig.p.network.Redo();
    EXPECT_TRUE(rig.snapshots->Get().Empty());
    // The calls took exactly what was pushed for them, and every result was popped. An argument
    // left behind would shift the values of a later call.
    EXPECT_TRUE(rig.context.stack.Empty());
}

TEST(ScriptBindings, TheNullSnapshotsObjectDoesNothing)
{
    EngineTest::Patch patch;
    Testing::FakeScriptDomain domain(ZoveVM::kProgramDomain);
    FakeContext context;
    const Bindings& b = domain.Bindings();
    Type* type = TypeNamed(b, domain.Namespace(), "Snapshots");
    ASSERT_NE(type, nullptr);
    // Stands in where a script has no Snapshots. The functions take it like a real object, so they
    // must cope with one that belongs to no group.
    Strova::Object* null = b.GetNullObject(*type);
    ASSERT_NE(null, nullptr);
    for (const char* name : {"Clear", "GetCurrentIdx"})
    {
        PushObject(context.stack, *null);
        Invoke(*Native(b, domain.Namespace(), name), context);
    }
    // One pop is enough for the two calls: Clear returns nothing and GetCurrentIdx gives 0.
    EXPECT_EQ(PopValue<s32>(context.stack), 0);
    PushObject(context.stack, *null);
    Invoke(*Native(b, domain.Namespace(), "List"), context);
    auto* list = PopValue<Strova::VM::Detail::GenericDynamicArray<Strova::VM::NonCircularObject>*>(context.stack);
    // Even the null object hands out a real, empty list, which has to be released like a full one.
    EXPECT_EQ(list->size, 0u);
    list->ReleaseAtomic();
}

TEST(ScriptBindings, TheTupleBoxAndTheMorphersConstructor)
{
    EngineTest::Patch patch;
    Testing::FakeScriptDomain domain(ZoveVM::kProgramDomain);
    const Bindings& b = domain.Bindings();
    using Pair = Strova::Tuple<s32, s32>;
    // Found by its C++ type index, not by name.
    Type* box = b.GetTypeByRTTID(Strova::ObjectOf<Pair>::GetTypeIndex());
    ASSERT_NE(box, nullptr);
    Strova::Object* made = box->create(nullptr, *box);
    // Takes charge of the new box, so a failed ASSERT further down does not leak it.
    Strova::Reference<Strova::Object> hold(made);
    EXPECT_EQ(static_cast<Strova::ObjectOf<Pair>*>(made)->GetValue().Get<0>(), 0);
    static_cast<Strova::ObjectOf<Pair>*>(made)->GetValue() = Pair(3, -4);
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    box->encode(*box, *made, encoder);
    // Two 32-bit numbers and nothing else: no length and no version.
    ASSERT_EQ(bytes.GetSize(), 8u);
    Strova::Reference<Strova::Object> other(box->create(nullptr, *box));
    Strova::Data::Decoder decoder(bytes.GetView());
    box->decode(nullptr, *box, *other, decoder);
    EXPECT_EQ(static_cast<Strova::ObjectOf<Pair>*>(other.Get())->GetValue().Get<1>(), -4);
    // Seven bytes hold the first number, 3, in full but not the second. The value must stay at 1,
    // so decoding may not write the first half before it knows that both are there.
    Strova::Data::Decoder shortInput(bytes.GetData(), 7);
    static_cast<Strova::ObjectOf<Pair>*>(other.Get())->GetValue() = Pair(1, 1);
    box->decode(nullptr, *box, *other, shortInput);
    EXPECT_EQ(static_cast<Strova::ObjectOf<Pair>*>(other.Get())->GetValue().Get<0>(), 1);

    // opCreate over a 2x1 grid of one parameter.
    EngineTest::Probe& probe = patch.Add();
    auto* set = new (EngineTest::Heap()) Zove::Param::Component(probe.GetOwnAccess(), "Set");
    auto* storage = new (EngineTest::Heap()) Zove::Param::Allocation(1);
    storage->AddParam(probe.GetOwnAccess(), 1, "A",
                      new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"A"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
    set->Populate(probe.GetOwnAccess(), *storage);

    FakeContext context;
    using Objects = Strova::VM::Detail::Allocation<Strova::VM::NonCircularObject>;
    using Floats = Strova::VM::Detail::Allocation<Strova::VM::Detail::IntegralOfSize<4>>;
    // Script parameters are objects around a ParamRef; this one points at parameter 0 of the set
    // made above.
    Strova::Reference<Strova::Object> parameter(new (EngineTest::Heap()) ZoveVM::Parameter(ParamRef(*set, 0)));
    auto* parameters = new (EngineTest::Heap()) Objects(context.Get(), Objects::Traits(*domain.parameterType, *parameter), 1);
    Strova::Reference<Strova::Object> holdParameters(parameters);
    auto* values = new (EngineTest::Heap()) Floats(context.Get(), Floats::Traits(), 2);
    Strova::Reference<Strova::Object> holdValues(values);
    // A grid of 2 columns and 1 row for one parameter needs 2 * 1 * 1 = 2 values.
    const float table[2] = {0.25f, 0.75f};
    // The slots are typed as plain 4-byte integers, so the floats go in as raw bits.
    std::memcpy(values->GetSlots(), table, 8);

    const ExternalFunction* create = nullptr;
    for (const ExternalFunction& f : b.GetExternalFunctions(Strova::VM::MakeKey(Strova::VM::kGlobal, Strova::MakeView("opCreate"))))
        if (f.result.type.Get() == TypeNamed(b, domain.Namespace(), "ParameterMorpher")) create = &f;
    ASSERT_NE(create, nullptr);
    Pair dimensions(2, 1);
    // The constructor takes the dimensions by address, so the pair must stay alive until Invoke
    // has returned.
    const Pair* address = &dimensions;
    PushValue(context.stack, address);
    PushObject(context.stack, *parameters);
    PushObject(context.stack, *values);
    Invoke(*create, context);
    auto* morpher = PopValue<ParameterMorpher*>(context.stack);
    // The holder is made before the popped reference is given back. The other way round, the count
    // could reach zero while the checks below still need the morpher.
    Strova::Reference<ParameterMorpher, false> holdMorpher(morpher);
    morpher->ReleaseAtomic();
    ASSERT_EQ(morpher->parameters.GetSize(), 1u);
    // Column 1, row 0 is the second value, 0.75.
    morpher->Recall(1, 0);
    EXPECT_EQ(storage->GetValue(0).AsFloat(), 0.75f);
    // Halfway between the columns: 0.25 + 0.5 * (0.75 - 0.25) = 0.5.
    morpher->Morph(0.5f, 0.0f);
    EXPECT_EQ(storage->GetValue(0).AsFloat(), 0.5f);
}
