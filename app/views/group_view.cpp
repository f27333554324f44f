/*
 * Refills a group's editor on each update and answers its clicks, file drags and file menu.
 * OnUpdate takes one of two paths, the script's view or macro controls with a still of the
 * structure, and attaches or detaches the same member objects to switch between them. The live
 * structure is kept between updates but sits in the picture only while its still is taken. New and
 * Open meet in ScriptProgram, which enables the script component OnUpdate builds its view from,
 * and Clear disables it.
 */
#include "app/views/group_view.h"

#include "app/folders.h"
#include "app/interface/scripts.h"
#include "app/interface/structure.h"
#include "app/ui/control.h"
#include "app/ui/drag_manager.h"
#include "app/utilities.h"
#include "app/views/panels/script_view.h"
#include "app/views/root_view.h"
#include "app/views/vesk_styles.h"
#include "app/views/view.h"
#include "app/views/view_functions.h"
#include "engine/groups/group.h"
#include "engine/script/strova_vm.h"
#include "quib/library.h"
#include "strova/file/file_library.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/log.h"
#include "strova/glx/menu.h"
#include "strova/glx/scenes.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "zove/network.h"
#include "zove/param.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
// Number of placeholder controls shown when the group has no "Macros" component.
constexpr u8 kUnassignedCount = 8;

// A missing child gives the shared null style, so callers can pass the result on without a check.
const RAZ::Style& Child(const RAZ::Style& style, const char* name)
{
    return *style.QueryChildByID(Key(std::string_view(name)), Strova::Detail::NullInstance<RAZ::Style>::instance);
}

// Absence is a shared instance here, not a null pointer, so it is tested by address.
bool IsNullObject(const RAZ::Object& object) { return &object == Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Null when the group has no component under this key and instance, or one of another type;
// callers must check.
Engine::StrovaVM* ScriptOf(Engine::Module& module)
{
    return dynamic_cast<Engine::StrovaVM*>(module.QueryComponent(Engine::StrovaVM::kClassKey, GroupView::kScriptInstance));
}
} // namespace

GroupView::GroupView(RootView& rootView_, Engine::Module& group)
    : Editor(group, 0), rootView(&rootView_), handler(Engine::StrovaVM::kClassKey)
{
    controls.SetFlow(0 | 4);
    picture.SetStyle(Child(*veskstyles->group, "Frame"));
    picture.SetFlow(1);
    SetFlow(1);
    // Nothing is filled in here: the content comes with the first OnUpdate that finds the group
    // linked.
    Update();
}

GroupView::~GroupView()
{
    // Takes the object stored under "editor" out of the group's metadata, then lets go of the
    // still before the structure it was taken from, while picture and controls still exist.
    GetModule().GetMetaData().OnRemoveObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Object>(), Key("editor")));
    snapshot = Strova::Reference<RAZ::Object>();
    structure = Strova::Reference<RAZ::Object>();
    handler.Reset();
}

