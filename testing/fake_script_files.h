#pragma once
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/string.h"

#include <string>
#include <vector>

namespace Testing
{
// A binding set with one file call, "WriteText(String path, String text)", as the product's
// file bindings would offer it: a program confined to a content folder may write only inside
// it. Every refusal is recorded. Header only.
struct FakeScriptFiles
{
    static std::vector<std::wstring>& Refused()
    {
        static std::vector<std::wstring> refused;
        return refused;
    }
    static std::vector<std::wstring>& Written()
    {
        static std::vector<std::wstring> written;
        return written;
    }

    static void WriteText(const Strova::VM::Detail::ExternalFunction&, Strova::VM::Context& context,
                          Strova::VM::String& path, Strova::VM::String& text)
    {
        const Strova::ArrayViewOfType<const wchar_t> target = path.GetText().GetView();
        const std::wstring name(target.data, target.size);
        if (!Strova::VM::Detail::MayWriteFile(&context, target))
        {
            Refused().push_back(name);
            return;
        }
        Strova::Array<char> bytes;
        Strova::EncodeUTF8(text.GetText().GetView(), bytes);
        Strova::File::Save(target, Strova::ArrayViewOfType<const Strova::u8>(
                                       reinterpret_cast<const Strova::u8*>(bytes.GetData()), bytes.GetSize()));
        Written().push_back(name);
    }

    static void Bind(Strova::VM::TBindings& environment, Strova::ArrayViewOfType<const wchar_t>)
    {
        static constexpr Strova::u8 kNoUserBytes[4] = {0, 0, 0, 0};
        Strova::VM::Detail::BindGeneral<&WriteText>(*environment, "WriteText", Strova::VM::kGlobal,
                                                   Strova::ArrayViewOfType<const Strova::u8>(kNoUserBytes, 4));
    }
};
} // namespace Testing
