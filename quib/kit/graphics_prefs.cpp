/*
 * Implements the preferences page for interface size, renderer options and input. The page works
 * on two stores: scale, relative mouse and animations live in the library's settings, while
 * renderer options are read from the running renderer and written to the library's graphics
 * configuration. The constructor decides which rows appear from the keys the renderer reports,
 * OnUpdate copies current values into the widgets, and OnMessage turns clicks and menu choices
 * into writes. A new size or a change of animations also restarts the interface.
 */
#include "quib/kit/graphics_prefs.h"

#include "quib/library.h"
#include "quib/settings.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/osx/keys.h"

#include <cstring>

namespace Quib
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;

System::Renderer::Configuration RendererConfiguration()
{
    // With no desktop or no renderer the result is an empty configuration, so the page shows no
    // renderer row and no option buttons.
    System::Renderer* renderer = RAZ::Core::desktop ? RAZ::Core::desktop->renderer : nullptr;
    return renderer ? renderer->GetConfiguration() : System::Renderer::Configuration();
}

u32 ValueOf(const System::Renderer::Configuration& configuration, u32 key)
{
    // A missing key and a stored 0 look the same here; code that must tell them apart searches the
    // configuration itself, as the constructor does.
    const u32* value = configuration.SearchValue(Key(key));
    return value ? *value : 0;
}

void RestartInterface()
{
    RAZ::Restart(FnOfType<void()>());
}

template <class T> T& Placed(T& child, RAZ::Object& into)
{
    child.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    child.SetParent(into);
    return child;
}
} // namespace

void SetStyleSheetScale(u32 productId, float scale)
{
    if (Library* library = Library::Get())
    {
        // Stored as the float's raw four bytes in machine order, which GetStyleSheetScale copies
        // back bit for bit.
        u8 bytes[4];
        std::memcpy(bytes, &scale, 4);
        Detail::StoreSetting(library->GetSettings(), Detail::ScaleKey(productId, System::kApplicationType),
                             ArrayViewOfType<const u8>(bytes, 4));
    }
    // Runs even when there was no library to store the scale in.
    RestartInterface();
}

float GetStyleSheetScale(u32 productId, float fallback)
{
    Library* library = Library::Get();
    if (!library) return fallback;
    ArrayViewOfType<const u8> bytes =
        Detail::GetSetting(library->GetSettings(), Detail::ScaleKey(productId, System::kApplicationType));
    // Anything but exactly four bytes counts as not set.
    if (bytes.size != 4) return fallback;
    float scale;
    std::memcpy(&scale, bytes.data, 4);
    return scale;
}

void SetOption(u32 key, u32 value)
{
    Library* library = Library::Get();
    if (!library) return;
    Library::GraphicsConfiguration stored;
    // Starts from what the renderer runs with, so its other options are stored along with the
    // changed one. Example: with A = 1 and B = 0 running, SetOption(B, 1) stores A = 1 and B = 1.
    for (const auto& entry : RendererConfiguration()) stored.Push(entry.key.value, entry.value);
    stored.Retrieve(key) = value;
    library->SetGraphicsConfiguration(stored, true);
}

const ObjectClass GraphicsDialog::kObjectType(&PrefsDialog::Page::kObjectType, &RunTimeTypeIndex<GraphicsDialog>::value,
                                              "Quib::GraphicsDialog", Key("Quib::GraphicsDialog"));

GraphicsDialog::GraphicsDialog(PrefsDialog& owner, bool fullScreen)
    : PrefsDialog::Page(owner, L"User Interface"), viewSection(Graphics::Aquire(), WView(L"View")),
      sizeRow(Graphics::Aquire(), WView(L"Size")), engineSection(Graphics::Aquire(), WView(L"Graphics Engine")),
      rendererRow(Graphics::Aquire(), WView(L"Renderer")), inputSection(Graphics::Aquire(), WView(L"Input")),
      relativeMouse(Graphics::Aquire(), Array<wchar_t>(WView(L"Relative Mouse"))),
      animations(Graphics::Aquire(), Array<wchar_t>(WView(L"Animated Transitions")))
{
    m_class = &kObjectType;
    // These are candidates only: the loop below makes a button just for those whose key the
    // renderer reports.
    labels.Insert(System::Renderer::kRetinaKey, kHdLabels[System::kPlatform]);
    labels.Insert(System::Renderer::kAntiAliasingKey, WView(L"Anti-Aliasing"));
    labels.Insert(System::Renderer::kShadersKey, WView(L"Shaders"));
    labels.Insert(System::Renderer::kTextureRenderingKey, WView(L"Texture Rendering"));
    labels.Insert(kD3DTextureKey, WView(L"Texture Rendering (D3D)"));
    if (fullScreen) labels.Insert(System::Renderer::kTrueFullscreenKey, WView(L"True Fullscreen"));

    // In full screen the size row is still constructed and updated, but it gets no parent.
    if (!fullScreen) Placed(sizeRow, *viewSection.body);
    Placed(animations, *viewSection.body);
    Placed(viewSection, *this);
    Placed(relativeMouse, *inputSection.body);
    Placed(inputSection, *this);

    const System::Renderer::Configuration configuration = RendererConfiguration();
    // A renderer that does not report this key offers no choice, and rendererRow stays unplaced.
    if (const u32* value = configuration.SearchValue(kRendererKey))
    {
        renderer = *value;
        Placed(rendererRow, *engineSection.body);
        // Any value other than Direct3D's is shown as OpenGL.
        Detail::SetEditorText(*rendererRow.editor, renderer == kDirect3D.value ? WView(L"Direct3D") : WView(L"OpenGL"));
    }
    // If the D3D key is reported, the general texture label goes, so a renderer reporting both
    // keys gets one texture button, \"Texture Rendering (D3D)\".
    if (configuration.Search(kD3DTextureKey) >= 0)
    {
        const s32 at = labels.Search(System::Renderer::kTextureRenderingKey);
        // Search gives a negative index for a missing key, which must not reach the unsigned
        // Remove.
        if (at >= 0) labels.Remove(static_cast<u32>(at));
    }
    for (const auto& entry : labels)
    {
        if (configuration.Search(entry.key) < 0) continue;
        auto* button = new (*Strova::Detail::kStandardAllocator) OptionButton(Graphics::Aquire(), Array<wchar_t>(entry.value));
        // The ID carries the option's key: OnUpdate and OnMessage read it back to know which
        // option the button stands for.
        button->SetID(entry.key);
        optionButtons.Push(button);
        Placed(*button, *engineSection.body);
    }
    Placed(engineSection, *this);
    Update();
}

