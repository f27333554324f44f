// The multi-component panel over a product instance with its root view: the tabs of the focused
// group's scripts, selection by a tab, "Reload", and the panel's state record.
// The script language's headers before GoogleTest's, whose FAIL macro would hide the VM's.
#include "engine/script/strova_vm.h"

#include "app/views/panels/multi_component_view.h"
#include "app/views/structure/tests/structure_fixture.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::MultiComponentViewImpl;
using Tessaline::Engine::StrovaVM;
namespace Script = Tessaline::Engine::Script;

class PanelTest : public StructureTest::Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        previous = Script::InstallScriptComponent(nullptr);
        Tessaline::Engine::Detail::InstallStrovaVM();
        folder.Write("first.c", "void OnInitalise() { }\n");
        folder.Write("second.c", "void OnInitalise() { }\n");
    }
    void TearDown() override
    {
        panel = nullptr;
        Script::InstallScriptComponent(previous);
        Fixture::TearDown();
    }
    MultiComponentViewImpl& Make()
    {
        panel = Strova::Reference<MultiComponentViewImpl, false>(
            static_cast<MultiComponentViewImpl*>(Tessaline::MultiComponentView::Create(*root->structure).Get()));
        panel->OnUpdate();
        return *panel;
    }
    std::vector<std::wstring> Tabs() const
    {
        std::vector<std::wstring> texts;
        for (RAZ::Core::Object* c = panel->tabs.GetFirstChild(); c; c = c->GetNextSibling())
        {
            const auto& text = RAZ::GetText(static_cast<RAZ::Object&>(*c));
            texts.emplace_back(text.GetData(), text.GetSize());
        }
        return texts;
    }
    RAZ::Object& Tab(Strova::u32 index) const
    {
        RAZ::Core::Object* c = panel->tabs.GetFirstChild();
        while (index-- && c) c = c->GetNextSibling();
        return static_cast<RAZ::Object&>(*c);
    }

    Script::CreateFunction previous;
    Testing::TempFolder folder;
    Strova::Reference<MultiComponentViewImpl, false> panel;
};

TEST_F(PanelTest, TheGroupsUserScriptsAreItsTabsAndATabSelects)
{
    Tessaline::Engine::Module& group = Engine();
    Tessaline::InstantiateScript(group, folder.Wide("first.c").GetView());
    Tessaline::InstantiateScript(group, folder.Wide("second.c").GetView());
    // Outside the user range (key - key("0000") > 333539): never a tab.
    group.EnableComponent2(StrovaVM::kClassKey, Key(Strova::u32(0x7C783445u + 333540u)));
    MultiComponentViewImpl& view = Make();
    EXPECT_EQ(Tabs(), (std::vector<std::wstring>{L"first.c", L"second.c"}));
    EXPECT_EQ(view.selectedInstance, Key("")) << "nothing selected: the browser shows";
    EXPECT_EQ(view.content.GetFirstChild(), static_cast<RAZ::Core::Object*>(&view.browser));

    RAZ::MouseDownMsg press(false, false);
    view.OnMessage(Tab(1), press);
    EXPECT_EQ(view.selectedInstance, Key("0001"));
    view.OnUpdate();
    EXPECT_TRUE(Tab(1).CheckState(RAZ::Object::kSelected));
    EXPECT_FALSE(Tab(0).CheckState(RAZ::Object::kSelected));

    RAZ::MouseDownMsg right(true, false);
    view.OnMessage(Tab(0), right);
    EXPECT_EQ(view.selectedInstance, Key("0001")) << "a right click selects nothing";
}

TEST_F(PanelTest, ReloadBuildsTheViewAgain)
{
    MultiComponentViewImpl& view = Make();
    RAZ::Object* shown = view.content.GetFirstChild() ? static_cast<RAZ::Object*>(view.content.GetFirstChild()) : nullptr;
    ASSERT_NE(shown, nullptr);
    RAZ::Event reload(Key("Reload"));
    EXPECT_TRUE(view.OnMessage(view, reload));
    EXPECT_EQ(view.content.GetFirstChild(), nullptr) << "the handler's view is detached";
    view.OnUpdate();
    EXPECT_NE(view.content.GetFirstChild(), nullptr);
}

TEST_F(PanelTest, TheStateRecordIsThirteenBytesAtItsVersion)
{
    MultiComponentViewImpl& view = Make();
    view.mode = true;
    view.selectedInstance = Key("0001");
    RAZ::SetBounds(view, RAZ::Split::kKey, RAZ::Size(0.0f, 120.5f), RAZ::kLarge);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(view.OnEncode(encoder), 0xFFFDu);
    ASSERT_EQ(bytes.GetSize(), 13u);
    Strova::u8 expected[13] = {1};
    const Strova::u32 classKey = Key("Tessaline::StrovaVM").value, instance = Key("0001").value;
    const float height = 120.5f;
    std::memcpy(expected + 1, &classKey, 4);
    std::memcpy(expected + 5, &instance, 4);
    std::memcpy(expected + 9, &height, 4);
    EXPECT_EQ(std::memcmp(bytes.GetData(), expected, 13), 0);

    Strova::Reference<MultiComponentViewImpl, false> keep = panel;
    MultiComponentViewImpl& other = Make();
    Strova::Data::Decoder wrong(bytes.GetView());
    EXPECT_FALSE(other.OnDecode(0xFFFE, wrong));
    EXPECT_FALSE(other.mode);
    EXPECT_EQ(other.selectedInstance, Key(""));
    Strova::Data::Decoder right(bytes.GetView());
    EXPECT_TRUE(other.OnDecode(0xFFFD, right));
    EXPECT_TRUE(other.mode);
    EXPECT_EQ(other.selectedInstance, Key("0001"));
    EXPECT_EQ(Strova::Get<0>(RAZ::GetBounds(other, RAZ::Split::kKey)).height, 120.5f);
}
} // namespace
