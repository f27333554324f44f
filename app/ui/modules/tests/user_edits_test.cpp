// The database's user edits over a registry whose records the test sets: what is stored, the
// thumbnails beside it, and the contribution to the plug-in record database.
#include "app/services.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/user_properties.h"
#include "app/ui/modules/user_properties_store.h"
#include "app/utilities.h"
#include "engine/effects/gate.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Tessaline;
using Strova::u32;
using Strova::u8;
namespace Field = Engine::PluginRecord;
namespace UP = UserProperties;
namespace Store = UserPropertiesStore;
using Properties = ModuleDatabase::Properties;

// The view borrows the characters of text, so it holds only while that string lives. A temporary
// made from a literal lasts until the end of the full expression, which covers the SetField calls
// below.
Strova::ArrayViewOfType<const u8> Bytes(const std::string& text)
{
    return {reinterpret_cast<const u8*>(text.data()), u32(text.size())};
}

// The length comes from the field itself, so no terminator is needed and embedded zero bytes
// survive. An absent field and an empty one both read as "".
std::string TextOf(const Properties& set, Strova::Key key)
{
    const auto bytes = Field::GetField(set, key);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

// The extension as the database sees it: records what it is handed and says whether the
// record database took it.
class RecordingPlugins final : public Plugins
{
public:
    // The call is recorded before the answer is given, so a refused update counts in ids, names
    // and thumbnailWidths just as an accepted one does.
    bool UpdateRecord(PluginID id, const Strova::Data::Dynamic& properties, const Thumbnail& thumbnail) override
    {
        ids.push_back(id);
        names.push_back(TextOf(properties, Field::kName));
        thumbnailWidths.push_back(thumbnail.Get<0>().width);
        return accept;
    }
    Row FindRecord(PluginID) const override { return Row(); }

    bool accept = true;
    std::vector<PluginID> ids;
    std::vector<std::string> names;
    std::vector<int> thumbnailWidths;
};

// Makes a square picture of four bytes a pixel whose bytes count up and wrap at 256: side 16 gives
// 1024 bytes, side 160 gives 102400.
ModuleDatabase::Thumbnail Picture(int side)
{
    ModuleDatabase::Thumbnail picture;
    picture.Get<0>() = Strova::System::BitmapInfo{side, side, 2, 1};
    picture.Get<1>().SetSize(u32(side * side * 4));
    for (u32 i = 0; i < picture.Get<1>().GetSize(); ++i)
        picture.Get<1>()[i] = u8(i);
    return picture;
}

// Sets one plug-in record beside one built-in module, which has no record in the registry, so each
// test can compare how the two kinds of identity are treated.
class UserEdits : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The catalogue alone: no library session beside it.
        previousLirrow = Tessaline::Lirrow::InstallServices({});
        library = OpenLibrary();
        registry = &Engine::PluginRegistry::Aquire(false);
        auto& records = static_cast<Engine::PluginRegistryImplBase&>(*registry).m_records;
        // Emptied first, so the record pushed next is the only one the database can merge edits
        // with.
        records.Clear();
        Strova::Data::Dynamic& scan = records.Push(Strova::Data::Dynamic());
        // The path is passed with its length, 11 characters, rather than by its terminator; a
        // changed path needs a changed count.
        Field::SetPath(scan, {L"/p/Synth.so", 11});
        Field::SetU32(scan, Field::kFormat, Engine::kFormatVST2.value);
        const u8 id[] = {1, 2, 3, 4};
        Field::SetField(scan, Field::kPluginID, {id, 4});
        Field::SetField(scan, Field::kVendor, Bytes("Acme"));
        Field::SetField(scan, Field::kName, Bytes("Synth"));
        // The identity is worked out from the record, so this comes after its fields are filled
        // in.
        plugin = ToInternalID(scan);
        database = &ModuleDatabaseHolder::Acquire();
        // Thumbnails are redirected below the fixture's home, and the folder is created before a
        // test can write there.
        db().imagesFolder = Strova::ToWString(Strova::ArrayViewOfType<const char>(home.Native("images/").c_str()));
        Strova::File::CreatePath(db().imagesFolder.GetView());
    }
    // Lets go in the reverse order of SetUp: database, registry, library, then the previous
    // services, and the base fixture last.
    void TearDown() override
    {
        database = Strova::Reference<ModuleDatabase>();
        registry = Strova::Reference<Engine::PluginRegistry>();
        library = Strova::Reference<Quib::Library>();
        Tessaline::Lirrow::InstallServices(previousLirrow);
        LibraryFixture::TearDown();
    }
    Tessaline::Lirrow::Services previousLirrow;
    ModuleDatabaseImpl& db() { return static_cast<ModuleDatabaseImpl&>(*database); }
    // Reads the library's settings afresh at each call, so a test sees what was really stored and
    // not what the database holds in memory.
    Store::Entries Stored() const
    {
        return Store::Unpack(Quib::Detail::GetSetting(library->GetSettings(), Store::kStoreKey));
    }
    bool ThumbnailExists(PluginID id) { return Strova::System::Exists(db().GetThumbnailPath(id).GetView()); }

    Strova::Reference<Quib::Library> library;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
    PluginID plugin = 0;
    // Derived from the class identifier alone, so it needs no registry record and is ready before
    // SetUp runs.
    const PluginID gate = BuiltinPluginID(Engine::Gate::kClass.classID);
};

