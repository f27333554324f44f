// A file dropped on the plug-in browser's pane with nothing selected: read as a plug-in's
// description (XML: format, identifier, file name, identity, vendor, name) that becomes an item
// when its identity matches. Whatever the file holds, the drop is taken as no picture and the
// pane lays out; the database keeps nothing, so each input starts the same.
#include "app/ui/drag_manager.h"
#include "app/ui/modules/plugins_extension.h"
#include "nimbrel/fuzz/table_db.h"
#include "nimbrel/views/database_view.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/file/xml.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "testing/fuzz_home.h"
#include "testing/fuzz_set_up.h"
#include "testing/recording_renderer.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace
{
using namespace Strova;

constexpr char kSchema[] = R"(<Properties/><Structure>
  <UInt64 id="InternalID"/>
  <Binary id="PluginID"/>
  <WString id="Filename"/>
  <CString id="Name"/>
  <Enum id="Vendor"/>
  <Enum id="Type"/>
</Structure>)";

struct Rig
{
    // First: the members' null objects come from the toolkit.
    KitTest::World& world = KitTest::World::Get();

    Rig()
    {
        // Nothing reads what the renderer draws: keeping it would grow with every input.
        Testing::RecordingRenderer::Keeping() = false;
        // The user's folders in a scratch folder of the run, removed at exit with the dropped file.
        home = Testing::FuzzHome("plugin-description-fuzz");
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
        session = Nimbrel::Session::Aquire();
        session->RegisterNamespace("fuzz", &Nimbrel::EnumNull, &Nimbrel::Create<NimbrelFuzz::TableDB>);
        database = session->Retrieve(Key("fuzz"), Key(21u));
        Data::Dynamic schema;
        File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(kSchema), u32(sizeof kSchema - 1)),
                             schema, File::ErrorHandler());
        database->Initalise(schema, 1);
        extension = Tessaline::Plugins::Create(*database, ArrayViewOfType<const u8>());
        view = Nimbrel::DatabaseView::Create(*database);
        // What the browser does for each extension of its database when it builds its layout.
        extension->OnCreateView(*view, Key());
        pane = static_cast<RAZ::Object*>(view->GetClientArea(3).GetFirstChild());
    }

    std::string home;
    Reference<Quib::Library, false> library;
    Reference<Nimbrel::Session> session;
    Reference<Nimbrel::Database> database;
    Reference<Nimbrel::Extension> extension;
    Reference<Nimbrel::DatabaseView> view;
    RAZ::Object* pane = nullptr;
};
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
    if (!rig.pane) std::abort();
    const std::string path = rig.home + "dropped.xml";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<Tessaline::DragFilesPayload> payload(new (*Strova::Detail::kStandardAllocator) Tessaline::DragFilesPayload());
    payload->GetValue().Push(ToWString(MakeView(path.c_str())));
    RAZ::Detail::DragPayload& slot = RAZ::Detail::AquireDragPayload(*source);
    Get<0>(slot.GetValue()) = Key(RunTimeTypeIndex<Tessaline::DragFilesPayload>::value);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(payload.Get());
    RAZ::Event message(RAZ::Keys::kDragDrop);
    message.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                          Reference<Strova::Object>(source.Get()));
    // Nothing is selected: never taken as the item's picture.
    if (rig.pane->Send(message, *rig.pane)) std::abort();
    RAZ::Detail::UpdateNow(*rig.pane);
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(*rig.pane);
    return 0;
}
