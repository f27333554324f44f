#pragma once
#include "engine/script/strova_vm.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/dynamic_array.h"

#include <vector>

namespace ScriptTest
{
using ByteArray = Strova::VM::Detail::GenericDynamicArray<Strova::VM::Detail::IntegralOfSize<1>>;

// The pin counts a program asks for, put where a program's bindings put them. Header only,
// for the tests of the script component and of the libraries above it.
inline Strova::Reference<Strova::Object> StoreIO(Zove::Module& module, std::vector<Strova::u8> bytes)
{
    Strova::Reference<Strova::VM::Library> library = Strova::VM::AquireLibrary();
    Strova::Reference<Strova::VM::TBindings> environment = Strova::VM::TBindings::Create();
    Strova::VM::BindCore(*environment);
    Strova::VM::Detail::Type* element = (*environment)->uint8Type;
    Strova::VM::Detail::Type* type = environment->InstantiateTemplateType(
        Strova::VM::MakeKey(Strova::VM::kGlobal, "Array"), Strova::ArrayViewOfType<Strova::VM::Detail::Type* const>(&element, 1));
    Strova::Reference<Strova::Object> array(ByteArray::CreateWithSize(nullptr, *type, static_cast<Strova::u32>(bytes.size())));
    for (Strova::u32 i = 0; i < bytes.size(); ++i)
        static_cast<ByteArray&>(*array).At(i).bytes[0] = bytes[i];
    module.OnStoreObject(Strova::Address(type->rttid, Tessaline::Engine::StrovaVM::kIO), Strova::Reference<Strova::Object>(array));
    return array;
}
} // namespace ScriptTest
