// A "midicc" file the user opens in the assignment editor: any bytes go through the editor's
// loader over a real instance. A file it takes replaces the MIDI table, leaves the host table
// alone and names itself in the pop-up; what it made saves as a template that loads back to the
// same table.
#include "app/instance.h"
#include "app/ui/hints.h"
#include "app/ui/shell/assignment_editor_impl.h"
#include "app/ui/shell/tests/hosted_instance.h"
#include "app/ui/styles.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "testing/fuzz_home.h"
#include "testing/fuzz_set_up.h"
#include "testing/recording_renderer.h"
#include "zove/param.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Strova;
using Manager = Tessaline::Engine::AssignmentManager;

// A parameter set of the instance's root, as an engine's root has: the assignments' targets.
Zove::Param::Component& AddParameters(Tessaline::Engine::Module& root)
{
    auto* set = new (Strova::Detail::Heap()) Zove::Param::Component(root.GetOwnAccess(), Key("ParameterSet"));
    auto* storage = new (Strova::Detail::Heap()) Zove::Param::Allocation(3);
    for (const wchar_t* name : {L"Cutoff", L"Resonance", L"Mix"})
    {
        Reference<Zove::Param::Properties, false> props(new (Strova::Detail::Heap()) Zove::Param::Properties(
            Zove::Param::WText(MakeView(name)), 0.0f, 1.0f, 0.0f, 0.5f, Zove::kAsReal, 1));
        storage->AddParam(root.GetOwnAccess(), 1, Key(ToCString(MakeView(name)).GetView()), props);
    }
    set->Populate(root.GetOwnAccess(), *storage);
    return *set;
}

struct Rig
{
    // First: the members' null objects come from the toolkit.
    KitTest::World& world = KitTest::World::Get();

    Rig()
    {
        // Nothing reads what the renderer draws: keeping it would grow with every input.
        Testing::RecordingRenderer::Keeping() = false;
        // The user's folders in a scratch folder of the run, removed at exit.
        Testing::FuzzHome("midi-template-fuzz");
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
        ShellTest::CreateHostedInstance(configuration, host, instance);
        Tessaline::Styles::Aquire(Tessaline::kClass);
        owner = KitTest::Make<RAZ::Object>();
        Reference<Tessaline::AssignmentEditor> made = Tessaline::AssignmentEditor::Create(
            instance->GetAssignments(), Tessaline::HintFile::Retrieve(MakeView(L"tessaline-hints.txt")));
        editor = Reference<Tessaline::AssignmentEditorImpl>(static_cast<Tessaline::AssignmentEditorImpl*>(made.Get()));
        editor->SetParent(*owner);
        // One host assignment, which no template may touch.
        Zove::Param::Component& set = AddParameters(editor->GetRootModule());
        editor->manager.Assign(Manager::Source(u8(1)), *Tessaline::Engine::ParamAddress::Create(editor->GetRootModule(), set, 2));
        if (!editor->midiListener.IsConnected()) editor->OnAttachWindow();
    }

    Reference<Quib::Library, false> library;
    System::AudioPlugin::Configuration configuration;
    Reference<Testing::RecordingAudioHost> host;
    Reference<Tessaline::Instance> instance;
    Reference<RAZ::Object> owner;
    Reference<Tessaline::AssignmentEditorImpl> editor;
};

// One UI tick: the manager publishes, the editor rebuilds its rows.
void Step(Tessaline::AssignmentEditorImpl& editor)
{
    editor.GetManager().OnClock();
    editor.OnClock(0.025f);
    RAZ::Detail::UpdateNow(editor);
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(editor);
}

// The table as (source, address bytes) pairs.
std::vector<std::pair<u32, std::vector<u8>>> Table(const Manager& manager, Manager::Type type)
{
    std::vector<std::pair<u32, std::vector<u8>>> out;
    for (const auto& item : manager.GetAssignments(type))
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        item.value.address->Encode(encoder);
        out.emplace_back(item.key, std::vector<u8>(bytes.begin(), bytes.end()));
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    Rig& rig = Testing::Kept<Rig>();
    Tessaline::AssignmentEditorImpl& editor = *rig.editor;
    Manager& manager = editor.GetManager();
    // The host's record of automation is the rig's, not the program's: it starts empty.
    rig.host->log.clear();
    rig.host->delays.clear();
    // Each input starts from "New": no MIDI table, no template named.
    editor.ClearCCS();
    Step(editor);
    const auto host = Table(manager, Manager::kHost);
    const Array<wchar_t> path(MakeView(L"/fuzz/Input.midicc"));
    const bool taken = editor.LoadTemplate(ArrayViewOfType<const u8>(data, u32(size)), path);
    Step(editor);
    if (Table(manager, Manager::kHost) != host) std::abort();
    const Array<wchar_t> label = editor.GetTemplateLabel();
    if (!taken)
    {
        if (!manager.GetAssignments(Manager::kMidi).Empty()) std::abort();
        return 0;
    }
    // "Input", or "Input *" once the table lost entries that name nothing in the patch.
    if (label.GetSize() < 5 || !(ArrayViewOfType<const wchar_t>(label.GetData(), 5) == MakeView(L"Input"))) std::abort();
    const auto loaded = Table(manager, Manager::kMidi);
    const Array<u8> saved = editor.BuildTemplate();
    editor.ClearCCS();
    Step(editor);
    if (!editor.LoadTemplate(saved.GetView(), path)) std::abort();
    Step(editor);
    if (Table(manager, Manager::kMidi) != loaded) std::abort();
    return 0;
}
