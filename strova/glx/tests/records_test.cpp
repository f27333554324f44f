/*
 * Checks class records, key constants and generated function tables against values worked out
 * outside the library. Names go to a Python script that hashes them again, and the results come
 * back in the order the names were sent, so an index ties a name to its key. Records are compared
 * by address for parents, by text for names and by number for keys. Type names are read back
 * through c++filt, so the tests need both tools to run.
 */
#include "strova/glx/poti.h"
#include "strova/glx/split.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"
#include "testing/tool_runner.h"

#include <bit>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace RazTest
{
namespace
{
struct Record
{
    const ObjectClass* record;
    const char* name;
    const ObjectClass* parent;
    u32 key;
};

// The keys as Python computes them: djb2 over the bytes taken as signed values.
std::vector<u32> PythonKeys(const std::vector<std::string>& names)
{
    // Names travel one per line, so a name must not hold a newline: it would come back as two keys
    // and shift those after it.
    std::string input;
    for (const std::string& n : names)
        input += n + "\n";
    // The final newline leaves an empty last piece, which [:-1] drops. For the single letter "A"
    // the script prints 5381 * 33 + 65 = 177638; a byte of 195 would add -61. The mask keeps the
    // sum in 32 bits, as u32 arithmetic wraps.
    const std::string out = Testing::PythonOutput(
        "import sys\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    h = 5381\n"
        "    for b in line.encode():\n"
        "        h = (h * 33 + (b - 256 if b > 127 else b)) & 0xFFFFFFFF\n"
        "    print(h)\n",
        input);
    std::vector<u32> keys;
    std::istringstream lines(out);
    // Reading stops at the end or at the first text that is not a number, so a failed script gives
    // too few keys.
    for (unsigned long v; lines >> v;)
        keys.push_back(static_cast<u32>(v));
    return keys;
}

TEST(Records, NamesKeysAndParentsMatchTheTable)
{
    // Each key is held against both the script and a literal. The script alone would accept a
    // renamed class once its name here was changed too; the literal would not.
    const std::vector<Record> records = {
        {&System::Canvas::kObjectType, "System::Canvas", &Strova::Object::kObjectType, 0xFD9FD8BA},
        {&System::Graphic::kObjectType, "System::Graphic", &Strova::Object::kObjectType, 0x0C3D29BC},
        {&Style::kObjectType, "RAZ::Style", &Data::Dynamic::kObjectType, 0x21EA7B37},
        {&StyleSheet::kObjectType, "StyleSheet", &Style::kObjectType, 0x63DF1D0F},
        {&RAZ::Object::kObjectType, "RAZ::Object", &Data::Dynamic::kObjectType, 0x54972F3D},
        {&Library::NullObject::kObjectType, "RAZ::Library::NullObject", &RAZ::Object::kObjectType, 0xA4A95EC1},
        {&RAZ::Text::kObjectType, "Text", &Strova::Object::kObjectType, 0x7C8CDCEA},
        {&RAZ::Detail::Image::kObjectType, "RAZ::Detail::Image", &Strova::Object::kObjectType, 0x6BF4EBD0},
        {&Data::Dynamic::kObjectType, "Data::Dynamic", &Strova::Object::kObjectType, 0x84451E78},
        {&RAZ::Split::kObjectType, "RAZ::Split", &RAZ::Object::kObjectType, 0x21E81212},
        {&RAZ::Poti::kObjectType, "RAZ::Poti", &RAZ::Object::kObjectType, 0xDA3BAD82},
        {&RAZ::DragEdit::kObjectType, "RAZ::DragEdit", &RAZ::Poti::kObjectType, 0x6B04B2CA},
    };
    std::vector<std::string> names;
    for (const Record& r : records)
        names.push_back(r.name);
    const std::vector<u32> oracle = PythonKeys(names);
    // This must stop the test, since the loop indexes the script's keys by record number.
    ASSERT_EQ(oracle.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const Record& r = records[i];
        EXPECT_STREQ(r.record->name, r.name);
        EXPECT_EQ(r.record->key.value, oracle[i]) << r.name;
        EXPECT_EQ(r.record->key.value, r.key) << r.name;
        EXPECT_EQ(r.record->parent, r.parent) << r.name;
    }
}

// Decodes the type's mangled name with c++filt; -t is needed because typeid gives a bare type
// encoding, which the tool otherwise leaves as it is. The newline that print adds is taken off
// before the name is compared.
template <class T> std::string Demangled()
{
    std::string name = Testing::PythonOutput("import subprocess,sys\n"
                                 "print(subprocess.run(['c++filt', '-t', sys.stdin.read()], capture_output=True, "
                                 "text=True).stdout.strip())\n",
                                 typeid(T).name());
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

TEST(Records, ValueHoldersShareOneKeyAndCarryTheirTypesName)
{
    ASSERT_TRUE(Testing::ExpectTool("c++filt", "binutils"));
    // The hashed text holds the literal word <TYPE>, not the held type, so a key says only that an
    // object is some value holder. Code that must know which one needs the type index.
    const u32 shared = PythonKeys({"Detail::GetTypeName< ObjectOf <TYPE> >()"})[0];
    EXPECT_EQ(shared, 0xA83848E2u);
    struct Holder
    {
        const ObjectClass* record;
        std::string type;
        u32 index;
    };
    const std::vector<Holder> holders = {
        {&ObjectOf<Core::ZIndexSet>::kObjectType, Demangled<ObjectOf<Core::ZIndexSet>>(),
         ObjectOf<Core::ZIndexSet>::GetTypeIndex()},
        {&ObjectOf<RAZ::Object::DelegateTable>::kObjectType, Demangled<ObjectOf<RAZ::Object::DelegateTable>>(),
         ObjectOf<RAZ::Object::DelegateTable>::GetTypeIndex()},
        {&ObjectOf<Array<float>>::kObjectType, Demangled<ObjectOf<Array<float>>>(),
         ObjectOf<Array<float>>::GetTypeIndex()},
        {&ObjectOf<Colour>::kObjectType, Demangled<ObjectOf<Colour>>(), ObjectOf<Colour>::GetTypeIndex()},
        {&ObjectOf<Key>::kObjectType, Demangled<ObjectOf<Key>>(), ObjectOf<Key>::GetTypeIndex()},
    };
    for (std::size_t i = 0; i < holders.size(); ++i)
    {
        EXPECT_EQ(holders[i].record->key.value, shared);
        EXPECT_EQ(holders[i].record->name, holders[i].type);
        EXPECT_EQ(holders[i].record->parent, &Strova::Object::kObjectType);
        // Comparing each holder with the earlier ones covers every pair once: five holders give
        // ten comparisons.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(holders[i].index, holders[j].index) << "the type indices tell them apart";
    }
}

TEST(Records, TablesFollowTheEntryRule)
{
    // MakeRect over (indent, width, height): entry 0 spans the area, 1 only insets it, 7 does all.
    RAZ::Detail::LayerProperties p;
    // Unequal margins make a swapped side visible. Entry 1 leaves 100 - 2 - 4 = 94 by 50 - 3 - 5 =
    // 42. Entry 2 sets the width alone, centred at (100 - 20) / 2 = 40 over the full height. Entry
    // 7 centres inside the inset area: x is 2 + (94 - 20) / 2 = 39 and y is 3 + (42 - 10) / 2 =
    // 19.
    p.size = Size(20, 10);
    p.indent = Margin(2, 3, 4, 5);
    p.alignment = kAlignmentCenter;
    const auto& table = Strova::Detail::TBinder<RAZ::Detail::MakeRectBinder, 3>::kFunctions;
    // Three flags make 2 * 2 * 2 = 8 entries, the flags being the bits of the index with indent
    // lowest.
    static_assert(std::size(Strova::Detail::TBinder<RAZ::Detail::MakeRectBinder, 3>::kFunctions) == 8);
    const Size area(100, 50);
    EXPECT_EQ(table[0](area, p), Rect(0, 0, 100, 50));
    EXPECT_EQ(table[1](area, p), Rect(2, 3, 94, 42));
    EXPECT_EQ(table[2](area, p), Rect(40, 0, 20, 50));
    EXPECT_EQ(table[7](area, p), Rect(39, 19, 20, 10));
    // The update pass over (child, update): entry 0 does nothing, 2 updates without descending.
    EXPECT_NE(Core::Object::st_updatefns[0], Core::Object::st_updatefns[1]);
    // Only inequality is checked: a table filled with one function throughout would fail.
    EXPECT_NE(Core::Object::st_refreshfns[0], Core::Object::st_refreshfns[63]);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
TEST(Records, SharedConstantsHoldTheirValues)
{
    // The order must follow the two tables: nine alignments, then four orientations from index 9.
    // "center" belongs to both, so it is listed twice, at 4 and 10, to keep the later indices in
    // step.
    const std::vector<u32> keys = PythonKeys({"top-left", "top", "top-right", "left", "center", "right", "bottom-left",
                                              "bottom", "bottom-right", "near", "center", "far", "fit"});
    ASSERT_EQ(keys.size(), 13u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(RAZ::Detail::kAlignmentKeys[i].value, keys[i]) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(RAZ::Detail::kOrientationKeys[i].value, keys[9 + i]) << i;
    // Comparing bits rather than values pins the rounding of the last place; the float is the one
    // nearest 1 / ln 2, about 1.442695.
    EXPECT_EQ(std::bit_cast<u32>(RAZ::Detail::st_log2_rcp), 0x3FB8AA3Bu);
    EXPECT_EQ(kBlack, Colour(0, 0, 0, 1));
    EXPECT_EQ(kSmall, Size(0, 0));
    EXPECT_EQ(kLarge, Size(1e9f, 1e9f));
    EXPECT_EQ(kAuto.GetSize(), 4u);
    EXPECT_EQ(RAZ::Detail::kEllipsis.GetSize(), 3u);
}
} // namespace
} // namespace RazTest
