// The group view over a product instance with its root view (through the test factory), and
// its copy of a script template tree, compared with `diff -r`.
// The script language's headers before GoogleTest's, whose FAIL macro would hide the VM's.
#include "engine/script/strova_vm.h"

#include "app/views/group_view.h"
#include "app/views/structure/tests/structure_fixture.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/utilities.h"
#include "app/views/tests/group_view_factory.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>

namespace
{
// Each test starts from a fresh temporary folder with a small template tree: a file at the top,
// files one and two folders down, and one whose name begins with a dot. The copy goes into a
// sibling folder and is checked through the shell or read back.
struct CopyDirectoryTest : ::testing::Test
{
    void SetUp() override
    {
        folder.Write("template/main.c", "void OnInitalise() { }\n");
        folder.Write("template/views/panel.c", "RAZ::Object Build() { RAZ::Object o; return o; }\n");
        folder.Write("template/views/deep/style.txt", "Panel: { };\n");
        folder.Write("template/.hidden", "h");
    }
    // Returns the raw status of the shell command, of which only zero matters here: both trees
    // hold the same names with the same bytes. A name found on one side only also makes diff fail,
    // so a skipped .hidden shows up. The single quotes let paths with blanks through.
    int Diff(const std::string& target) const
    {
        const std::string command = "diff -r '" + folder.Native("template") + "' '" + folder.Native(target) + "' >/dev/null";
        return std::system(command.c_str());
    }
    Testing::TempFolder folder;
};

TEST_F(CopyDirectoryTest, TheTreeIsRecreatedWithOrWithoutTheTrailingStroke)
{
    // The second half is appended to the target's name, giving "with/" and "without"; both have to
    // end up as the same tree.
    const std::pair<std::string, std::string> cases[] = {{"with", "/"}, {"without", ""}};
    for (const auto& [name, stroke] : cases)
    {
        Tessaline::CopyDirectory(folder.Wide("template/").GetView(), folder.Wide(name + stroke).GetView());
        EXPECT_EQ(Diff(name), 0) << name;
    }
    // "withoutmain.c" is what joining the folder "without" and the file "main.c" gives when no
    // stroke is put between them.
    EXPECT_FALSE(std::system(("test -e '" + folder.Native("withoutmain.c") + "'").c_str()) == 0)
        << "nothing lands beside the chosen folder";
}

TEST_F(CopyDirectoryTest, FilesOfTheSameNameAreReplaced)
{
    // main.c exists on both sides with different text, notes.txt only in the target. The copy
    // therefore has to merge into the folder: overwrite the first and leave the second.
    folder.Write("project/main.c", "old");
    folder.Write("project/notes.txt", "kept");
    Tessaline::CopyDirectory(folder.Wide("template").GetView(), folder.Wide("project").GetView());
    EXPECT_EQ(folder.Read("project/main.c"), "void OnInitalise() { }\n");
    EXPECT_EQ(folder.Read("project/notes.txt"), "kept");
}

TEST_F(CopyDirectoryTest, AMissingTemplateCopiesNothingButMakesTheFolder)
{
    // Nothing was written under "absent", so there is no tree to walk, yet the target folder has
    // to exist afterwards.
    Tessaline::CopyDirectory(folder.Wide("absent/").GetView(), folder.Wide("fresh/").GetView());
    EXPECT_EQ(std::system(("test -d '" + folder.Native("fresh") + "'").c_str()), 0);
}

namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::Engine::StrovaVM;
namespace Script = Tessaline::Engine::Script;

class GroupViewTest : public StructureTest::Fixture
{
protected:
    void TearDown() override
    {
        // The view was built on the fixture's root view and group, so it is released before the
        // base class takes those down.
        view = nullptr;
        Fixture::TearDown();
    }
    Tessaline::GroupView& Make()
    {
        view = Testing::CreateGroupView(*root, Engine());
        // No window runs the update pass here. Calling it by hand lets a test read the controls
        // and the picture as soon as Make returns.
        view->OnUpdate();
        return *view;
    }
    std::vector<std::wstring> ControlTexts() const
    {
        std::vector<std::wstring> texts;
        for (RAZ::Core::Object* c = view->controls.GetFirstChild(); c; c = c->GetNextSibling())
        {
            const auto& text = RAZ::GetText(static_cast<RAZ::Object&>(*c));
            texts.emplace_back(text.GetData(), text.GetSize());
        }
        return texts;
    }
    // Builds a file drag by hand and returns whether the view takes it. The paths travel
    // indirectly: the event names the source object, and the source carries the payload with the
    // list.
    bool DragOver(std::vector<std::wstring> paths)
    {
        Strova::Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        Strova::Reference<Tessaline::DragFilesPayload> list(new (*Strova::Detail::kStandardAllocator)
                                                                Tessaline::DragFilesPayload());
        for (const std::wstring& path : paths)
            list->GetValue().Push(Strova::Array<wchar_t>(path.c_str()));
        RAZ::Detail::DragPayload& slot = RAZ::Detail::AquireDragPayload(*source);
        // The slot is a pair of the payload's type key and the payload itself. Both have to be
        // filled, because the key is what identifies the type of the untyped object beside it.
        Strova::Get<0>(slot.GetValue()) = Strova::Key(Strova::RunTimeTypeIndex<Tessaline::DragFilesPayload>::value);
        Strova::Get<1>(slot.GetValue()) = Strova::Reference<Strova::Object, true>(list.Get());
        RAZ::Event over(RAZ::Keys::kDragOver);
        // The source is stored under its type together with the drag source key. The local
        // reference keeps it alive until OnMessage has returned.
        over.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                           Strova::Reference<Strova::Object>(source.Get()));
        return view->OnMessage(*view, over);
    }

