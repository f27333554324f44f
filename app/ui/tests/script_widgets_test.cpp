#include "app/ui/lfo_display.h"
#include "app/ui/table_editor.h"
#include "app/ui/tests/widgets_fixture.h"
#include "app/ui/xy_pad.h"

#include "engine/vm/lfo.h"
#include "strova/glx/widget_makers.h"
#include "strova/vm/framework/widget_types.h"
#include "strova/vm/library/tests/natives.h"

#include <algorithm>
#include <vector>

using namespace WidgetsTest;

namespace
{
class ScriptWidgetsTest : public WidgetsFixture
{
protected:
    // The kind's widget made for the fake context, held by the test.
    Reference<RAZ::Object, false> Make(const char* kind)
    {
        const GLXVM::Type* type = GLXVM::Type::Find(Key(std::string_view(kind)));
        if (!type)
        {
            ADD_FAILURE() << kind << " is no widget kind";
            return Reference<RAZ::Object, false>();
        }
        RAZ::Object& made = type->create(*context);
        Reference<RAZ::Object, false> held(&made);
        made.ReleaseAtomic();
        return held;
    }
    // What the kit installed for a name, called as the product library's kind calls it.
    Reference<RAZ::Object, false> MakeInstalled(const char* kind)
    {
        RAZ::WidgetMaker make = RAZ::FindWidgetMaker(Key(std::string_view(kind)));
        if (!make)
        {
            ADD_FAILURE() << kind << " has no maker";
            return Reference<RAZ::Object, false>();
        }
        RAZ::Object& made = make(*context);
        Reference<RAZ::Object, false> held(&made);
        made.ReleaseAtomic();
        return held;
    }
    bool Tracked(const RAZ::Object& object) const
    {
        return std::find(context.tracked.begin(), context.tracked.end(), &object) != context.tracked.end();
    }

    VMLibraryTesting::FakeContext context;
};

TEST_F(ScriptWidgetsTest, TheProductKindsFollowEachOtherInTheList)
{
    const GLXVM::Type* table = GLXVM::Type::Find(Key("Tessaline::TableEditor"));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->next, nullptr);
    EXPECT_EQ(table->next->key, Key("Tessaline::LfoEditor"));
    ASSERT_NE(table->next->next, nullptr);
    EXPECT_EQ(table->next->next->key, Key("Tessaline::XyPad"));
}

// Each is the product widget; the table editor and the pad are linked to the creating context
// until they go. The LFO display comes plain: the product library's kind ties it to a real
// context with its own record.
TEST_F(ScriptWidgetsTest, EachKindMakesItsWidgetTiedToTheContext)
{
    Reference<RAZ::Object, false> table = Make("Tessaline::TableEditor");
    Reference<RAZ::Object, false> pad = Make("Tessaline::XyPad");
    Reference<RAZ::Object, false> lfo = MakeInstalled("Tessaline::LfoEditor");
    ASSERT_NE(dynamic_cast<Tessaline::TableEditorImpl*>(table.Get()), nullptr);
    EXPECT_TRUE(table->Is<Tessaline::TableEditor>());
    ASSERT_NE(dynamic_cast<Tessaline::XyPadImpl*>(pad.Get()), nullptr);
    ASSERT_TRUE(lfo->Is<Tessaline::LfoDisplay>());
    for (RAZ::Object* made : {table.Get(), pad.Get(), lfo.Get()})
        EXPECT_EQ(made->GetRetainCount(), 1u) << "one reference, the test's";
    EXPECT_TRUE(Tracked(*table));
    EXPECT_TRUE(Tracked(*pad));
    EXPECT_FALSE(Tracked(*lfo));
    lfo = nullptr;
    table = nullptr;
    EXPECT_EQ(context.tracked, (std::vector<Strova::Object*>{pad.Get()})) << "the table editor left the list as it went";
}

// The LFO editor is the script kind: nothing until a script LFO is stored under "data".
TEST_F(ScriptWidgetsTest, TheLfoEditorShowsNothingUntilAnLfoIsStored)
{
    Reference<RAZ::Object, false> made = MakeInstalled("Tessaline::LfoEditor");
    auto& lfo = static_cast<Tessaline::LfoDisplayImpl&>(*made);
    EXPECT_TRUE(Only(Show(lfo, {0, 0}, {1, 1}, {100, 50}), "CreatePrimitives").empty());
    Reference<ZoveVM::LFO> shape(new (*Strova::Detail::kStandardAllocator) ZoveVM::LFO());
    lfo.OnStoreObject(Address(Data::Detail::TypeIndexOf<ZoveVM::LFO>(), Key("data")), Reference<Strova::Object>(shape.Get()));
    EXPECT_EQ(lfo.watchedCount, 3u);
    EXPECT_EQ(Only(Show(lfo, {0, 0}, {1, 1}, {100, 50}), "CreatePrimitives").size(), 1u);
    viewport = nullptr;
}
} // namespace
