/*
 * Answers the engine's questions about this product. A key and a view of raw bytes come in through
 * ProductCallback, which picks a helper; the helper reads its arguments by byte offset and returns
 * its answer as bytes, an empty array where there is nothing to say. Offsets and value widths are
 * therefore a contract with the caller that the compiler cannot check. Pointers cross as plain
 * addresses, without a reference being taken. Editor features are reached through a table of
 * function pointers, each tested before its call.
 */
#include "app/dispatcher.h"

#include "app/constants.h"
#include "app/editor_init.h"
#include "app/engine_creation.h"
#include "app/folders.h"
#include "app/globals.h"
#include "app/instance.h"
#include "app/services.h"
#include "engine/callback.h"
#include "engine/class.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/script_bindings.h"
#include "engine/plugins/registry.h"
#include "engine/registrations.h"
#include "engine/script/strova_vm.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "strova/data/arguments.h"
#include "strova/file/path.h"

#include <cstring>

namespace Tessaline
{
namespace
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Bytes = Strova::Array<u8>;
using View = Strova::ArrayViewOfType<const u8>;

// The type of the value sets the answer's size, which is why callers cast to u32 or u64
// explicitly. Given a pointer, it stores the address and not the object.
template <class T> Bytes Answer(const T& value)
{
    Bytes bytes;
    bytes.SetSize(sizeof(T));
    std::memcpy(bytes.GetData(), &value, sizeof(T));
    return bytes;
}

// Yields zero or null when the view ends too early: a pointer at offset 8 needs 16 bytes. memcpy
// also allows offsets that are not aligned for the type.
template <class T> T Argument(View arguments, u32 offset)
{
    T value{};
    if (arguments.size >= offset + sizeof(T)) std::memcpy(&value, arguments.data + offset, sizeof(T));
    return value;
}

// The address the bulk action of an undo or redo step is kept at in the network's store.
struct BulkActionSlot
{
};
// The type index of the private empty struct keeps this address apart from those of other types.
// Storing and removing both go through here, so they meet at the same slot.
Strova::Address BulkActionAddress()
{
    return Strova::Address(Strova::RunTimeTypeIndex<BulkActionSlot>::value, Strova::Key(""));
}

void LoadFlavour()
{
    Strova::Array<wchar_t> path =
        velmo::Detail::GetPath(Strova::System::kPathSharedSupport, Quib::kMorvaine, Tessaline::kTessaline);
    path.Push(Strova::ArrayViewOfType<const wchar_t>(L"flavour"));
    const Bytes bytes = Strova::File::Open(path.GetView());
    // Records are built at start-up in writable storage; the flavour is filled in once here,
    // before any instance reads it.
    const_cast<Engine::Class&>(Engine::kVeskClass).kind = ReadFlavour(bytes.GetView());
}

// A folder stored in the library's settings wins; without a library or that setting, the default
// folder is packed into the same form.
Bytes ContentFolder()
{
    if (Quib::Library* library = Quib::Library::Get())
        if (Strova::File::ByteArray* stored = Quib::Detail::FindSetting(library->GetSettings(), kScriptContentPath))
            return Bytes(stored->GetValue().GetView());
    Strova::Array<wchar_t> folder = Engine::GetVeskPath(Strova::System::kPathSharedSupport);
    folder.Push(Strova::ArrayViewOfType<const wchar_t>(L"StrovaVM/alpha1/"));
    // UTF-16 units, as the setting is read: a character beyond U+FFFF takes a surrogate pair.
    return Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(folder);
}

Bytes StartEngine(View arguments)
{
    auto* instance = Argument<Instance*>(arguments, 0);
    if (!instance) return {};
    // The search path and the sample formats are registered first, so that they are in place while
    // the engine is built.
    instance->GetGlobal().RegisterSearchPath(Engine::StrovaVM::GetContentPath(), Strova::Key("Tessaline::StrovaVM"));
    Engine::RegisterSampleFormats();
    // Kept as a pointer so that Answer copies the address; passing the reference itself would copy
    // the bytes of the Root.
    Engine::Root* root = &CreateEngine(*instance);
    return Answer(root);
}

// Arguments are the instance at offset 0 and the main view at offset 8. When the editor service
// needed for the view is absent, view stays null and the answer is empty.
Bytes ProductView(View arguments)
{
    auto* instance = Argument<Instance*>(arguments, 0);
    auto* mainView = Argument<Strova::Object*>(arguments, 8);
    const EditorServices& editor = GetEditorServices();
    if (!instance || !mainView) return {};
    Engine::Root& root = instance->GetRoot();
    Strova::Object* view = nullptr;
    if (IsPlayer())
    {
        // The player acquires the editor factories before its view is created; it gets no plug-in
        // browser.
        AquireEditorFactories(instance->GetNetwork());
        if (editor.createPlayerView) view = editor.createPlayerView(*instance, root);
    }
    else if (editor.createRootView)
    {
        view = editor.createRootView(*instance, root);
        if (view)
        {
            if (editor.setMainStyle) editor.setMainStyle(*mainView);
            if (editor.registerNimbrelExtensions) editor.registerNimbrelExtensions();
            const Strova::Reference<Strova::Object> browser =
                editor.createPluginBrowser ? editor.createPluginBrowser(*view, Engine::kVSTfx) : Strova::Reference<Strova::Object>();
            if (!browser.IsNull() && editor.addSidePane)
                editor.addSidePane(*mainView, *browser, Strova::ArrayViewOfType<const char>("PluginBrowser"));
        }
    }
    if (!view) return {};
    return Answer(&InitaliseView(*instance, *view));
}

Bytes BulkAction(View arguments)
{
    auto* network = Argument<Zove::Network*>(arguments, 0);
    if (!network) return {};
    // Non-zero stores a fresh action, zero removes the stored one. A missing second argument reads
    // as zero and so removes too.
    if (Argument<u64>(arguments, 8) != 0)
    {
        const EditorServices& editor = GetEditorServices();
        Strova::Reference<Strova::Object> action;
        if (editor.createBulkAction) action = editor.createBulkAction(*network);
        // With no editor to create an action, whatever is already stored stays there.
        if (!action.IsNull()) network->GetRoot().OnStoreObject(BulkActionAddress(), std::move(action));
    }
    else
        network->GetRoot().OnRemoveObject(BulkActionAddress());
    return {};
}

Bytes CreateComponent(View arguments)
{
    // Three slots of 8 bytes are needed. A short view gets eight zero bytes, a null pointer to the
    // caller, rather than an empty answer.
    if (arguments.size < 24) return Answer(u64(0));
    auto* access = Argument<Zove::Core::Access*>(arguments, 0);
    // Keys travel in 64-bit slots, but only the low 32 bits are used.
    const auto component = static_cast<u32>(Argument<u64>(arguments, 8));
    const auto key = static_cast<u32>(Argument<u64>(arguments, 16));
    Zove::Component* made = access ? Engine::CreateEngineComponent(*access, Strova::Key(component), Strova::Key(key)) : nullptr;
    return Answer(made);
}

bool PluginsScanning()
{
    // The awake test comes first, so asking about a scan does not reach Aquire while the registry
    // is not awake.
    return Engine::PluginRegistry::IsAwake() && Engine::PluginRegistry::Aquire(false).IsScanning();
}
} // namespace

