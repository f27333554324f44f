#include "strova/vm/library/allocation.h"
#include "strova/vm/script_object.h"
#include "strova/vm/string.h"
#include "strova/vm/tests/assembler.h"
#include "strova/vm/tests/support.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

using namespace VMTesting;

TEST(Context, IdsFollowTheProcessCounterAndWrapAt65536)
{
    Program program;
    program.Link();
    Reference<Context> a = program.executable->CreateContext();
    Reference<Context> b = program.executable->CreateContext();
    EXPECT_EQ(static_cast<u16>(b->GetId()), static_cast<u16>(a->GetId() + 1));
    EXPECT_EQ(a->GetId(), static_cast<u16>(GetContextCounter() - 1));
}

TEST(Context, TeardownLogsTheDeepestUseOfBothStacks)
{
    {
        CapturedVMLog log;
        {
            Program program;
            Reference<Context> context = program.Start();
            context->Run();
            EXPECT_TRUE(context->IsSuccess());
        }
        EXPECT_EQ(log.Count("max stack 8"), 1);
        EXPECT_EQ(log.Count("max stackframes 1"), 1);
    }
    CapturedVMLog log;
    {
        Program program;
        Bindings& b = program.bindings;
        ScriptFunction& f = program.Function("f", b.voidType, {}, 16);
        f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
        program.Globals(4);
        program.EmitPointer(Opcode::CallFn, 0, &f);
        Reference<Context> context = program.Start();
        context->Run();
    }
    // Globals (8 + 4), a call record (16), a frame header (8) and 16 bytes: 52, up to a word.
    EXPECT_EQ(log.Count("max stack 56"), 1);
    EXPECT_EQ(log.Count("max stackframes 2"), 1);
}

TEST(Context, NullObjectsComeFromTheBindingsOrTheCreateFunction)
{
    Program program;
    Bindings& b = program.bindings;
    program.Globals(16, {{0, b.stringType}, {8, b.int32IteratorType}});
    Reference<Context> context = program.Start();
    const u8* globals = static_cast<ContextImpl&>(*context).GetGlobals();
    Object* text;
    Object* iterator;
    std::memcpy(&text, globals, 8);
    std::memcpy(&iterator, globals + 8, 8);
    EXPECT_EQ(text, &GetEmptyString());
    EXPECT_EQ(text, context->GetNull(*b.stringType));
    EXPECT_TRUE(iterator->IsKindOf(Int32Iterator::kObjectType));
    EXPECT_EQ(iterator->GetContextId(), context->GetId());
    EXPECT_EQ(context->GetNull(b.int32IteratorType->rttid, nullptr), iterator);
    Testing::DeathRecord record;
    Testing::TestObject fallback(record);
    EXPECT_EQ(context->GetNull(123456789u, &fallback), &fallback);
}

TEST(Context, ATypeWithoutANullObjectNeverFillsASlotWithAnotherClass)
{
    static const ObjectClass kWidget(&Object::kObjectType, &RunTimeTypeIndex<Testing::DeathRecord>::value, "Widget",
                                     Key("Widget"));
    CapturedVMLog log;
    Program program;
    Bindings& b = program.bindings;
    Array<Member> none;
    Type* widget = b.RegisterObjectType(kWidget, kGlobal, "Widget", true, true, nullptr, {}, none);
    program.Globals(8, {{0, widget}});
    program.Emit(Opcode::PushConst, 1, 1);
    Reference<Context> context = program.Start();
    EXPECT_EQ(log.Count("Widget is non-nullable"), 1);
    EXPECT_EQ(context->GetNull(*widget), nullptr);
    const u8* globals = static_cast<ContextImpl&>(*context).GetGlobals();
    Object* slot;
    std::memcpy(&slot, globals, 8);
    EXPECT_EQ(slot, nullptr);
    context->Run();
    EXPECT_FALSE(context->IsSuccess());
    ASSERT_NE(context->GetError(), nullptr);
    EXPECT_EQ(Str(context->GetError()->message.GetView()), "Widget is non-nullable");
    EXPECT_TRUE(Temporaries(*context).empty());
}

