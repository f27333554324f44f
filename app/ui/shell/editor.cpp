/*
 * Keeps a module's editor view in step with the module's property set. Notices from that set
 * become an update, a reset, a decode or an encode of the view. Stored state is brought in once,
 * on initialisation or on the first attach to a window, whichever comes first, and is written out
 * on detach. While the view writes, its listener is off the signal. The optional header registers
 * itself with the editor it is built for, and a pending download is covered by an overlay until a
 * clock tick finds it gone.
 */
#include "app/ui/shell/editor.h"

#include "app/ui/shell/editor_private.h"
#include "app/ui/shell/transport_view.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "engine/groups/transport.h"
#include "engine/module.h"
#include "nimbrel/request.h"
#include "quib/kit/wizard.h"
#include "strova/core/scope.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/glx/scenes.h"
#include "zove/ext_in.h"
#include "zove/network.h"

namespace Tessaline
{
using namespace Strova;

const ObjectClass Editor::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Editor>::value, "Tessaline::Editor",
                                      Key("Tessaline::Editor"));
const ObjectClass Editor::Header::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Editor::Header>::value,
                                              "Tessaline::Editor::Header", Key("Tessaline::Editor::Header"));

namespace
{
RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A child style of one of the product sheet's groups, or the null style before the sheet.
const RAZ::Style& ProductStyle(const RAZ::Style* Styles::*group, const char* name)
{
    if (!styles || !(styles->*group)) return NullStyle();
    return *(styles->*group)->QueryChildByID(Key(std::string_view(name)), &NullStyle());
}

// The address holds both the type index of T and the key, which is what makes the static_cast
// valid. The result is null when the query finds nothing.
template <class T> T* FindStored(const Data::Dynamic& owner, Key key)
{
    Strova::Object* found = nullptr;
    owner.OnQueryObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value), key), found);
    return static_cast<T*>(found);
}

// The clock listener of the download overlay, kept in the editor's own store.
class DownloadClock : public Strova::Object
{
public:
    SignalListener<float> listener;
};

// The stored request's presence is the whole test; its own state is not looked at.
const Nimbrel::Request* PendingDownload(const Engine::Module& module)
{
    return FindStored<Nimbrel::Request>(module, Engine::Module::kContentReference);
}
} // namespace

// Reads the value the innermost enclosing scope has set, or 0 outside any scope. Restore sets 1
// this way for everything it calls.
u32 Editor::Private::ChangeContext()
{
    const u32* context = Strova::Detail::ScopeOf<u32>::GetCurrent();
    return context ? *context : 0;
}

void Editor::Private::Relink(Editor& editor)
{
    editor.module.GetMetaData().GetSignal().Prepend(editor.registryListener);
}

// The listener leaves the signal first, so that what OnEncode writes does not come back as a
// notice to this same editor. Relink puts it back at the front. A reduced editor writes nothing.
void Editor::Private::EncodeUnheard(const Editor& editor)
{
    if (editor.reduced) return;
    Editor& self = const_cast<Editor&>(editor);
    self.registryListener.Leave();
    editor.OnEncode();
    Relink(self);
}

void Editor::Private::OnRegistryNotification(u32 code, Editor& editor)
{
    switch (code)
    {
    case File::PropertySet::kChanged:
        // Cached out of the window while the module is edited elsewhere: one waiting update,
        // not a change marked (the whole window drawn again) at each notice.
        editor.UpdateFromNotice();
        break;
    case File::PropertySet::kReset:
    {
        RAZ::Core::Context bracket;
        RAZ::AnimationScope still(false);
        editor.Update();
        editor.OnReset();
        RAZ::Detail::UpdateNow(editor);
        break;
    }
    case File::PropertySet::kRestored:
    {
        // Animates only in contexts 2 and 3, and only if animation was already on. During Restore
        // the context is 1, so a notice arriving then is applied without animation.
        const u32 context = ChangeContext();
        RAZ::Core::Context bracket;
        RAZ::AnimationScope animate(RAZ::AnimationScope::st_enabled != 0 && (context == 2 || context == 3));
        editor.Update();
        editor.OnDecode(context);
        break;
    }
    case File::PropertySet::kEncoding:
    {
        RAZ::Core::Context bracket;
        EncodeUnheard(editor);
        break;
    }
    default:
        break;
    }
}

// Runs its body once. The flag is set before any other call, so a nested call returns at once, and
// an attach after Initalise changes nothing. When OnDecode returns false, the view falls back to
// OnReset.
void Editor::Private::Restore(Editor& editor, ViewContext context, u8 flags)
{
    if (editor.initialised) return;
    editor.initialised = true;
    SetViewContext::Send(editor, editor, context, Flags<u8>(flags));
    u32 restoring = 1;
    Strova::Detail::ScopeOf<u32> scope(restoring);
    if (!editor.OnDecode(1)) editor.OnReset();
    editor.Update();
}