void GroupView::OnUpdate()
{
    Strova::Debug::Print(RAZ::log, "GroupView::OnUpdate");
    Engine::Module& group = GetModule();
    // A group outside any network (not linked below the network's root) shows nothing.
    bool linked = false;
    // The walk starts at the group itself, so the root counts as linked too. For a group inside
    // another group below the root it takes three steps: the group, its parent, then the root,
    // which sets linked.
    for (const Zove::Module* m = &group; m && !linked; m = m->GetParentModule())
        linked = m == &group.GetTopNetwork().GetRoot();
    if (!linked) return;
    // The second callback answers an empty reference; a null object coming back means there is no
    // script view and the default layout below is used.
    RAZ::Object& view = handler.Refresh(
        group, kScriptInstance,
        [this](Zove::Component& component) { return CreateScriptView(component, *this, kScriptInstance); },
        [] { return Strova::Reference<RAZ::Object>(); });
    if (!IsNullObject(view))
    {
        // The script's view takes the whole editor. The two parts are members, so detaching them
        // keeps them ready for the loop at the end, which puts them back once the script is gone.
        SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
        controls.Detach();
        picture.Detach();
        view.SetAlignment(1, 3, 3);
        view.SetParent(*this);
        return;
    }

    // Lives to the end of the function, so it covers the forced layouts below as well.
    RAZ::AnimationScope still(false);
    const RAZ::Style& controlStyle = *veskstyles->groupControl;
    if (auto* macros = dynamic_cast<Zove::Param::Component*>(group.QueryComponent(Key("Macros"), Key(""))))
        PopulateControls(*macros, controls, controlStyle);
    else
    {
        // Without this, a second update would leave sixteen placeholders instead of eight.
        controls.Clear();
        for (u8 i = 0; i < kUnassignedCount; ++i)
        {
            Strova::Reference<Control> control(new (*Strova::Detail::kStandardAllocator) Control());
            control->SetStyle(controlStyle);
            control->SetAlignment(0, 0, 0);
            // An unbound control's own update clears its text, so the name comes after it.
            RAZ::Detail::UpdateNow(*control);
            RAZ::SetText(*control, WText(L"Unassigned"));
            control->SetParent(controls);
        }
    }
    // Made once and reused by later updates. If the network has no structure interface or the
    // module is not an Engine::Group, it stays null, the picture stays empty, and the next update
    // tries again.
    if (IsNullObject(*structure))
    {
        iStructure* edit = iStructure::Aquire(group.GetTopNetwork());
        auto* engineGroup = dynamic_cast<Engine::Group*>(&group);
        if (edit && engineGroup)
        {
            // The lowest bit carries the root view's axis: the flags are 7 when GetViewAxis is
            // true and 6 when it is false.
            structure = View::CreateStructure(*rootView, edit->AquireInterface(*engineGroup), *veskstyles->contentStructure,
                                              static_cast<u8>((rootView->GetViewAxis() ? 1 : 0) | 6));
            structure->SetStyle(Child(picture.GetStyle(), "Structure"));
        }
    }
    // Puts back the style that the script path replaces with the null one.
    SetStyle(*veskstyles->group);
    // Removes the previous update's still, so the picture is measured empty and stills do not pile
    // up.
    picture.Clear();
    RAZ::Detail::UpdateNow(picture);
    // The structure is laid out over the picture, so it needs the picture's size before the still.
    picture.SetSize(picture.layoutData.measured);
    if (!IsNullObject(*structure))
    {
        structure->SetAlignment(1, 3, 3);
        structure->SetParent(picture);
        // The structure must be attached and laid out before the still is taken, and is detached
        // only after it; from then on just the still is shown.
        RAZ::Detail::UpdateNow(picture);
        snapshot = &RAZ::Detail::CreateSnapshot(*structure, false);
        snapshot->SetAlignment(1, 3, 3);
        snapshot->SetParent(picture);
        // The double click that enters the group must arrive with the picture as its source, since
        // OnMessage compares against it, and the still lies on top of the picture.
        snapshot->EnableMouse(false, true);
        structure->Detach();
    }
    for (RAZ::Object* part : {&controls, &picture})
    {
        part->SetAlignment(0, 0, 3);
        part->SetParent(*this);
    }
}

bool GroupView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Engine::Module& group = GetModule();
    if (RAZ::IsClick(message))
    {
        // Only a double click on the picture itself enters the group; other clicks go to the base
        // editor.
        if (&source == &picture && message.Is<RAZ::MouseDownMsg>() && static_cast<RAZ::MouseDownMsg&>(message).Arg2())
        {
            // Edit mode is switched off before the focus moves. The click counts as handled even
            // when there is no structure interface to move it.
            rootView->EnableEditMode(false);
            if (iStructure* edit = iStructure::Aquire(group.GetTopNetwork()))
                if (auto* engineGroup = dynamic_cast<Engine::Group*>(&group)) edit->SetFocus(*engineGroup);
            return true;
        }
        return Editor::OnMessage(source, message);
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragOver);
        const DragFilesPayload* paths = dragged ? RAZ::GetDragPayload<DragFilesPayload>(*dragged) : nullptr;
        if (paths)
        {
            // The emptiness test guards the index below. Only the first path decides: several
            // files are accepted or refused by the extension of the first one.
            if (paths->GetValue().Empty()) return false;
            return Strova::File::CheckExtension(paths->GetValue()[0].GetView(), group.OnGetFileExtension().GetView());
        }
        return Editor::OnMessage(source, message);
    }
    if (message.key == Key("Reload"))
    {
        // Lets go of the script's view as the destructor does; the next OnUpdate asks the handler
        // for it again.
        handler.Reset();
        return true;
    }
    if (message.Is<PopulateMenu>() && static_cast<PopulateMenu&>(message).Arg1() == kFileContext)
    {
        RAZ::Menu& menu = static_cast<PopulateMenu&>(message).Arg2();
        PopulateFileMenu(menu);
        if (CheckFeature(kScriptFeature))
        {
            menu.AddSeparator();
            RAZ::Menu& sub = menu.AddSubMenu(WView(L"Strova VM"), RAZ::Text::Clip(0));
            // The item handlers capture this, so they must not run after the view is gone.
            RAZ::SetEventHandlerVoid(sub.AddItem(WView(L"New"), RAZ::Text::Clip(0)), RAZ::Keys::kMouseDown, [this] { New(); });
            RAZ::SetEventHandlerVoid(sub.AddItem(WView(L"Open"), RAZ::Text::Clip(0)), RAZ::Keys::kMouseDown, [this] { Open(); });
            sub.AddSeparator();
            // Clear needs a component to disable: with one, the item names the script's file;
            // without, it is added greyed out and has no handler.
            if (Engine::StrovaVM* script = ScriptOf(group))
            {
                WText text(L"Clear ");
                text += Strova::Get<1>(Strova::File::SplitFilename(script->GetProgram().GetView()));
                RAZ::SetEventHandlerVoid(sub.AddItem(text.GetView(), RAZ::Text::Clip(0)), RAZ::Keys::kMouseDown,
                                         [this] { Clear(); });
            }
            else
                sub.AddItem(WView(L"Clear"), RAZ::Text::Clip(0)).SetState(RAZ::Object::kDisabled, -1);
        }
        return true;
    }
    return Editor::OnMessage(source, message);
}

