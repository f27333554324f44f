// Cloud paths opened through the locator: any text after ":cld" is handled or left alone
// without reading outside its fields, over a library database of two items.
#include "lirrow/library.h"
#include "lirrow/locator.h"
#include "nimbrel/cloud_api.h"
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/metadata.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

namespace
{
// The schema the rig unpacks and hands to its library. Each of the two records sets Name and
// FileType; Pins and VSTs are declared but left unset.
constexpr const char* kItems = R"(<Properties/>
<Structure>
  <CString id="Name"/>
  <Enum id="FileType"/>
  <UInt32 id="Pins"/>
  <UInt32 id="VSTs"/>
</Structure>)";

// A session with a filled library that the inputs share. The initialiser of world does the set-up,
// and the static member keeps the library referenced between inputs.
struct Rig
{
    FuzzSession* world = []
    {
        FuzzSession* made = new FuzzSession(kItems);
        Nimbrel::Cloud::RegisterNamespace(*made->session, Tessaline::Lirrow::kNamespace);
        Strova::Reference<Nimbrel::Database> library = made->session->Retrieve(Tessaline::Lirrow::kDomain, Key(1u));
        Strova::Data::Dynamic schema;
        Strova::File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(kItems),
                                                               std::char_traits<char>::length(kItems)),
                                     schema, Strova::File::ErrorHandler());
        library->Initalise(schema, 1);
        Quib::Database::Table& table = library->GetTable();
        for (u32 id : {0x12345678u, 7u})
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), Array<char>("Pad"), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key("FileType"), Array<char>("oz"), false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
            // The schema declares no column for the id, so it is copied straight into the record's
            // first four bytes, giving the items 0x12345678 and 7.
            std::memcpy(record.GetData(), &id, 4);
        }
        table.MarkChanged();
        // Without this reference the purge after an input could let go of the library, and later
        // inputs would run without its two items.
        held = library;
        return made;
    }();
    static inline Strova::Reference<Nimbrel::Database> held;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    Array<wchar_t> path(ArrayViewOfType<const wchar_t>(L":cld"));
    // Each input byte becomes one character from 0 to 255, so zero bytes and separators reach the
    // locator as they are; an empty input leaves the bare prefix.
    for (size_t i = 0; i < size; ++i)
        path.Push(static_cast<wchar_t>(data[i]));
    Tessaline::Lirrow::Locator locator;
    File::InStream stream;
    u64 time = 0;
    if (locator.OnOpen(path, stream, time)) stream.ReadAll();
    // The program's UI tick lets go of the databases nobody holds; each input opens its own.
    stream = File::InStream();
    Nimbrel::Session::OnPurge(rig.world->session.Get());
    return 0;
}