void Editor::Private::Downloading(Editor& editor)
{
    if (!PendingDownload(editor.module)) RAZ::DiscardOverlay(editor, Quib::kOverlayID);
}

Editor::Editor(Engine::Module& module_, u32 flags_) : module(module_), flags(flags_), header(nullptr)
{
    m_class = &kObjectType;
    // The null object serves as a marker for no header. It is not a Header, so HasHeader must be
    // asked before the pointer is used as one.
    header = reinterpret_cast<Header*>(&NullObject());
    registryListener = [this](u32 code) { Private::OnRegistryNotification(code, *this); };
    Private::Relink(*this);
    module.RetainAtomic();
    EnableClip(true);
    SetAxis(true, false, false, false);
    EnableAutoFit(true, true, false);
    EnableOnAttachDetachWindow(true);
}

Editor::~Editor()
{
    // The header goes while this editor is whole: it writes back into it as it dies.
    if (HasHeader()) header->Detach();
    // The listener hangs on a signal of the module's, so it leaves before the reference taken in
    // the constructor is given up.
    registryListener.Leave();
    module.ReleaseAtomic();
}

void Editor::Initalise(ViewContext context, u8 flags_) { Private::Restore(*this, context, flags_); }

Editor::Header& Editor::EnableHeader()
{
    if (!HasHeader())
    {
        // The Header constructor sets editor.header and parents itself to the editor. That
        // parenting must keep it alive, as this local reference ends with the block.
        Reference<Header> made(new (*Strova::Detail::kStandardAllocator) Header(*this));
        (void)made;
    }
    return *header;
}

float Editor::AquireHeaderHeight() { return EnableHeader().size.height; }

bool Editor::HasHeader() const { return static_cast<const RAZ::Object*>(header) != &NullObject(); }

// The module's reset brackets itself in its "Reset" transaction (a reset inside an open one
// would be refused).
void Editor::Reset() { module.Reset(); }

void Editor::OnAttachWindow() { Private::Restore(*this, kViewContextNone, 0); }

void Editor::OnDetachWindow() { Private::EncodeUnheard(*this); }

void Editor::OnUpdate()
{
    if (!PendingDownload(module)) return;
    // Stored on the editor so that the listener lives on after this function. Downloading runs on
    // the ticks and discards the overlay by the same ID once no request is found.
    Reference<DownloadClock> clock(new (*Strova::Detail::kStandardAllocator) DownloadClock());
    clock->listener = [this](float) { Private::Downloading(*this); };
    OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<DownloadClock>::value), Key()),
                  Reference<Strova::Object>(clock.Get()));
    RAZ::Core::desktop->ConnectOnClock(clock->listener);
    Quib::ShowProgressOverlay(*this, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Downloading")),
                              ProductStyle(&Styles::lirrow, "DownloadOverlay"), Quib::kOverlayID);
}

Editor::Header::Header(Editor& editor_) : editor(editor_)
{
    m_class = &kObjectType;
    editor.header = this;
    left.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    left.SetParent(*this);
    const RAZ::Style& separator = ProductStyle(&Styles::header, "separator");
    auto placeSeparator = [&separator](RAZ::Object& parent) {
        Reference<RAZ::Object> line(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        line->SetStyle(separator);
        line->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        line->SetParent(parent);
    };
    // A module without a transport gets neither this separator nor the view. The left part is
    // already placed, so the transport comes between it and the right part.
    if (Engine::Transport* transport = FindStored<Engine::Transport>(editor.module, Key()))
    {
        placeSeparator(*this);
        // The transport follows the external input of the module's network.
        if (Zove::Module* in = Zove::RetrieveModule(editor.module.GetTopNetwork()))
        {
            Reference<TransportView> view(new (*Strova::Detail::kStandardAllocator)
                                              TransportView(*transport, *static_cast<Zove::ExtIn*>(in)));
            view->SetStyle(ProductStyle(&Styles::header, "Transport"));
            view->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            view->SetParent(*this);
        }
    }
    placeSeparator(right);
    right.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    right.SetParent(*this);
    SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    SetParent(editor);
    SendBottom();
}

Editor::Header::~Header()
{
    // Resets the pointer only if it still names this header, so that HasHeader turns false and
    // EnableHeader can build another.
    if (editor.header == this) editor.header = reinterpret_cast<Header*>(&NullObject());
}
} // namespace Tessaline