TEST_F(UserEdits, APluginKeepsWhatDiffersAndABuiltinWhatItIsGiven)
{
    Properties edit(db().GetProperties(plugin));
    EXPECT_EQ(TextOf(edit, Field::kName), "Synth") << "the merged view";
    // The merged view is written back untouched. Nothing differs from the registry, yet an entry
    // is still made, with no values in it.
    db().SetProperties(plugin, edit);
    ASSERT_EQ(Stored().GetSize(), 1u);
    EXPECT_TRUE(Stored().GetValue(0).GetEntries().Empty()) << "an entry, empty";

    Field::SetField(edit, Field::kName, Bytes("Lead"));
    // Name and path both differ from the record now, but just the name may reach the user's set.
    Field::SetPath(edit, {L"/q/Other.so", 11});
    db().SetProperties(plugin, edit);
    const Properties& user = db().GetUserProperties(plugin);
    EXPECT_EQ(TextOf(user, Field::kName), "Lead");
    EXPECT_TRUE(Field::GetField(user, Field::kPath).Empty()) << "the path is never kept";
    EXPECT_EQ(TextOf(Stored().GetValue(0), Field::kName), "Lead");

    // There is no record to compare a built-in's values with, so both fields are kept whole, even
    // a name that matches the module's own.
    Properties builtin;
    Field::SetField(builtin, Strova::Key("Favourite"), Bytes("\x01"));
    Field::SetField(builtin, Field::kName, Bytes("Gate"));
    db().SetProperties(gate, builtin);
    EXPECT_EQ(TextOf(db().GetUserProperties(gate), Field::kName), "Gate") << "kept as given";

    const Store::Entries before = Stored();
    // 12345 belongs neither to the record nor to a built-in, so the call must leave the store at
    // its earlier size and make no entry in memory.
    db().SetProperties(12345, builtin);
    EXPECT_EQ(Stored().GetSize(), before.GetSize()) << "an unknown identity stores nothing";
    EXPECT_TRUE(db().GetUserProperties(12345).GetEntries().Empty());
}

