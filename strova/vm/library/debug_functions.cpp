/*
 * Provides the script functions that help with debugging: a break, an object's type key, a log
 * line about an object and a listing of types written to a file. The first two are bound as fast
 * natives, while the printing and dumping ones need the running context and use the general
 * binding. Dump asks the host for permission and for the bindings, then leaves the text to
 * ListTypes.
 */
#include "strova/vm/library/debug_functions.h"

#include "strova/core/convert.h"
#include "strova/data/encoder.h"
#include "strova/data/hex.h"
#include "strova/file/path.h"
#include "strova/system/base/debug_log.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/log.h"
#include "strova/vm/string.h"

namespace Strova::VM::Detail
{
namespace
{
void Dbg() { System::DebugBreak(""); }

Key TypeId(Object& object) { return object.GetClass().key; }

void PrintType(const ExternalFunction&, Context& context, Object& object)
{
    Array<char> line = PrintPrefix(&context);
    const ObjectClass& record = object.GetClass();
    line.Push(MakeView(record.name));
    line.Push(':');
    line.Push(ToCString(Strova::Detail::TakeTypeIndex(*record.typeIndex)).GetView());
    line.Push(':');
    const Object* address = &object;
    // The eight pointer bytes are printed in memory order, so on a little-endian machine the
    // address 0x1234 starts with 3412 and goes on with zeros.
    line.Push(Data::BytesToHex(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&address), 8), false).GetView());
    scriptLog.Write(static_cast<Debug::LogType>(0), line.GetView());
}

void DumpTypes(const ExternalFunction&, Context& context, Key what, String& path)
{
    const ArrayViewOfType<const wchar_t> target = path.GetText().GetView();
    // The path is checked before anything is built, and a refusal is logged without touching the
    // file.
    if (!MayWriteFile(&context, target))
    {
        Array<char> line("Dump refused outside the content folder: ");
        line.Push(ToCString(target).GetView());
        log.Write(static_cast<Debug::LogType>(0), line.GetView());
        return;
    }
    Array<u8> bytes;
    const Bindings* bindings = GetHostLink().bindings(&context);
    // Another key, or a context without bindings, leaves the bytes empty, and an empty file is
    // still saved.
    if (what.value == Djb2("types") && bindings) bytes = ListTypes(*bindings);
    File::Save(target, bytes.GetView());
}

constexpr u8 kNoUserBytes[4] = {0, 0, 0, 0};
} // namespace

Array<u8> ListTypes(const Bindings& bindings)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    const Bindings::TypesByKey& types = bindings.GetTypeTable();
    for (u32 i = 0; i < types.GetSize(); ++i)
    {
        const Type* type = types.GetValue(i);
        Array<char> name;
        // A type T in namespace N is listed as N::T; when the namespace text was not recorded,
        // only the "::" precedes the name.
        if (type->GetNamespaceKey() != kGlobal)
        {
            if (const auto* space = bindings.GetStaticString(type->GetNamespaceKey())) name.Push(*space);
            name.Push(MakeView("::"));
        }
        name.Push(type->name);
        File::WriteLine(encoder, name.GetView());
        File::WriteLine(encoder, Detail::Dump(*type).GetView());
        File::WriteLine(encoder, {});
    }
    return bytes;
}

void RegisterDbg(Bindings& bindings) { BindFast<&Dbg>(bindings, "dbg"); }
void RegisterTypeId(Bindings& bindings) { BindFast<&TypeId>(bindings, "typeid"); }
void RegisterPrintType(Bindings& bindings)
{
    BindGeneral<&PrintType>(bindings, "PrintType", kGlobal, ArrayViewOfType<const u8>(kNoUserBytes, 4));
}
void RegisterDump(Bindings& bindings) { BindGeneral<&DumpTypes>(bindings, "Dump", kGlobal, ArrayViewOfType<const u8>(kNoUserBytes, 4)); }
} // namespace Strova::VM::Detail
