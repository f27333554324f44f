#pragma once
// The assignment editor's implementation, for the editor itself and its tests.
#include "app/ui/shell/assignment_editor.h"
#include "app/ui/shell/registrations.h"
#include "strova/core/signal.h"
#include "strova/glx/menu.h"
#include "strova/glx/tree.h"
#include "zove/param.h"

#include <map>
#include <memory>
#include <vector>

namespace Tessaline
{
class AssignmentEditorImpl : public AssignmentEditor
{
public:
    using Manager = Engine::AssignmentManager;
    using Source = Manager::Source;
    using NodeType = AssignmentNodeType;
    using WText = Strova::Array<wchar_t>;

    // The text before a row's number, by source type.
    static constexpr const Strova::ArrayViewOfType<const wchar_t> (&kPrefix)[2] = kAssignmentPrefix;
    // The template properties in the root module's property set.
    static constexpr Strova::Key kTemplatePathKey{Strova::u32(0x65BF9B10)};
    static constexpr Strova::Key kTemplateCountKey{Strova::u32(0x489D467F)};
    static constexpr Strova::u32 kTemplateSignature = 0xD6AAE202;

    AssignmentEditorImpl(Manager& manager, HintFile& hints);
    ~AssignmentEditorImpl() override;

    Manager& GetManager() override { return manager; }
    void Select(const Engine::ParamAddress& address) override;
    void Deselect() override;
    void SetView(Type type) override;
    void StartMidiLearn(bool continuous) override;
    void AssignAutomationID(bool advance) override;
    void Encode(Strova::Data::Encoder& encoder) const override;
    void Decode(Strova::Data::Decoder& decoder) override;

    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    void OnMidiMsg(Strova::u32 message);
    void SelectNext();
    bool GetNextParam(Strova::Reference<Engine::ParamAddress, false>& address) const;
    void OnEditParam(Zove::Param::Notification notification, Strova::u32 index, Zove::Param::Component& set);
    void StartEdit(Strova::RAZ::Tree::Node& row, Engine::ParamAddress& address);
    void OnEditDone(const WText& text, Engine::ParamAddress& address);
    void StopLearning();

    // The MIDI templates: the pop-up's menu, and its "New", "Open" and "Save".
    void FillTemplateMenu(Strova::RAZ::Menu& menu);
    void ClearCCS();
    void OpenCCS();
    void SaveCCS();
    // What the pop-up shows: the template's name (" *" after edits) or "New Template".
    WText GetTemplateLabel() const;
    // False, and nothing changed, when the bytes are no template of this product.
    bool LoadTemplate(Strova::ArrayViewOfType<const Strova::u8> bytes, const WText& path);
    Strova::Array<Strova::u8> BuildTemplate() const;

    // The row kind stored on a node, 0 for none; the address of a parameter row, or null.
    static Strova::u8 GetNodeType(const Strova::RAZ::Tree::Node& node);
    static Engine::ParamAddress* GetNodeAddress(const Strova::RAZ::Tree::Node& node);

    Engine::Module& GetRootModule() const { return manager.GetRoot(); }
    bool Resolves(const Engine::ParamAddress& address) const { return address.Validate(GetRootModule()); }

    Manager& manager;
    bool hostAutomation;
    Strova::u32 seenNetworkChanges;
    const Strova::u32* networkChanges;
    Strova::u32 seenManagerChanges;
    // The located parameter (its value slot) to its source in the current view.
    std::map<const void*, Source> sources;
    Strova::SignalListener<unsigned int> midiListener;
    Strova::u32 lastSource = 0xFFFFFFFFu;
    struct ParamListener
    {
        Strova::Reference<Zove::Param::Component, false> set;
        Strova::SignalListener<Zove::Param::Notification, unsigned int> listener;
    };
    std::vector<std::unique_ptr<ParamListener>> paramListeners;
    Strova::RAZ::Object headerRow;
    Strova::RAZ::Popup templatePopup;
    Strova::RAZ::Button filterButton;
    Strova::RAZ::Tree tree;
    Strova::RAZ::Object footerRow, footerSpacer;
    // The view switch, then the footer's buttons; Reset is made and never placed.
    Strova::RAZ::Button midiButton, autoButton, learnButton, resetButton, assignButton, clearButton;
    Type view = Manager::kMidi;
    Strova::Reference<Engine::ParamAddress, false> selectedAddress;
    bool learning = false;
    bool learnContinuous = false;
    bool updating = false;
};
} // namespace Tessaline