// Common end of New and Open. The order matters: the IDE is enabled before it is asked to show the
// file, and the component must exist before it is given its program.
void GroupView::ScriptProgram(WView path)
{
    if (HasWindow()) GetWindow().SetDisplayMode(Strova::System::kWindowNormal);
    if (Quib::Library* library = Quib::Library::Get()) library->EnableIDE(true);
    auto* script = dynamic_cast<Engine::StrovaVM*>(GetModule().EnableComponent2(Engine::StrovaVM::kClassKey, kScriptInstance));
    if (!script) return;
    script->SetProgram(path, Engine::Script::Origin::kUser);
    ShowInIDE(WText(path));
}

void GroupView::New()
{
    const WText& file = GetModule().GetFileName();
    // The chooser starts in the folder of the group's file, or on the desktop when the group has
    // none.
    const WText start = file.Empty() ? Strova::System::GetPath(Strova::System::kPathDesktop)
                                     : WText(Strova::Get<0>(Strova::File::SplitFilename(file.GetView())));
    const WText chosen = RAZ::ShowFolderDialog(WText(L"New Project"), start);
    // A cancelled dialog answers an empty path; leaving here means nothing has been copied or
    // enabled yet.
    if (chosen.Empty()) return;
    const WText folder = Strova::File::CorrectDirectory(chosen.GetView());
    WText source;
    if (Quib::Library* library = Quib::Library::Get())
        source = GetAppFolder(library->GetProduct(), Strova::System::kPathSharedSupport);
    source += WView(L"StrovaVM/template/");
    // Copied before ScriptProgram runs, because main.c is expected to come from the template.
    // Files in the chosen folder that share a name with a template file are replaced.
    CopyDirectory(source.GetView(), folder.GetView());
    WText program = folder;
    program += WView(L"main.c");
    ScriptProgram(program.GetView());
}

void GroupView::Open()
{
    const WText types[] = {WText(L"c")};
    const WText chosen = RAZ::ShowFileDialog(false, WText(L"Open"), Strova::ArrayViewOfType<const WText>(types, 1),
                                             GetModule().GetFileName());
    if (chosen.Empty()) return;
    ScriptProgram(chosen.GetView());
}

// Affects only the group's component; the script's files stay on disk.
void GroupView::Clear() { GetModule().DisableComponent2(Engine::StrovaVM::kClassKey, kScriptInstance); }

void CopyDirectory(WView source, WView destination)
{
    // A chooser may answer a folder without its stroke: joined as it stands, "FOLDERmain.c"
    // would land beside the chosen folder.
    const WText from = Strova::File::CorrectDirectory(source);
    const WText to = Strova::File::CorrectDirectory(destination);
    // Created before anything is copied into it, which also carries over empty sub-folders.
    Strova::System::CreateDirectory(to.GetView());
    const Strova::File::Directory listing(from.GetView(), true);
    // The listing's sub-folders carry their stroke already.
    for (const auto& folder : listing.folders)
    {
        WText a = from, b = to;
        a += folder.key.GetView();
        b += folder.key.GetView();
        // With source "T", destination "P" and a sub-folder "lib/", this call copies "T/lib/" to
        // "P/lib/".
        CopyDirectory(a.GetView(), b.GetView());
    }
    for (const auto& file : listing.files)
    {
        WText a = from, b = to;
        a += file.key.GetView();
        b += file.key.GetView();
        Strova::File::Copy(a.GetView(), b.GetView());
    }
}
} // namespace Tessaline