TEST(Context, TeardownBreaksCyclesOfScriptObjects)
{
    Testing::DeathRecord record;
    CapturedVMLog log;
    {
        Program program;
        Bindings& b = program.bindings;
        // Node { Object next; Object probe; }: "Object" may be circular, so Node is tracked.
        Type* node = Declaration().Add("next", b.objectType).Add("probe", b.objectType).Register(b, "Node");
        ASSERT_EQ(ScriptObject::KindOf(*node), kContainerCircular);
        const u32 next = static_cast<u16>(node->members[0].variable.GetOffset());
        const u32 probe = static_cast<u16>(node->members[1].variable.GetOffset());
        Reference<Context> context = program.Start();
        const u32 tracked = static_cast<Context&>(*context).GetCount();
        {
            Reference<Object> a(node->create(context.Get(), *node));
            Reference<Object> c(node->create(context.Get(), *node));
            auto set = [](Object& owner, u32 offset, Object& value)
            {
                u8* slot = reinterpret_cast<u8*>(&owner) + offset;
                Object* old;
                std::memcpy(&old, slot, 8);
                Object* held = &value;
                held->RetainAtomic();
                std::memcpy(slot, &held, 8);
                old->ReleaseAtomic();
            };
            set(*a, next, *c);
            set(*c, next, *a);
            set(*a, probe, *new (*Strova::Detail::kStandardAllocator) Testing::TestObject(record));
            EXPECT_EQ(static_cast<Context&>(*context).GetCount(), tracked + 2);
        }
        EXPECT_EQ(record.deaths.load(), 0);
        context = Reference<Context>();
    }
    EXPECT_EQ(record.deaths.load(), 1);
    EXPECT_EQ(log.Count("Cleaned up 3 remaining objects in 2 steps"), 1);
}

TEST(Context, LibraryBlocksCarryItsIdAndTeardownBreaksTheirCycles)
{
    Testing::DeathRecord record;
    {
        Program program;
        Type* object = program.bindings.objectType;
        Reference<Context> context = program.Start();
        const u32 tracked = context->GetCount();
        const Allocation<Object>::Traits traits(*object, *context->GetNull(*object));
        {
            // Blocks of Object are tracked while they live; one that holds itself and a probe
            // stays in the list, a cycle only the teardown can break.
            Reference<Allocation<Object>> cycle(new (*Strova::Detail::kStandardAllocator) Allocation<Object>(context.Get(), traits, 2));
            Reference<Allocation<Object>> plain(new (*Strova::Detail::kStandardAllocator) Allocation<Object>(context.Get(), traits, 1));
            EXPECT_EQ(cycle->GetContextId(), context->GetId());
            EXPECT_EQ(context->GetCount(), tracked + 2);
            Allocation<Object>::Store(cycle->GetSlots()[0], *cycle);
            Allocation<Object>::Store(cycle->GetSlots()[1], *new (*Strova::Detail::kStandardAllocator) Testing::TestObject(record));
        }
        EXPECT_EQ(context->GetCount(), tracked + 1);
        EXPECT_EQ(record.deaths.load(), 0);
    }
    EXPECT_EQ(record.deaths.load(), 1);
}

TEST(Context, AdoptCircularsMovesTheTrackedObjectsInTheirOrder)
{
    Program program;
    Bindings& b = program.bindings;
    Type* holder = Declaration().Add("it", b.int32IteratorType).Register(b, "Holder");
    Reference<Context> from = program.Start();
    Reference<Context> to = program.executable->CreateContext();
    Context& source = *from;
    Context& target = *to;
    const u32 before = target.GetCount();
    Reference<Object> first(holder->create(from.Get(), *holder));
    Reference<Object> second(holder->create(from.Get(), *holder));
    to->AdoptCirculars(*from);
    EXPECT_TRUE(source.Empty());
    ASSERT_EQ(target.GetCount(), before + 3);
    // The source's own null object came first, then the two, at the newest end.
    EXPECT_EQ(target.GetLast()->circular->owner, second.Get());
    EXPECT_EQ(target.GetLast()->GetPrev()->circular->owner, first.Get());
    EXPECT_EQ(target.GetLast()->circular->GetContext(), to.Get());
}
