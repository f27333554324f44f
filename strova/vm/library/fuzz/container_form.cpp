// Reads script allocations, arrays and maps from outside bytes: the first byte picks the type, the
// rest is its byte form. The readers must stay inside the input, and what they read must
// write a form that reads back to the same form.
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/environment.h"
#include "strova/vm/library/allocation.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/map.h"
#include "testing/fuzz_set_up.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;

namespace
{
struct Types
{
    Types() : environment(TBindings::Create())
    {
        environment->RegisterTemplateType(kGlobal, "Allocation", 1, &BindAllocation::Instantiate::Call);
        environment->RegisterTemplateType(kGlobal, "Array", 1, &BindDynamicArray::InstantiateArrayGeneric::Call);
        Bindings& b = *environment;
        Array<Member> none;
        const u8 wide[24] = {};
        Type* wide24 = b.RegisterValueType(1002, kGlobal, "Wide", ArrayViewOfType<const u8>(wide, 24), none);
        Type* const elements[] = {b.uint8Type, b.int32Type, b.stringType, wide24};
        for (const char* name : {"Allocation", "Array"})
            for (Type* element : elements)
            {
                Type* const one[1] = {element};
                if (Type* t = environment->InstantiateTemplateType(MakeKey(kGlobal, MakeView(name)), ArrayViewOfType<Type* const>(one, 1)))
                    if (t->decode) types.Push(t);
            }
        // Maps come after the older types, so the seeds keep the types they were made for.
        environment->RegisterTemplateType(kGlobal, "Map", 2, &BindMap::InstantiateMap::Call);
        const u8 eight[8] = {};
        Type* wide8 = b.RegisterValueType(1003, kGlobal, "Wide8", ArrayViewOfType<const u8>(eight, 8), none);
        const Type* maps[][2] = {{b.int32Type, b.int32Type}, {b.int32Type, b.stringType}, {wide8, wide24}, {wide8, b.stringType}};
        for (const auto& pair : maps)
        {
            Type* const two[2] = {const_cast<Type*>(pair[0]), const_cast<Type*>(pair[1])};
            if (Type* t = environment->InstantiateTemplateType(MakeKey(kGlobal, MakeView("Map")), ArrayViewOfType<Type* const>(two, 2)))
                types.Push(t);
        }
    }

    Reference<TBindings> environment;
    Array<Type*> types;
};

Array<u8> Write(const Type& type, const Object& object)
{
    Array<u8> out;
    Data::Encoder encoder(out);
    type.encode(type, object, encoder);
    return out;
}
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<Types>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    Types* const all = &Testing::Kept<Types>();
    if (size == 0) return 0;
    const Type& type = *all->types[data[0] % all->types.GetSize()];
    Reference<Object> current(type.create(nullptr, type));
    Data::Decoder decoder(data + 1, static_cast<u32>(size - 1));
    Reference<Object> read(type.decode(nullptr, type, *current, decoder));
    if (decoder.GetCursor() > data + size) std::abort();
    const Array<u8> first = Write(type, *read);
    Data::Decoder again(first.GetView());
    Reference<Object> reread(type.decode(nullptr, type, *current, again));
    const Array<u8> second = Write(type, *reread);
    if (first.GetSize() != second.GetSize() || std::memcmp(first.GetData(), second.GetData(), first.GetSize()) != 0) std::abort();
    return 0;
}
