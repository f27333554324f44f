/*
 * Checks the key map, a table kept under the "keymap" child of a property tree that stores the
 * readable name for a hashed key. The Format functions take that table first and the node to
 * change second, so one call can record the name in the table and put the value in the node. The
 * later tests build custom formats around small reader classes, to see which types a format owns
 * and what a failed read leaves in its target.
 */
#include "strova/file/key_map.h"
#include "strova/file/property_sheet.h"

#include "sheet_support.h"

#include <gtest/gtest.h>

namespace
{
using namespace SheetTesting;
using namespace Strova::File::PropertySheet;

u32 TextIndex() { return TextObject::GetTypeIndex(); }

// Gathers the registered names from the text entries. The type check has to come before the cast,
// because the table may hold objects of other classes. Sorting makes the result independent of the
// order in which the table keeps its entries.
std::vector<std::string> Names(const Dynamic& keymap)
{
    std::vector<std::string> names;
    for (const auto& entry : keymap.GetEntries())
        if (entry.key.GetTypeIndex() == TextIndex())
            names.push_back(
                String(static_cast<const TextObject&>(*entry.value.GetObject()).GetValue().GetView()));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KeyMap, InitialisingLeavesTheDefaultsOnly)
{
    Reference<Dynamic> root = NewTree();
    Dynamic& keymap = Format::InitaliseKeyMap(*root);
    EXPECT_EQ(Format::FindChild(*root, Key("keymap")), &keymap);
    EXPECT_EQ(Names(keymap), (std::vector<std::string>{"id", "keymap", "tag", "type"}));

    Format::RegisterKey(keymap, "colour");
    // The same table serves as key map and as node, so the bytes are stored in the table about to
    // be reset. The second initialisation returns that same table, drops the added names and
    // leaves the byte array.
    Format::SetBinary(keymap, keymap, "blob", Array<u8>({1, 2}));
    EXPECT_EQ(&Format::InitaliseKeyMap(*root), &keymap);
    EXPECT_EQ(Names(keymap), (std::vector<std::string>{"id", "keymap", "tag", "type"}));
    // Entries of other classes survive.
    Object* blob = nullptr;
    keymap.OnQueryObject(Address(ObjectOf<Array<u8>>::GetTypeIndex(), Key("blob")), blob);
    EXPECT_NE(blob, nullptr);
}

TEST(KeyMap, RegisteringKeepsTheLatestNameOfAKey)
{
    Reference<Dynamic> keymap = NewTree();
    // An empty name has a key as well, and it is 5381, not 0, which is the key that the first
    // ordered child gets below.
    EXPECT_EQ(Format::RegisterKey(*keymap, ""), Key(5381u));
    EXPECT_EQ(Format::RegisterKey(*keymap, "name"), Key("name"));
    EXPECT_EQ(Format::FindText(*keymap, Key("name"))->GetValue(), TextView("name"));
}

TEST(KeyMap, OrderedChildrenFollowTheLargestChildKey)
{
    Reference<Dynamic> keymap = NewTree();
    Reference<Dynamic> parent = NewTree();
    Reference<Dynamic> a = NewTree(), b = NewTree(), x = NewTree(), c = NewTree();
    // An ordered child takes the largest child key plus one, or 0 in an empty parent: a gets 0 and
    // b gets 1. The name becomes the child's "id" text, and an empty name writes no id.
    Format::AddChildOrdered2(*keymap, *parent, "", *a);
    Format::AddChildOrdered2(*keymap, *parent, "second", *b);
    EXPECT_EQ(Format::FindChild(*parent, Key(0u)), a.Get());
    EXPECT_EQ(Format::FindChild(*parent, Key(1u)), b.Get());
    EXPECT_EQ(Format::FindText(*a, Key("id")), nullptr);
    EXPECT_EQ(Format::FindText(*b, Key("id"))->GetValue(), TextView("second"));
    // The ordered name is not registered; the named child's is.
    EXPECT_EQ(Format::FindText(*keymap, Key("second")), nullptr);
    Format::AddChild2(*keymap, *parent, "x", *x);
    EXPECT_NE(Format::FindText(*keymap, Key("x")), nullptr);
    // The named child x sits under its hashed key, which is now the largest, so the next ordered
    // child lands directly after that hash and not at 2.
    Format::AddChildOrdered2(*keymap, *parent, "", *c);
    EXPECT_EQ(Format::FindChild(*parent, Key(Key("x").value + 1)), c.Get());

    // No key follows the largest: the child is refused rather than put over child 0.
    Reference<Dynamic> last = NewTree(), over = NewTree();
    Format::AddChild2(*keymap, *parent, "", *a);
    Format::AddChildOrdered2(*keymap, *parent, "", *last);
    // Stored directly under the highest 32-bit key. One more would wrap round to 0, where a
    // already sits.
    parent->OnStoreObject(Address(Data::Detail::TypeIndexOf<Dynamic>(), Key(0xFFFFFFFFu)),
                          Reference<Object>(last.Get()));
    Format::AddChildOrdered2(*keymap, *parent, "", *over);
    EXPECT_EQ(Format::FindChild(*parent, Key(0u)), a.Get());
    EXPECT_EQ(Format::FindChild(*parent, Key(0xFFFFFFFFu)), last.Get());
    // The test's own reference is the only one left, which shows that the parent did not keep the
    // refused child under any key.
    EXPECT_EQ(over->GetRetainCount(), 1u);
}

// Writing attributes into the shared null table (a missing node) stores nothing and frees
// nothing the writer still uses.
TEST(KeyMap, AttributesOfAMissingNodeGoNowhere)
{
    // The null table is passed as both key map and node, so neither the name nor the value may
    // stick. It is one shared object, and anything stored in it would turn up in later lookups on
    // a missing node.
    Dynamic& null = *Strova::Detail::NullInstance<Dynamic>::instance;
    Format::SetAttribute(null, null, "name", Array<char>("value"));
    Array<char> previous("other");
    Format::SetAttribute(null, null, "name", std::move(previous));
    Format::SetBinary(null, null, "blob", Array<u8>({1, 2}));
    EXPECT_EQ(null.GetSize(), 0u);
    EXPECT_EQ(Format::FindText(null, Key("name")), nullptr);
}

TEST(KeyMap, SetAttributeHandsBackThePreviousText)
{
    Reference<Dynamic> keymap = NewTree();
    Reference<Dynamic> node = NewTree();
    Array<char> first("first");
    Format::SetAttribute(*keymap, *node, "a", std::move(first));
    Array<char> second("second");
    Format::SetAttribute(*keymap, *node, "a", std::move(second));
    // Reading the array after std::move is intended: the call exchanges its text with the stored
    // one. Here "second" goes in and "first" comes out, and the node still has a single entry.
    EXPECT_EQ(second, TextView("first"));
    EXPECT_EQ(Format::FindText(*node, Key("a"))->GetValue(), TextView("second"));
    EXPECT_EQ(node->GetSize(), 1u);
    EXPECT_NE(Format::FindText(*keymap, Key("a")), nullptr);
}

// A format made with an empty type list still supports property tables and property values such as
// bool, but not text objects. Text has to be named by the caller; it is named twice here, and the
// supported list has three entries.
TEST(KeyMap, EveryFormatSupportsPropertyObjects)
{
    class Nothing final : public Interface
    {
    public:
        bool Begin(Dynamic&) const override { return true; }
        Value CreateObject(Path, TextView, TextView) const override { return {}; }
        Value CreateArray(Path, TextView, TokenType, const Array<TextView>&, bool) const override
        {
            return {};
        }
        Value CreateValue(Path, TextView, TokenType, TextView) const override { return {}; }
        void Store(Path, TokenType, TextView, Value&&) const override {}
    };
    Reference<Nothing> reader(new (*Strova::Detail::kStandardAllocator) Nothing());
    const u32 extra[] = {TextObject::GetTypeIndex(), TextObject::GetTypeIndex()};
    Reference<CustomFormat> plain = CreateFormat(*reader, {});
    Reference<CustomFormat> texts = CreateFormat(*reader, ArrayViewOfType<const u32>(extra, 2));
    EXPECT_TRUE(plain->SupportsType(Data::Detail::TypeIndexOf<Dynamic>()));
    EXPECT_TRUE(plain->SupportsType(ObjectOf<bool>::GetTypeIndex()));
    EXPECT_FALSE(plain->SupportsType(TextObject::GetTypeIndex()));
    EXPECT_TRUE(texts->SupportsType(TextObject::GetTypeIndex()));
    EXPECT_EQ(texts->GetSupported().GetSize(), 3u);
    // The format keeps its reader alive.
    EXPECT_EQ(reader->GetRetainCount(), 3u);
    Array<u8> out({1});
    // Packing succeeds and leaves the output empty although it held one byte before, so earlier
    // content is dropped and not appended to.
    EXPECT_TRUE(plain->OnPack(*NewTree(), out));
    EXPECT_TRUE(out.Empty());
}

// The reader refuses in Begin, yet the target has been changed by then. The format names the text
// type as its own, so the text "t" is cleared before the refusal; the s32 "n" is of a type it did
// not name and stays. A caller that needs the old tree after a failure has to keep a copy of it.
TEST(KeyMap, CopyThroughAFailingFormatLeavesTheResetTarget)
{
    class Refusing final : public Interface
    {
    public:
        bool Begin(Dynamic&) const override { return false; }
        Value CreateObject(Path, TextView, TextView) const override { return {}; }
        Value CreateArray(Path, TextView, TokenType, const Array<TextView>&, bool) const override
        {
            return {};
        }
        Value CreateValue(Path, TextView, TokenType, TextView) const override { return {}; }
        void Store(Path, TokenType, TextView, Value&&) const override {}
    };
    Reference<Refusing> reader(new (*Strova::Detail::kStandardAllocator) Refusing());
    const u32 texts[] = {TextObject::GetTypeIndex()};
    Reference<CustomFormat> format = CreateFormat(*reader, ArrayViewOfType<const u32>(texts, 1));
    Reference<Dynamic> target = NewTree();
    Reference<Object> text(new (*Strova::Detail::kStandardAllocator) TextObject("gone"));
    target->OnStoreObject(Address(TextObject::GetTypeIndex(), Key("t")), std::move(text));
    Reference<Object> number(new (*Strova::Detail::kStandardAllocator) ObjectOf<s32>(1));
    target->OnStoreObject(Address(ObjectOf<s32>::GetTypeIndex(), Key("n")), std::move(number));
    EXPECT_FALSE(Strova::File::Copy(*format, *NewTree(), *target));
    EXPECT_EQ(Format::FindText(*target, Key("t")), nullptr);
    // The key map the read began with stays, and so do the classes the format does not own.
    EXPECT_NE(Format::FindChild(*target, Key("keymap")), nullptr);
    Object* found = nullptr;
    target->OnQueryObject(Address(ObjectOf<s32>::GetTypeIndex(), Key("n")), found);
    EXPECT_NE(found, nullptr);
}
} // namespace
