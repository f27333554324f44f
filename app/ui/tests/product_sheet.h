#pragma once
// The product sheet's text as the sheet reader keeps it, for tests that check the style names
// the code looks up: blocks in reading order, each with its "id" text.
#include "strova/data/dynamic.h"
#include "strova/file/format.h"
#include "strova/file/property_sheet_formats.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"

#include <string>
#include <string_view>

namespace WidgetTest
{
// Reads "tessaline-styles.txt" into the sheet; the number of reading errors.
inline int ReadProductSheet(Strova::Data::Dynamic& sheet)
{
    using namespace Strova;
    struct Errors : File::ErrorHandler
    {
        void OnError(ArrayViewOfType<const u8>) const override { ++count; }
        mutable int count = 0;
    } errors;
    const std::vector<unsigned char> bytes =
        Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/app/ui/resources/tessaline-styles.txt");
    File::PropertySheet::kStringFormat->OnUnpack(ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size())), sheet, errors);
    return errors.count;
}

// The block of that name directly inside another, or null.
inline const Strova::Data::Dynamic* SheetChild(const Strova::Data::Dynamic& in, const char* name)
{
    using namespace Strova;
    for (const auto& e : in.GetEntries())
    {
        if (e.key.GetTypeIndex() != Data::Detail::TypeIndexOf<Data::Dynamic>()) continue;
        const auto& block = static_cast<const Data::Dynamic&>(*e.value);
        const auto* id = File::PropertySheet::Format::FindText(block, Key("id"));
        if (id && id->GetValue().GetView() == ArrayViewOfType<const char>(std::string_view(name))) return &block;
    }
    return nullptr;
}
} // namespace WidgetTest
