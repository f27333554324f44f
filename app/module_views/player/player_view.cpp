/*
 * Drives the player's root view: it picks one engine module out of the project, builds that
 * module's editor and lays it out below a shared header bar. A signal from the root group asks for
 * an update, and the update either swaps the editor, keeps it or clears it. While an editor is
 * shown, the items of its own header live in the player's header, so they must go back before the
 * editor reference is replaced or dropped. Opening a file only changes the project; a later update
 * brings the new module on screen.
 */
#include "app/module_views/player/player_view.h"

#include "app/interface/import.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/shell/transport_view.h"
#include "engine/groups/root.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "zove/network.h"
#include "zove/transaction.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;

namespace
{
// The editor's header items work from the player's header: their presses, edits and pop-up
// menu requests reach the editor as before.
void MoveHeaderItems(RAZ::Object& from, RAZ::Object& to, Strova::Array<Strova::Reference<RAZ::Object>>& lent)
{
    // Setting a new parent takes the child out of `from`, so asking for the first child again
    // walks the whole list, in order, until none is left.
    while (RAZ::Core::Object* child = from.GetFirstChild())
    {
        Strova::Reference<RAZ::Object> item(static_cast<RAZ::Object*>(child));
        item->SetParent(to);
        lent.Push(item);
    }
    RAZ::Detail::BeginForwarding(to, from, RAZ::Keys::kMouseDown);
    RAZ::Detail::BeginForwarding(to, from, RAZ::Keys::kTransaction);
    RAZ::Detail::BeginForwarding(to, from, RAZ::Keys::kMenuOpen);
}

Engine::Module* LastModule(Engine::Root& root)
{
    // Walks backwards from the newest end and skips children that are not engine modules, so the
    // result is null for an empty root or one without any engine module.
    for (Zove::Core::Module* m = root.GetChildren().GetLast(); m; m = m->GetPrev())
        if (auto* module = dynamic_cast<Engine::Module*>(m)) return module;
    return nullptr;
}
} // namespace

PlayView::PlayView(Instance& instance, Engine::Root& root_)
    : RootView(instance, root_), root(root_), rootGroup(structure ? &structure->AquireInterface(root_) : nullptr)
{
    // The callback has to be in place before Connect, and without a root group nothing is
    // connected.
    groupListener = [this](Strova::u32) { Update(); };
    if (rootGroup) groupListener.Connect(rootGroup->GetSignal());
    playerHeader = &EnableHeader();
    for (RAZ::Core::Object* child = playerHeader->GetFirstChild(); child; child = child->GetNextSibling())
        if (dynamic_cast<TransportView*>(child))
        {
            // The loop must end right after this, as a detached child has no sibling to go on
            // from.
            static_cast<RAZ::Object*>(child)->Detach();
            break;
        }
    RAZ::SetBounds(*this, Strova::kZeroKey, kMinimumSize, RAZ::kLarge);
    Update();
}

// The lent items go back first, so that each dies with the editor it belongs to.
PlayView::~PlayView() { ReturnHeaderItems(); }

void PlayView::OnUpdate()
{
    RootView::OnUpdate();
    {
        RAZ::AnimationScope still(false);
        Engine::Module* module = rootGroup ? rootGroup->GetFocus() : nullptr;
        // With two modules and the focus on the first, the first is shown; with no focus, or no
        // root group, it is the second.
        if (!module) module = LastModule(root);
        if (module)
            SetModule(*module);
        else if (shown)
            ClearModule();
    }
    PurgeEditors();
}