    Strova::Reference<Tessaline::GroupView> view;
};

TEST_F(GroupViewTest, AGroupWithoutMacrosShowsEightUnassignedControlsOverThePicture)
{
    Tessaline::GroupView& group = Make();
    EXPECT_EQ(ControlTexts(), std::vector<std::wstring>(8, L"Unassigned"));
    // Still named after their own update passes, which the window runs before it draws them.
    for (RAZ::Core::Object* c = group.controls.GetFirstChild(); c; c = c->GetNextSibling())
        RAZ::Detail::UpdateNow(static_cast<RAZ::Object&>(*c));
    EXPECT_EQ(ControlTexts(), std::vector<std::wstring>(8, L"Unassigned"));
    ASSERT_EQ(group.GetFirstChild(), static_cast<RAZ::Core::Object*>(&group.controls)) << "controls above the picture";
    EXPECT_EQ(group.controls.GetNextSibling(), static_cast<RAZ::Core::Object*>(&group.picture));
    EXPECT_FALSE(group.structure.IsNull());
    // The view still holds the structure by its own reference, as the line before shows, so being
    // out of the picture does not mean being gone.
    EXPECT_EQ(group.picture.GetNumChildren(), 1u) << "only the snapshot; the structure view is taken out";
}

// The picture is a still of the group's structure laid out over the whole picture, not of a
// structure squeezed to the few points its pins ask for.
TEST_F(GroupViewTest, ThePictureIsTakenOfTheStructureAtThePicturesSize)
{
    Tessaline::GroupView& group = Make();
    ASSERT_EQ(group.picture.GetNumChildren(), 1u);
    auto* still = dynamic_cast<RAZ::Detail::Snapshot*>(static_cast<RAZ::Object*>(group.picture.GetFirstChild()));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->captured.width, 896.0f);
    EXPECT_EQ(still->captured.height, 512.0f);
    // The structure's own size is checked as well as the still's: a capture of the right size
    // alone would not show that the structure had been laid out at it.
    EXPECT_EQ(group.structure->size.width, 896.0f);
    EXPECT_EQ(group.structure->size.height, 512.0f);
}