GraphicsDialog::~GraphicsDialog() = default;

void GraphicsDialog::OnUpdate()
{
    const float scale = GetStyleSheetScale(dialog.instance.GetLibrary().GetProductID(), 1.125f);
    // Exact float comparison works for a size picked from this table, since its bits are stored
    // unchanged. A scale that matches no entry leaves the row's text as it was.
    for (const StyleSheetSize& size : kStyleSheetSizes)
        if (size.scale == scale)
        {
            Detail::SetEditorText(*sizeRow.editor, size.name);
            break;
        }
    File::PropertySet& settings = dialog.instance.GetLibrary().GetSettings();
    relativeMouse.Select(Detail::GetFlag(settings, kRelativeMouse, true));
    animations.Select(Detail::GetFlag(settings, kAnimations, true));
    const System::Renderer::Configuration configuration = RendererConfiguration();
    for (OptionButton* button : optionButtons) button->Select(ValueOf(configuration, button->GetID().value) != 0);
}

// Returns true once a message is dealt with. The popup rows are tried first; if the message
// carries no popup menu, it falls through to the mouse-down cases.
bool GraphicsDialog::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == &sizeRow)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            for (const StyleSheetSize& size : kStyleSheetSizes) RAZ::AddMenuOption(*menu, size.name, false);
            const u32 product = dialog.instance.GetLibrary().GetProductID();
            // Captures the product ID by value and not the page, so the handler does not depend on
            // the page's lifetime.
            RAZ::SetOnMenuSelect(*menu, FnOfType<void(RAZ::Object&, u32)>([product](RAZ::Object&, u32 index) {
                                     // The bound is written by hand: a sixth entry in
                                     // kStyleSheetSizes would appear in the menu but do nothing
                                     // when picked.
                                     if (index < 5) SetStyleSheetScale(product, kStyleSheetSizes[index].scale);
                                 }));
            return true;
        }
    if (&source == &rendererRow)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            RAZ::Object& gl = RAZ::AddMenuOption(*menu, WView(L"OpenGL"), renderer == kOpenGL.value);
            RAZ::Object& d3d = RAZ::AddMenuOption(*menu, WView(L"Direct3D"), renderer == kDirect3D.value);
            RAZ::SetEventHandlerVoid(gl, RAZ::Keys::kMouseDown, [] { SetOption(kRendererKey.value, kOpenGL.value); });
            RAZ::SetEventHandlerVoid(d3d, RAZ::Keys::kMouseDown, [] { SetOption(kRendererKey.value, kDirect3D.value); });
            return true;
        }
    if (message.key != RAZ::Keys::kMouseDown) return false;
    File::PropertySet& settings = dialog.instance.GetLibrary().GetSettings();
    if (&source == &relativeMouse)
    {
        // The default must be the same true that OnUpdate uses: an unset flag shows as on, so the
        // first click stores off.
        const bool on = !Detail::GetFlag(settings, kRelativeMouse, true);
        Detail::StoreFlag(settings, kRelativeMouse, on);
        // Takes effect at once, so unlike the animations flag it needs no restart.
        RAZ::Window::EnableIncrementalMouse(on);
        return true;
    }
    if (&source == &animations)
    {
        Detail::StoreFlag(settings, kAnimations, !Detail::GetFlag(settings, kAnimations, true));
        RestartInterface();
        return true;
    }
    // The renderer row can share this parent, so the button itself still has to be matched.
    if (&source.GetParent() == engineSection.body.Get())
        for (OptionButton* button : optionButtons)
            if (&source == button)
            {
                const u32 key = button->GetID().value;
                // Toggles from the running value: 0 becomes 1, and any other value, say 2, becomes
                // 0.
                SetOption(key, ValueOf(RendererConfiguration(), key) == 0 ? 1 : 0);
                return true;
            }
    return false;
}

void AddGraphicsDialog(PrefsDialog& dialog, bool fullScreen)
{
    // The pointer is not kept here; the page gets its dialog through the constructor.
    new (*Strova::Detail::kStandardAllocator) GraphicsDialog(dialog, fullScreen);
}
} // namespace Quib