void PlayView::SetModule(Engine::Module& module)
{
    if (&module != shown)
    {
        // This order matters: ReturnHeaderItems looks at `editor` to find where the items belong,
        // so it has to run while that still refers to the old one.
        shown = &module;
        Clear();
        // Another module's tools would act on an editor that is no longer shown.
        ReturnHeaderItems();
        editor = &CreateView(*editorFactories, module);
        editor->Initalise(kViewContextNone, 0);
        if (editor->HasHeader())
        {
            Header& own = *editor->header;
            // Index 0 is the left area and 1 the right; ReturnHeaderItems relies on the same
            // numbering.
            MoveHeaderItems(own.left, playerHeader->left, lent[0]);
            MoveHeaderItems(own.right, playerHeader->right, lent[1]);
            RAZ::Detail::Hide(own);
        }
        // The header keeps its bar's height: the room a short editor leaves in the smallest
        // window is the editor's, not a tall empty bar's.
        playerHeader->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        // Clear took the header off the view as well, so it goes back first and the editor second,
        // which puts the bar on top.
        playerHeader->SetParent(*this);
        editor->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        editor->SetParent(*this);
    }
    RAZ::Event::Emit(*this, RAZ::Keys::kRequestAutoFit, Strova::Data::Dynamic());
}

// An editor left standing would edit a module that is no longer in the project.
void PlayView::ClearModule()
{
    // A null here keeps the next update from clearing again, and makes any module that comes later
    // count as a new one.
    shown = nullptr;
    Clear();
    ReturnHeaderItems();
    editor = Strova::Reference<Editor>();
    playerHeader->SetParent(*this);
    RAZ::Event::Emit(*this, RAZ::Keys::kRequestAutoFit, Strova::Data::Dynamic());
}

void PlayView::ReturnHeaderItems()
{
    // Null when there is no editor or it has no header; the items are then detached from the
    // player's header instead.
    Header* own = !editor.IsNull() && editor->HasHeader() ? editor->header : nullptr;
    RAZ::Object* areas[2] = {&playerHeader->left, &playerHeader->right};
    for (int i = 0; i < 2; ++i)
    {
        for (Strova::Reference<RAZ::Object>& item : lent[i])
        {
            // An item that has since moved to another parent is left where it is.
            if (&item->GetParent() != areas[i]) continue;
            if (own)
                item->SetParent(i == 0 ? own->left : own->right);
            else
                item->Detach();
        }
        // Emptying the list makes a second call harmless, as when the destructor runs after
        // ClearModule.
        lent[i].SetSize(0);
        areas[i]->ClearDelegate(RAZ::Keys::kMouseDown);
        areas[i]->ClearDelegate(RAZ::Keys::kTransaction);
        areas[i]->ClearDelegate(RAZ::Keys::kMenuOpen);
    }
}

void PlayView::OnGetSupportedFileTypes(FileTypes& types) const
{
    Editor::OnGetSupportedFileTypes(types);
    const auto& importers = AquireImporters(*network).GetValue();
    for (Strova::u32 i = 0; i < importers.GetSize(); ++i) types.Push(importers.GetKey(i));
}

bool PlayView::OnOpen(WView path)
{
    if (structure) structure->SetFocus(root);
    // The module is made before the project is touched, so a file that yields none leaves the
    // project and its undo history as they were.
    Strova::Reference<Engine::Module, false> module = CreateModule(*network, path);
    // An importer's file it could not read: its reason stands, and nothing else tries it.
    if (module.IsNull()) return IsImportable(*network, path);
    WText label(L"Open ");
    label += Strova::Get<1>(Strova::File::SplitFilename(path));
    // The transaction spans both the reset and the add, so that a single undo restores the former
    // project.
    Zove::Transaction transaction(root, label.GetView());
    root.Reset();
    if (rootGroup) Add(*rootGroup, *module, (Strova::System::GetModifierKeys() & 1) == 0);
    return true;
}

Editor& PlayView::AquireEditor(Engine::Module& module, RAZ::Object&, ViewContext, Strova::u8)
{
    // The next call overwrites this hold on the editor.
    aquired = &CreateView(*editorFactories, module);
    return *aquired;
}

RootView& CreatePlayerView(Instance& instance, Engine::Root& root)
{
    return *new (*Strova::Detail::kStandardAllocator) PlayView(instance, root);
}
} // namespace Tessaline
