// The Orisca editor's view state as a saved patch hands it back: whatever the bytes, the whole
// record (selection, view flags, group view, waveform, map and parameter page) reads through
// the editor's own decode, and each part's reader alone reads them too, without a fault. The
// first byte picks the reader (and whether a restore is under way); the rest is the record.
#include "app/orisca/editor/editor.h"
#include "app/orisca/editor/group_view.h"
#include "app/orisca/editor/map_editor.h"
#include "app/orisca/editor/param_page.h"
#include "orisca/fuzz/rig.h"
#include "orisca/words.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "strova/core/scope.h"
#include "strova/file/property_set.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <cstdint>
#include <cstdlib>

namespace
{
using namespace Strova;

struct Setup
{
    Reference<Quib::Library, false> library;
    Reference<OriscaX::Editor, false> editor;
};
Setup* g_setup = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KitTest::World::Get();
    // Nothing reads what the renderer draws: keeping it would grow with every input.
    Testing::RecordingRenderer::Keeping() = false;
    static const Testing::TempFolder home("orisca-editor-fuzz");
    System::Detail::SetPath(System::kPathUserSupport, home.W("support/").GetView());
    System::Detail::SetPath(System::kPathDesktop, home.W("desktop/").GetView());
    g_setup = new Setup();
    g_setup->library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
    OriscaFuzz::World& world = OriscaFuzz::World::Get();
    // Three groups of three zones, so that stored positions and pages have something to name.
    SamplerV3::Component& component = world.engine->GetComponent();
    while (component.groups.GetCount() < 3)
        SamplerV3::Group::Create(component);
    static Reference<DSP::Sample, false> sample(
        new (*Strova::Detail::kStandardAllocator) DSP::Sample(Array<wchar_t>(L"/a.wav"), 44100.0f, 1, 1000));
    for (SamplerV3::Group* g = component.groups.GetFirst(); g; g = g->GetNext())
        for (int k = 0; k < 3; ++k)
            OriscaX::AddZone(*g, *sample);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1u << 20) return 0;
    // An editor of its own for each input, so that a finding replays from its input alone.
    g_setup->editor = Reference<OriscaX::Editor, false>(
        new (*Strova::Detail::kStandardAllocator) OriscaX::Editor(*OriscaFuzz::World::Get().engine));
    OriscaX::Editor& editor = *g_setup->editor;
    const u8 pick = data[0];
    const ArrayViewOfType<const u8> record(data + 1, u32(size - 1));
    Data::Decoder decoder(record);
    switch (pick % 5)
    {
    case 0:
    {
        Reference<File::ByteArray> state(new (*Strova::Detail::kStandardAllocator) File::ByteArray(record));
        editor.module.GetMetaData().OnStoreObject(OriscaX::Editor::GetStateAddress(), Reference<Object>(state.Get()));
        u32 restoring = pick >> 7;
        Strova::Detail::ScopeOf<u32> scope(restoring);
        editor.OnDecode(1);
        break;
    }
    case 1: editor.groupView->Decode(decoder, (pick & 0x80) != 0); break;
    case 2: editor.mapEditor->Decode(decoder); break;
    case 3: editor.paramArea->Decode(decoder); break;
    default: static_cast<OriscaX::ParamPage&>(*editor.paramArea).voiceFxView.Decode(decoder); break;
    }
    OriscaFuzz::Check(decoder.GetCursor() <= record.data + record.size);
    // What was read lays out and writes back as a record that reads again.
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(editor);
    editor.OnEncode();
    editor.OnDecode(1);
    return 0;
}