TEST_F(GroupViewTest, DragOverTakesTheGroupsOwnExtensionInAnyCase)
{
    Make();
    // The extension comes from the group rather than from a literal, so the test holds for
    // whatever the group reports.
    const auto extension = Engine().OnGetFileExtension();
    std::wstring upper(extension.GetData(), extension.GetSize());
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    // With an empty extension the upper case path would end in a bare dot and the checks below
    // would prove nothing.
    ASSERT_FALSE(upper.empty());
    EXPECT_TRUE(DragOver({L"/a/b." + upper}));
    EXPECT_TRUE(DragOver({L"/a/b." + std::wstring(extension.GetData(), extension.GetSize()), L"/a/c.wav"}));
    EXPECT_FALSE(DragOver({L"/a/b.wav"}));
    EXPECT_FALSE(DragOver({L"/a/c.wav", L"/a/b." + upper})) << "only the first path counts";
}

TEST_F(GroupViewTest, ADoubleClickOnThePictureLeavesEditModeAndFocusesTheGroup)
{
    Tessaline::GroupView& group = Make();
    root->EnableEditMode(true);
    RAZ::MouseDownMsg single(false, false);
    group.OnMessage(group.picture, single);
    EXPECT_TRUE(root->flags & Tessaline::RootViewImpl::kEditMode) << "a single click does nothing of its own";
    RAZ::MouseDownMsg twice(false, true);
    EXPECT_TRUE(group.OnMessage(group.picture, twice));
    EXPECT_FALSE(root->flags & Tessaline::RootViewImpl::kEditMode);
    // Compares addresses: the focused group has to be this very module, not one that looks like
    // it.
    EXPECT_EQ(&root->structure->GetFocus().GetGroup(), &Engine());
}

// The "Strova VM" sub-menu comes with its beta feature; "Clear" waits for the script component.
TEST_F(GroupViewTest, TheScriptMenuFollowsTheFeatureAndTheScriptComponent)
{
    // Takes out the installed create function and keeps it, so that the end of the test can put it
    // back for the tests that share the process.
    Script::CreateFunction previous = Script::InstallScriptComponent(nullptr);
    Tessaline::Engine::Detail::InstallStrovaVM();
    Testing::TempFolder folder;
    folder.Write("main.c", "void OnInitalise() { }\n");
    Tessaline::GroupView& group = Make();
    // Fills a new menu on each call, because an earlier one keeps showing the state in which it
    // was filled.
    const auto fileMenu = [&]
    {
        Strova::Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
        Tessaline::Editor::PopulateMenu populate(Tessaline::Editor::kFileContext, *menu);
        EXPECT_TRUE(group.OnMessage(group, populate));
        return menu;
    };
    EXPECT_EQ(fileMenu()->Find("Strova VM >"), nullptr) << "without the feature";

    // Replaces the whole feature list with this one entry; DropFeatures at the end undoes it.
    Tessaline::GetFeatures().entries = {{Tessaline::GroupView::kScriptFeature.value, true}};
    const EditorTest::RecordingMenu::Entry* sub = nullptr;
    // The menu stays in a variable because the entry found next points into it and would dangle
    // with a temporary.
    Strova::Reference<EditorTest::RecordingMenu> menu = fileMenu();
    ASSERT_NE(sub = menu->Find("Strova VM >"), nullptr);
    EXPECT_EQ(sub->submenu->Lines(), (std::vector<std::string>{"New", "Open", "-", "Clear (disabled)"}));

    auto& vm = static_cast<StrovaVM&>(*Engine().EnableComponent2(StrovaVM::kClassKey, Key("main")));
    vm.SetProgram(folder.Wide("main.c").GetView(), Script::Origin::kUser);
    // Assigning the new menu releases the old one, and with it the entry that sub points to, so
    // sub has to be looked up again before use.
    menu = fileMenu();
    ASSERT_NE(sub = menu->Find("Strova VM >"), nullptr);
    const EditorTest::RecordingMenu::Entry* clear = sub->submenu->Find("Clear main.c");
    ASSERT_NE(clear, nullptr);
    RAZ::MouseDownMsg press(false, false);
    // Pressing the entry's object runs its action without opening a menu. The reference vm must
    // not be used after this, as the component is removed.
    clear->object->Emit(press);
    EXPECT_EQ(Engine().QueryComponent(StrovaVM::kClassKey, Key("main")), nullptr) << "Clear removes the component";

    Tessaline::DropFeatures();
    Script::InstallScriptComponent(previous);
}
} // namespace
