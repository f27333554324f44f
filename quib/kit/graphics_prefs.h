#pragma once
#include "quib/kit/graphics.h"
#include "quib/kit/prefs_dialog.h"
#include "strova/core/sequence.h"
#include "strova/system/gl/renderer.h"

// The "User Interface" page of the preferences dialog, and the style-sheet scale every part
// reads and writes. The settings hold for every instance of the process. Main thread only.
namespace Quib
{
struct StyleSheetSize
{
    float scale;
    ArrayViewOfType<const wchar_t> name;
};
inline constexpr StyleSheetSize kStyleSheetSizes[5] = {
    {1.0f, L"Compact"}, {1.125f, L"Medium"}, {1.25f, L"Large"}, {1.5f, L"Extra Large"}, {1.75f, L"Huge"}};

// By build kind: the standalone program keeps its own scale, the plug-in kinds share one.
inline constexpr Key kScaleIDs[3] = {Key("Standalone"), Key("Plugin"), Key("Plugin")};

namespace Detail
{
// The setting of a product's scale in a build kind.
constexpr Key ScaleKey(u32 productId, u32 applicationType)
{
    return Key(static_cast<u32>(productId * 33u + kScaleIDs[applicationType].value - 0x1917CA53u));
}
} // namespace Detail

void SetStyleSheetScale(u32 productId, float scale);
float GetStyleSheetScale(u32 productId, float fallback);
// The renderer's effective configuration with one entry changed, stored with a restart.
void SetOption(u32 key, u32 value);
void AddGraphicsDialog(PrefsDialog& dialog, bool fullScreen);

class GraphicsDialog : public PrefsDialog::Page
{
public:
    static const ObjectClass kObjectType;
    static constexpr ArrayViewOfType<const wchar_t> kHdLabels[2] = {L"DPI Aware", L"Retina"};
    static constexpr Key kRendererKey{"Renderer"};
    static constexpr Key kD3DTextureKey{"D3D_TX"};
    static constexpr Key kOpenGL{"OpenGL"};
    static constexpr Key kDirect3D{"Direct3D"};

    GraphicsDialog(PrefsDialog& dialog, bool fullScreen);
    ~GraphicsDialog() override;

    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;

    Sequence<Key, ArrayViewOfType<const wchar_t>> labels;
    u32 renderer = 0;
    PropertyForm viewSection;
    PopupRow sizeRow;
    PropertyForm engineSection;
    PopupRow rendererRow;
    Array<OptionButton*> optionButtons;
    PropertyForm inputSection;
    OptionButton relativeMouse;
    OptionButton animations;
};
} // namespace Quib
