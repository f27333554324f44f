// An edit of a preset's metadata reaches the instances that have the preset open, through the
// module walk the product's start-up installs.
#include "lirrow/file_metadata.h"
#include "lirrow/library.h"
#include "lirrow/views/tests/product_start.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/core/convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;

const char kPatches[] = R"(<Properties types="tsprj"/>
<Structure>
  <CString id="Path"/>
  <CString id="Name"/>
  <Enum id="FileType"/>
  <CString id="Category"/>
</Structure>)";

Array<wchar_t> WideOf(const std::string& text) { return ToWString(View(text)); }

// The "metadata" bytes the module's preset data holds, or "none".
std::string StoredMetaData(Zove::Module& module)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Key("metadata")), found);
    if (!found || !found->IsKindOf(File::ByteArray::kObjectType)) return "none";
    return Hex(static_cast<File::ByteArray*>(found)->GetValue().GetView());
}

// Instances made by the product's plug-in hook after its start-up, which is undone after.
class LiveMetaData : public NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        Open();
        start.Install(Home(""));
    }
    void TearDown() override
    {
        start.Release();
        NimbrelFixture::TearDown();
    }

    // The record of a project in the folder, as the local database lists it.
    Nimbrel::ConstRecord Record(TestDB& database, const std::string& folder, const char* name, Data::Dynamic& fields)
    {
        Nimbrel::SetMetaData(fields, Nimbrel::CString, Lirrow::kPath, Array<char>(folder.c_str()), false);
        Nimbrel::SetMetaData(fields, Nimbrel::CString, Lirrow::kName, Array<char>(name), false);
        Nimbrel::SetMetaData(fields, Nimbrel::Enum, Lirrow::kFileType, Array<char>("tsprj"), false);
        Nimbrel::Record record = database.GetTable().AddRecord();
        Nimbrel::MetaDataToRecord(fields, record);
        return Nimbrel::ConstRecord(database.GetTable(), record.GetData(), true);
    }

    LirrowViewsTest::ProductStart start;
};

TEST_F(LiveMetaData, AnEditReachesTheInstanceThatHasThePresetOpenWithoutReloading)
{
    TestDB::schemas[2] = kPatches;
    Reference<TestDB> patches = RetrieveTest(2);
    const std::string folder = Home("patches") + "/";
    std::filesystem::create_directories(folder);
    const Array<wchar_t> pad = WideOf(folder + "Pad.tsprj"), lead = WideOf(folder + "Lead.tsprj");

    // The first instance wrote "Pad" and then moved on to "Lead"; the second has "Pad" open.
    Tessaline::Instance& writer = start.Create();
    ASSERT_TRUE(writer.GetRoot().Save(pad.GetView(), false));
    ASSERT_TRUE(writer.GetRoot().Save(lead.GetView(), false));
    Tessaline::Instance& player = start.Create();
    ASSERT_TRUE(player.GetRoot().Open(pad.GetView()));
    Zove::Module* const loaded = &player.GetRoot();
    // A project saved by the product carries metadata of its own already.
    const std::string before = StoredMetaData(writer.GetRoot());

    Data::Dynamic fields;
    Nimbrel::SetMetaData(fields, Nimbrel::CString, Lirrow::kCategory, Array<char>("Pads"), false);
    const Nimbrel::ConstRecord record = Record(*patches, folder, "Pad", fields);
    const Array<u8> packed = Nimbrel::EncodeMetaData(fields);
    ASSERT_TRUE(Lirrow::UpdateMetaData(*patches, library->GetFileSystem(), record, packed.GetView()));

    EXPECT_EQ(Hex(Lirrow::GetPresetMetaData(library->GetFileSystem(), pad.GetView()).GetView()), Hex(packed.GetView()));
    EXPECT_EQ(&player.GetRoot(), loaded) << "the open patch is not reloaded";
    EXPECT_EQ(StoredMetaData(player.GetRoot()), Hex(packed.GetView()));
    EXPECT_NE(before, Hex(packed.GetView()));
    EXPECT_EQ(StoredMetaData(writer.GetRoot()), before) << "an instance on another file keeps its metadata";

    // A failed write reaches nobody: the folder is gone.
    Data::Dynamic other;
    Nimbrel::SetMetaData(other, Nimbrel::CString, Lirrow::kCategory, Array<char>("Leads"), false);
    std::filesystem::remove_all(folder);
    const Nimbrel::ConstRecord gone = Record(*patches, folder, "Pad", other);
    EXPECT_FALSE(Lirrow::UpdateMetaData(*patches, library->GetFileSystem(), gone, Nimbrel::EncodeMetaData(other).GetView()));
    EXPECT_EQ(StoredMetaData(player.GetRoot()), Hex(packed.GetView()));
}
} // namespace