Strova::Key ReadFlavour(View bytes)
{
    // Too few bytes for a flavour, an empty view included, mean the standard one. Bytes after the
    // fourth are ignored.
    if (bytes.size < 4) return Engine::Class::kStandard;
    u32 flavour = 0;
    std::memcpy(&flavour, bytes.data, 4);
    return Strova::Key(flavour);
}

Bytes ProductCallback(Strova::Key key, View arguments)
{
    // 1 in effect builds, else 0. It shifts several answers: key 3 gives the identifier plus fx,
    // key 4 gives 1 only without effects, and key 12 gives 1 or 2.
    constexpr u32 fx = Engine::kVSTfx ? 1 : 0;
    switch (key.value)
    {
    case 1: return Answer(&Engine::kVeskClass);
    case 2: LoadFlavour(); return {};
    case 3: return Answer(u32(kPluginIdentifier + fx));
    case 4: return Answer(u32(fx == 0 ? 1 : 0));
    case 5: return Answer(u32(128));
    case 6: return Answer(u64(kPluginIdentifier));
    case 7: return StartEngine(arguments);
    case 9: return ProductView(arguments);
    case 10: return BulkAction(arguments);
    // The namespace fills the low 32 bits and the class the high 32; the shift binds before the
    // "or".
    case 11: return Answer(u64(kLirrowNamespace.value) | u64(IsPlayer() ? kLirrowPlayerClass : kLirrowClass) << 32);
    // The added 1 keeps the answer from being 0, since start-up takes a non-zero first byte as
    // true.
    case 12: return Answer(u32(fx + 1));
    case 14: return Answer(u32(PluginsScanning() ? 1 : 0));
    default: break;
    }
    if (key == Engine::kCreateComponent) return CreateComponent(arguments);
    if (key == kBindEdition)
    {
        // Packed: the domain, then the bindings table's address at offset 4.
        const auto domain = Argument<u32>(arguments, 0);
        auto* bindings = Argument<Strova::VM::TBindings*>(arguments, 4);
        // 12 is the 4-byte domain plus an 8-byte address; a shorter view binds nothing.
        if (arguments.size >= 12 && bindings) TessalineVM::BindVesk(domain, *bindings);
        return {};
    }
    if (key == kScriptContentPath) return ContentFolder();
    return {};
}
} // namespace Tessaline
