// Reads script objects from outside bytes: a member-form type (Int32, String, Int32) and a
// block-form type (Int32, Float32). The readers must stay inside the input, and what was read
// must write a form that reads back to itself.
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/context.h"
#include "strova/vm/script_object.h"
#include "testing/fuzz_set_up.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;

namespace
{
// Members are built in declaration order, and that order is needed: the types go into the bindings
// before the executable is created from them. The context is made in the constructor body, after
// the link.
struct Setup
{
    Reference<Bindings> bindings = Bindings::Create();
    Type* members = Register("Members", {bindings->int32Type, bindings->stringType, bindings->int32Type});
    Type* block = Register("Block", {bindings->int32Type, bindings->float32Type});
    Reference<Executable> executable = Executable::Create(*bindings);
    Reference<Context> context;

    Setup()
    {
        static_cast<ExecutableImpl&>(*executable).Link(FrameLayoutTemplate(), {});
        context = executable->CreateContext();
    }

    Type* Register(const char* name, std::initializer_list<Type*> types)
    {
        Array<Member> list;
        ObjectLayoutTemplate layout;
        for (Type* type : types)
        {
            // Each field starts where the image ends so far. Int32, String, Int32 give offsets 0,
            // 4 and 12 and an image of 16 bytes, so the object pointer is not aligned to 8. Only
            // object fields also get a slot.
            const u16 offset = static_cast<u16>(layout.image.GetSize());
            list.Push(Member{5381, Variable{TypeReference(type), Variable::MakeLocation(Variable::kMember, static_cast<s16>(offset))}});
            layout.image.SetSize(offset + type->stackSize);
            if (type->IsObjectType()) layout.slots.Push(ObjectLayoutTemplate::Slot{offset, TypeReference(type)});
        }
        return ScriptObject::RegisterType(*bindings, kGlobal, MakeView(name), std::move(list), layout);
    }
};

Array<u8> Form(const Type& type, const Object& object)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    type.encode(type, object, encoder);
    return bytes;
}

// Decodes the input, writes the result, decodes that and writes again; the two written forms must
// match. The comparison is with the first written form and not with the input, as the input may be
// short or malformed.
void Check(Setup& setup, const Type& type, const u8* data, u32 size)
{
    Reference<Object> object(type.create(setup.context.Get(), type));
    Data::Decoder decoder(data, size);
    type.decode(setup.context.Get(), type, *object, decoder);
    // Running out of input is acceptable, but the cursor must not pass the end and the decoder
    // must not be left in its failed state.
    if (decoder.GetCursor() > data + size || decoder.HasFailed()) std::abort();
    const Array<u8> first = Form(type, *object);
    Reference<Object> again(type.create(setup.context.Get(), type));
    Data::Decoder second(first.GetView());
    type.decode(setup.context.Get(), type, *again, second);
    if (Form(type, *again) != first.GetView()) std::abort();
}
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    Setup* setup = &Testing::Kept<Setup>();
    // Both layouts read the same bytes, so one input exercises the two decoding paths.
    Check(*setup, *setup->members, data, static_cast<u32>(size));
    Check(*setup, *setup->block, data, static_cast<u32>(size));
    return 0;
}
