// The slicer editor's kept state (the display's view, Track and the tab) as a saved project
// hands it back: whatever the bytes, a new editor reads them without a fault and lays out and
// settles on them (the Trim tab takes the slices' layers off), and what it writes back reads
// again to the same Track and tab.
#include "app/zirv/editor.h"
#include "app/zirv/tests/slicer_rig.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/file/stream.h"
#include "strova/glx/scenes.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace
{
using namespace Strova;

struct Setup : ZirvEditorTest::SlicerRig
{
    Setup()
    {
        KitTest::World::Get();
        // Nothing reads what the renderer draws: keeping it would grow with every input.
        Testing::RecordingRenderer::Keeping() = false;
        // The product library on a home of its own (gone at exit): the editor takes its hints from it.
        static const Testing::TempFolder home("zirv-editor-fuzz");
        System::Detail::SetPath(System::kPathUserSupport, home.W("support/").GetView());
        System::Detail::SetPath(System::kPathDesktop, home.W("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
        StartSlicer(*pool);
        Load(4000, {0, 1000, 2000, 3000});
    }

    Reference<Quib::Library, false> library;
    Reference<File::FileSystem> files = File::FileSystem::Create(false);
    Reference<File::ResourcePool> pool = File::ResourcePool::Create(ArrayViewOfType<const char>("zirv"), *files);
};
Setup* g_setup = nullptr;

const Address kState(File::ByteArray::GetTypeIndex(), Key("Zirv/Editor"));

// A new editor on the kept state, laid out and settled as a shown one is.
void OpenAndSettle(std::optional<Zirv::Editor>& editor)
{
    editor.emplace(*g_setup->engine, ZirvEditorTest::UnusedInstance());
    editor->OnDecode(0);
    editor->SetRect(RAZ::Rect(0, 0, 800, 600));
    RAZ::Detail::UpdateNow(*editor);
    editor->Update();
    RAZ::Detail::UpdateNow(*editor);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_setup = new Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zirv::Engine& engine = *g_setup->engine;
    const u32 n = u32(size > 0xFFFFu ? 0xFFFFu : size);
    Reference<Object> bytes(new (*Strova::Detail::kStandardAllocator) File::ByteArray(ArrayViewOfType<const u8>(data, n)));
    engine.GetMetaData().OnStoreObject(kState, std::move(bytes));

    std::optional<Zirv::Editor> editor;
    OpenAndSettle(editor);
    const bool track = editor->track;
    const u8 tab = editor->tab;
    if (tab > 2) std::abort();
    editor->OnEncode();
    OpenAndSettle(editor);
    if (editor->track != track || editor->tab != tab) std::abort();
    editor.reset();
    return 0;
}
