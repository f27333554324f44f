#pragma once
// The editor's "Edit" page: the focused group's engine page, pitch and glide, reverse, unison
// and mono, its voice effects, gain and pan and the modulation matrix. Controls show the focus
// group; every edit reaches all selected groups as one step. Main thread.
#include "app/orisca/editor/modulators.h"
#include "app/orisca/editor/param_area.h"
#include "app/orisca/engine_views.h"
#include "app/orisca/matrix_view.h"
#include "app/orisca/voice_fx_view.h"
#include "app/ui/control.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"

namespace OriscaX
{
class ParamPage final : public Editor::ParamArea
{
public:
    struct Private;
    enum Property : Strova::u8
    {
        kAmpEnvelope,
        kSustain,
        kReverse,
        kMono
    };
    static const Strova::ArrayViewOfType<const wchar_t> kUnison[8];

    ParamPage(Interface& interface, Tessaline::HintFile& hints);
    ~ParamPage() override;

    void Reset() override;
    // The page byte, the voice effects' state, then the modulator item and its instance.
    void Encode(Strova::Data::Encoder& encoder) const override;
    void Decode(Strova::Data::Decoder& decoder) override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Tessaline::HintFile& hints;
    Interface& interface;
    Strova::SignalListener<Strova::u32> changeListener;
    const SamplerV3::Group* lastFocus = nullptr;
    Strova::RAZ::Object upperRow, lowerRow;
    Strova::RAZ::Form section;
    SamplerV3::EngineView engineView;
    Strova::RAZ::Button sustainButton, ampEnvButton;
    struct PageTab
    {
        Strova::RAZ::Button tab;
        Strova::RAZ::Object holder;
        Strova::RAZ::Object* page = nullptr;
    };
    PageTab tabs[2];
    Strova::Reference<Envelope<false>, false> ampEnvelope;
    Strova::u8 currentPage = 1;
    Strova::RAZ::Form pitchSection{Strova::MakeView(L"Pitch")};
    Strova::RAZ::Object sideBar;
    Strova::RAZ::Button reverseButton;
    Strova::RAZ::Popup unisonPopup;
    Strova::RAZ::Button monoButton;
    Strova::RAZ::Object pitchControls;
    Tessaline::Control pitchControl, glideControl;
    SamplerV3::VoiceFxView voiceFxView;
    Strova::RAZ::Form mixSection{Strova::MakeView(L"Mix")};
    Tessaline::Control gainControl, panControl;
    Strova::RAZ::Form modulationSection{Strova::MakeView(L"Modulation")};
    SamplerV3::MatrixView matrixView;
    Strova::Reference<Modulators, false> modulators;
};

// The page's maker for the editor (g_createparamarea installs it at start-up).
Strova::Reference<Editor::ParamArea, false> MakeParamPage(Interface& interface, Tessaline::HintFile& hints);
} // namespace OriscaX
