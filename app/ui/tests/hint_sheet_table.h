#pragma once
// An embedded hint sheet read against a table of its entries in the order its text writes
// them: every entry's title, body lines and guide flags, and the third line ("p3") where a
// row gives one. A row without a title names an entry whose words are the sheet's own: it
// only has to be there, with a title and a body.
#include "app/ui/hints.h"
#include "strova/file/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace WidgetTest
{
struct HintRow
{
    const char* name;
    const wchar_t* title;
    std::vector<std::wstring> body;
    Strova::u8 flags = 0;
    const char* p3 = nullptr;
};

inline std::string SheetText(Strova::Key name)
{
    const Strova::Resources::Item* item = Strova::Resources::Item::Retrieve(name);
    if (!item) return std::string();
    const Strova::Array<Strova::u8> bytes = Strova::Resources::Extract(*item);
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

// Where the block of the name starts, at or after `from`: the name at the start of a line,
// then its colon (some sheets put the colon on the next line); npos when there is none.
inline size_t FindBlock(const std::string& text, const std::string& name, size_t from)
{
    for (size_t at = text.find("\n" + name, from); at != std::string::npos; at = text.find("\n" + name, at + 1))
    {
        const size_t after = at + 1 + name.size();
        if (text.compare(after, 1, ":") == 0 || text.compare(after, 2, "\n:") == 0) return at + 1;
    }
    return std::string::npos;
}

inline void ExpectSheetHolds(const std::string& text, const std::vector<HintRow>& rows)
{
    ASSERT_EQ(text.rfind("#propertysheet\n", 0), 0u) << "the sheet is missing or not a property sheet";
    Strova::Reference<Tessaline::HintFile> file(&Tessaline::HintFile::Parse(Strova::ArrayViewOfType<const Strova::u8>(
        reinterpret_cast<const Strova::u8*>(text.data()), Strova::u32(text.size()))));
    EXPECT_EQ(file->entries.GetSize(), rows.size());
    size_t previous = 0;
    for (const HintRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Tessaline::HintEntry* e = file->Find(Strova::Key(std::string_view(row.name)));
        if (!e)
        {
            ADD_FAILURE() << "no entry";
            continue;
        }
        const size_t at = FindBlock(text, row.name, previous);
        EXPECT_NE(at, std::string::npos) << "not after the previous row's entry in the text";
        if (at != std::string::npos) previous = at;
        const std::wstring title(Tessaline::HintTitle(*e).GetData(), Tessaline::HintTitle(*e).GetSize());
        std::vector<std::wstring> body;
        for (const auto& line : Tessaline::HintBody(*e)) body.emplace_back(line.GetData(), line.GetSize());
        EXPECT_EQ(Tessaline::HintFlags(*e), row.flags);
        if (!row.title)
        {
            EXPECT_FALSE(title.empty());
            EXPECT_FALSE(body.empty() || body[0].empty());
            continue;
        }
        EXPECT_EQ(title, row.title);
        EXPECT_EQ(body, row.body);
        if (at == std::string::npos) continue;
        const std::string block = text.substr(at, text.find("};", at) - at);
        if (row.p3)
            EXPECT_NE(block.find("p3: \"" + std::string(row.p3) + "\";"), std::string::npos) << block;
        else
            EXPECT_EQ(block.find("p3:"), std::string::npos) << block;
    }
}
} // namespace WidgetTest
