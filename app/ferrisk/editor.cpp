#include "app/ferrisk/editor.h"
#include "app/editor_init.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "strova/file/stream.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <cstdio>

namespace Ferrisk
{
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
constexpr u32 kMasterLevelIndex = 4, kFirstFx = 27, kFilterModeIndex = 31;

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

bool IsLeftPress(const RAZ::Msg& message)
{
    return message.key == RAZ::Keys::kMouseDown && !RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false);
}

// One strip of a page: its parameter, hint and cycle (-1 none); parameter -1 is an empty strip.
struct StripRow
{
    int parameter;
    const char* hint;
    int cycle;
};
struct SectionRow
{
    const wchar_t* title; // null: untitled, fills the rest of the page
    int fxEnable;         // the FX unit's enable parameter, -1 none
    std::vector<StripRow> strips;
};

const std::vector<std::vector<SectionRow>>& PageTable()
{
    static const std::vector<std::vector<SectionRow>> table = {
        {{L"Envelope", -1, {{0, "MstRtrg", -1}, {1, "MstAtk", -1}, {2, "MstRe", -1}, {3, "MstVe", -1}}},
         {nullptr, -1, {{-1, nullptr, -1}, {-1, nullptr, -1}, {-1, nullptr, -1}, {-1, nullptr, -1}}}},
        {{L"Pitch", -1, {{7, "GrnPitch", -1}, {8, "GrnWrap", -1}}},
         {L"Time", -1, {{9, "GrnSpace", 0}, {10, "GrnSpeed", 1}, {11, "GrnDens", -1}, {12, "GrnAtk", 2}, {13, "GrnRev", -1}}},
         {L"Stereo", -1, {{14, "GrnPan", 3}}}},
        {{L"Shape", 27, {{15, "Shape", -1}, {16, "Drive", 4}}},
         {L"SR", 28, {{17, "SRAmt", 6}, {18, "SRMix", 5}}},
         {L"Filter", 29, {{19, "FiltCut", 7}, {20, "FiltRes", 8}, {21, "FiltMix", 9}, {22, "Colour", -1}}}},
        {{L"Reverb", 30, {{23, "RvbSize", -1}, {24, "RvbTime", -1}, {25, "RvbColor", -1}, {26, "RvbMix", -1}}},
         {nullptr, -1, {{-1, nullptr, -1}, {-1, nullptr, -1}, {-1, nullptr, -1}, {-1, nullptr, -1}}}},
    };
    return table;
}

Strova::Address StateAddress() { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Editor::kStateKey); }

void ShowValue(RAZ::Object& from, const WText& name, const WText& value)
{
    if (Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(from))
        if (Tessaline::ValueDisplay* display = hooks->GetValueDisplay()) display->Display(name, value);
}
} // namespace

struct Editor::Private
{
    static void Audition(Editor& e)
    {
        e.audition.Start(e.engine.GetSample(), true, Tessaline::Engine::Audition::Region(0u, 0xFFFFFFFFu));
    }