TEST_F(UserEdits, ThumbnailsOfABuiltinKeepItsOtherValues)
{
    Properties favourite;
    Field::SetField(favourite, Strova::Key("Favourite"), Bytes("\x01"));
    db().SetProperties(gate, favourite);

    // A picture refused for its size must leave neither a file nor an image value behind;
    // otherwise the set would point to a thumbnail that is not there.
    db().SetThumbnail(gate, Picture(16), UP::kCustom);
    EXPECT_FALSE(ThumbnailExists(gate)) << "too small: nothing written";
    EXPECT_TRUE(Field::GetField(db().GetUserProperties(gate), UP::kImage).Empty());

    db().SetThumbnail(gate, Picture(160), UP::kCustom);
    EXPECT_TRUE(ThumbnailExists(gate));
    const Properties& user = db().GetUserProperties(gate);
    EXPECT_EQ(Field::GetU32(user, UP::kImage), UP::kCustom.value);
    EXPECT_EQ(TextOf(user, Strova::Key("Favourite")), "\x01") << "the favourite survives the thumbnail";

    db().ClearThumbnail(gate);
    EXPECT_FALSE(ThumbnailExists(gate));
    EXPECT_TRUE(Field::GetField(db().GetUserProperties(gate), UP::kImage).Empty());
    EXPECT_EQ(TextOf(db().GetUserProperties(gate), Strova::Key("Favourite")), "\x01");

    // Clearing removes the file even without an entry.
    db().SetThumbnail(plugin, Picture(160), UP::kCapture);
    // Drops the entry directly and leaves the file, so the clearing below has to find the
    // thumbnail by identity alone.
    RemoveKey(db().userProperties, plugin);
    db().ClearUserProperties(plugin);
    EXPECT_FALSE(ThumbnailExists(plugin));
}

TEST_F(UserEdits, UpdateDatabaseClearsTheEditsOnlyWhenTheItemWasTaken)
{
    // This reference keeps the extension alive for the whole test, while the database is given its
    // address further down.
    Strova::Reference<RecordingPlugins> held(new (*Strova::Detail::kStandardAllocator) RecordingPlugins());
    RecordingPlugins& extension = *held;
    db().UpdateDatabase(plugin);
    EXPECT_TRUE(extension.ids.empty()) << "no extension: nothing";
    db().pluginsExtension = &extension;

    Properties edit(db().GetProperties(plugin));
    Field::SetField(edit, Field::kName, Bytes("Lead"));
    Field::SetField(edit, Strova::Key("Favourite"), Bytes("\x01"));
    db().SetProperties(plugin, edit);
    // The thumbnail starts from the merged view, which the rebuild brings up to date.
    ModuleDatabaseImpl::DoRebuild(&db());
    db().SetThumbnail(plugin, Picture(160), UP::kCustom);
    // The second rebuild takes in the image value as well; the assertion then makes sure that
    // setting the thumbnail has not lost the edited name.
    ModuleDatabaseImpl::DoRebuild(&db());
    ASSERT_EQ(TextOf(db().GetProperties(plugin), Field::kName), "Lead");

    // A refusal must cost the user nothing: the edited name "Lead" and a picture were handed over,
    // but the file and the edit both stay.
    extension.accept = false;
    db().UpdateDatabase(plugin);
    ASSERT_EQ(extension.names, std::vector<std::string>{"Lead"});
    EXPECT_GT(extension.thumbnailWidths[0], 0);
    EXPECT_TRUE(ThumbnailExists(plugin)) << "refused: the thumbnail stays";
    EXPECT_EQ(TextOf(db().GetUserProperties(plugin), Field::kName), "Lead") << "refused: the edit stays";

    // Once taken, the name and the image value are cleared and the file is deleted. The favourite
    // stays, since it remains the user's own.
    extension.accept = true;
    db().UpdateDatabase(plugin);
    EXPECT_FALSE(ThumbnailExists(plugin));
    const Properties& user = db().GetUserProperties(plugin);
    EXPECT_TRUE(Field::GetField(user, Field::kName).Empty());
    EXPECT_TRUE(Field::GetField(user, UP::kImage).Empty());
    EXPECT_EQ(TextOf(user, Strova::Key("Favourite")), "\x01");

    db().UpdateDatabase(gate);
    // The two identities are the refused call and the accepted one for the plug-in; the call for
    // the gate adds none.
    EXPECT_EQ(extension.ids.size(), 2u) << "a built-in has no merged properties";
    // Reset before held releases the extension, so the database does not go on referring to it.
    db().pluginsExtension = nullptr;
}

TEST_F(UserEdits, InformationOfAPluginOrNone)
{
    // The result is a document even for a built-in, just an empty one, so it can be read without a
    // test for null.
    const Strova::Reference<Strova::Data::Dynamic> none = db().GetInfo(gate);
    EXPECT_TRUE(none->GetEntries().Empty());
    const Strova::Reference<Strova::Data::Dynamic> info = db().GetInfo(plugin);
    EXPECT_FALSE(info->GetEntries().Empty());
}
} // namespace