    static void Build(Editor& e)
    {
        for (const std::vector<SectionRow>& sections : PageTable())
        {
            Reference<RAZ::Object> page(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            e.built.push_back(page);
            for (const SectionRow& s : sections)
            {
                auto* form = new (*Strova::Detail::kStandardAllocator) RAZ::Form(MakeView(s.title ? s.title : L""));
                form->SetAxis(false, false, false, false);
                form->SetAlignment(RAZ::kPositioningInline, s.title ? 0 : 3, 3);
                form->SetParent(*page);
                if (s.fxEnable >= 0)
                {
                    RAZ::Button& power = e.fxButtons[s.fxEnable - kFirstFx];
                    power.SetParent(*form->header);
                    if (s.fxEnable == 29) e.filterMode.SetParent(*form->header);
                }
                for (const StripRow& row : s.strips)
                {
                    auto* strip = row.parameter < 0
                                      ? new (*Strova::Detail::kStandardAllocator) ParamStrip(e)
                                      : new (*Strova::Detail::kStandardAllocator)
                                            ParamStrip(e, u32(row.parameter), Key(std::string_view(row.hint)), row.cycle);
                    strip->SetParent(*form->body);
                    e.strips.push_back(strip);
                }
            }
            e.pages.AddItem(*page);
        }
    }
};

Editor::ParamStrip::ParamStrip(Editor&)
{
    SetAxis(true, false, false, false);
    control.SetParent(*this);
    transport.SetParent(*this);
    cycleBox.SetParent(*this);
    transport.Activate(false);
    cycleBox.Activate(false);
}

Editor::ParamStrip::ParamStrip(Editor& editor, u32 parameter, Key hint, int cycleIndex) : ParamStrip(editor)
{
    RAZ::SetText(*this, WText(editor.parameters.GetStorage().GetProperties(parameter).GetName()));
    control.Connect(editor.parameters, parameter);
    Tessaline::SetHint(control, *editor.hints, hint);
    if (cycleIndex >= 0)
    {
        cycleBox.Activate(true);
        cycle = Reference<CycleEditor, false>(new (*Strova::Detail::kStandardAllocator)
                                                  CycleEditor(editor.engine, u8(cycleIndex), *editor.hints, NullStyle()));
        cycle->SetParent(cycleBox);
    }
}

Editor::ParamStrip::~ParamStrip()
{
    if (!cycle.IsNull()) cycle->Detach();
    cycleBox.Detach();
    transport.Detach();
    control.Detach();
}

Editor::Editor(Engine& engine_, Tessaline::Engine::Audition& audition_)
    : Tessaline::Editor(engine_, kFlags), engine(engine_), audition(audition_), parameters(engine_.GetParameters()),
      hints(&Tessaline::HintFile::Retrieve(MakeView(L"ferrisk-hints.txt"))), volume(Key())
{
    Tessaline::SetHint(volume, *hints, Key("Volume"));
    Tessaline::SetHint(gate, *hints, Key("GateMode"));
    Tessaline::SetHint(restart, *hints, Key("Restart"));
    Tessaline::SetHint(filterMode, *hints, Key("FiltMode"));
    for (RAZ::Button& b : fxButtons)
        Tessaline::SetHint(b, *hints, Key("FXEnable"));
    const Zove::Param::Properties& level = parameters.GetStorage().GetProperties(kMasterLevelIndex);
    volume.SetRange(level.min.AsFloat(), level.max.AsFloat(), 0.0f);
    volume.SetAxis(false, false, false, false);
    volume.SetParent(*this);

    const wchar_t* names[4] = {L"Master", L"Grain", L"FX1", L"FX2"};
    for (u32 i = 0; i < 4; ++i)
    {
        RAZ::SetText(tabs[i], WText(names[i]));
        tabs[i].SetParent(navigation);
    }
    RAZ::SetText(gate, WText(L"Gate"));
    gate.SetParent(navigationRight);
    restart.SetParent(navigationRight);
    navigationRight.SetAlignment(RAZ::kPositioningInline, 3, 3);
    navigationRight.SetParent(navigation);
    navigation.SetParent(*this);
    Private::Build(*this);
    pages.SetParent(*this);
    SelectPage(1);
    EnableOnClock(true);
}

Editor::~Editor()
{
    volumeEdit = nullptr;
    pages.Detach();
    for (ParamStrip* strip : strips)
        strip->Detach();
    for (RAZ::Button& b : fxButtons)
        b.Detach();
    filterMode.Detach();
    restart.Detach();
    gate.Detach();
    navigationRight.Detach();
    for (RAZ::Button& t : tabs)
        t.Detach();
    navigation.Detach();
    volume.Detach();
}

void Editor::SelectPage(u32 page)
{
    if (page < 4) pages.SetIndex(page);
    for (RAZ::Button& t : tabs)
        RAZ::Select(t, false);
    RAZ::Select(gate, false);
    if (pages.GetIndex() < 4) RAZ::Select(tabs[pages.GetIndex()], true);
    Update();
}

void Editor::OnClickGate()
{
    Zove::Transaction step(engine.GetTopNetwork(), MakeView(L"Set Gate"));
    engine.SetGateMode(!engine.GetGateMode());
}

void Editor::OnClock(float)
{
    bool changed = false;
    for (u32 i = 0; i < 5; ++i)
    {
        const u32 bits = parameters.GetStorage().GetValue(kFirstFx + i).bits;
        if (bits != fxSeen[i]) changed = true;
        fxSeen[i] = bits;
    }
    const float level = parameters.GetStorage().GetValue(kMasterLevelIndex).AsFloat();
    if (level != masterLevel) changed = true;
    masterLevel = level;
    if (changed) Update();
    for (ParamStrip* strip : strips)
        if (!strip->cycle.IsNull()) strip->cycle->OnClock(0.0f);
}

void Editor::OnUpdate()
{
    Tessaline::Editor::OnUpdate();
    volume.SetValue(masterLevel);
    for (u32 i = 0; i < 4; ++i)
        RAZ::Select(tabs[i], pages.GetIndex() == i);
    RAZ::Select(gate, engine.GetGateMode());
    for (u32 i = 0; i < 4; ++i)
        RAZ::Select(fxButtons[i], parameters.GetStorage().GetValue(kFirstFx + i).bits != 0);
    const u32 mode = static_cast<u32>(parameters.GetStorage().GetValue(kFilterModeIndex).AsInt());
    RAZ::SetText(filterMode, WText(kFilterModes[mode < 3 ? mode : 0]));
}

bool Editor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (IsLeftPress(message))
    {
        for (u32 i = 0; i < 4; ++i)
        {
            if (&source == &tabs[i])
            {
                SelectPage(i);
                return true;
            }
            if (&source == &fxButtons[i])
            {
                engine.ToggleFX(static_cast<Parameter>(kFirstFx + i));
                return true;
            }
        }
        if (&source == &gate)
        {
            OnClickGate();
            return true;
        }
        if (&source == &restart)
        {
            engine.Retrigger();
            return true;
        }
    }
    if (&source == &volume && message.key == RAZ::Keys::kTransaction)
    {
        const u32 stage = RAZ::IsTransaction(message);
        if (stage == RAZ::kTransactionBegin)
            volumeEdit = Reference<Zove::Param::Component::Transaction, false>(
                new (*Strova::Detail::kStandardAllocator) Zove::Param::Component::Transaction(parameters, kMasterLevelIndex, true));
        else if (stage == RAZ::kTransactionPerform && !volumeEdit.IsNull())
            volumeEdit->SetReal(volume.GetValue(), false);
        else if (stage != RAZ::kTransactionPerform)
            volumeEdit = nullptr;
        WText text = parameters.GetStorage().GetProperties(kMasterLevelIndex).GetValueLabel(parameters.GetStorage().GetValue(kMasterLevelIndex));
        ShowValue(*this, WText(L"Volume"), text);
        return true;
    }
    if (&source == &filterMode)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            for (const wchar_t* mode : kFilterModes)
                menu->AddItem(MakeView(mode), 0);
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetOnMenuSelect(*menu,
                                 [self](RAZ::Object&, u32 chosen)
                                 {
                                     if (!self.IsAlive() || chosen > 2) return;
                                     auto& e = static_cast<Editor&>(*self);
                                     Zove::Param::Component::Transaction edit(e.parameters, kFilterModeIndex, true);
                                     edit.SetDiscrete(static_cast<Strova::s32>(chosen));
                                 });
            return true;
        }
    if (message.key == RAZ::Keys::kKeyDown)
    {
        const Strova::System::KeyCode key = RAZ::IsKey(message, RAZ::Keys::kKeyDown);
        if (key == Strova::System::kKeyPageDown || key == Strova::System::kKeyPageUp)
        {
            const u32 page = pages.GetIndex() < 4 ? pages.GetIndex() : 0;
            SelectPage(key == Strova::System::kKeyPageDown ? (page + 1) % 4 : (page + 3) % 4);
            return true;
        }
        if (key == kAuditionKey)
        {
            // A held key repeats: the audition runs on.
            if (!RAZ::ReadArgument<bool>(message, RAZ::Keys::kRepeat, false)) Private::Audition(*this);
            return true;
        }
    }
    if (message.key == RAZ::Keys::kKeyUp)
    {
        audition.Stop();
        return true;
    }
    return Tessaline::Editor::OnMessage(source, message);
}

void Editor::OnReset()
{
    SelectPage(1);
}

void Editor::OnEncode() const
{
    const u8 page = static_cast<u8>(pages.GetIndex());
    Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator)
                                        Strova::File::ByteArray(Strova::ArrayViewOfType<const u8>(&page, 1)));
    module.GetMetaData().OnStoreObject(StateAddress(), std::move(value));
}

bool Editor::OnDecode(u32)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(StateAddress(), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray&>(*found).GetValue();
    if (!bytes.GetSize()) return false;
    // A page byte above 3 indexes no page: the selector stays and no tab is selected.
    const u8 page = bytes[bytes.GetSize() - 1];
    if (page < 4)
        SelectPage(page);
    else
    {
        for (RAZ::Button& t : tabs)
            RAZ::Select(t, false);
        Update();
    }
    return true;
}

namespace
{
Strova::Object& CreateEditor(Tessaline::Engine::Module& module, Tessaline::Engine::Audition& audition)
{
    auto* editor = new (*Strova::Detail::kStandardAllocator) Editor(static_cast<Engine&>(module), audition);
    return *editor;
}
} // namespace

void InstallEditor()
{
    Tessaline::ModuleViewServices services = Tessaline::GetModuleViewServices();
    services.createFerriskEditor = &CreateEditor;
    Tessaline::InstallModuleViewServices(services);
}

namespace
{
const bool g_installed = (InstallEditor(), true);
} // namespace
} // namespace Ferrisk
