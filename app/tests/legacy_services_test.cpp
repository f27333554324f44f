#include "app/tests/pack_builder.h"
#include "strova/file/property_set.h"
#include "strova/file/tests/support.h"
#include "testing/temp_folder.h"
#include "zove/legacy.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace Strova;

TEST(LegacyServices, TheNetworkOpensTheMakersContainers)
{
    Testing::TempFolder dir;
    const Zove::Detail::LegacyServices& services = Zove::Detail::GetLegacyServices();
    const std::string data = "preset bytes";
    {
        Reference<Zove::Detail::LegacyMonolith, false> box = services.openMonolith(dir.Wide("p.oz").GetView(), true);
        ASSERT_TRUE(box->Status());
        EXPECT_TRUE(box->WritePartition(L"[V]/p.oz",
                                        ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(data.data()),
                                                                  static_cast<u32>(data.size())),
                                        true));
        EXPECT_TRUE(box->Commit());
    }
    {
        // A write the disk refuses is reported by the status and the commit, and the file
        // keeps what it held.
        const std::string before = dir.Read("p.oz");
        Reference<Zove::Detail::LegacyMonolith, false> box = services.openMonolith(dir.Wide("p.oz").GetView(), true);
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        ASSERT_TRUE(FileTesting::Cap(0));
        EXPECT_FALSE(box->WritePartition(L"more", ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(data.data()),
                                                                            static_cast<u32>(data.size())),
                                         true));
        FileTesting::Uncap();
        signal(SIGXFSZ, previous);
        EXPECT_FALSE(box->Status());
        EXPECT_FALSE(box->Commit());
        box = Reference<Zove::Detail::LegacyMonolith, false>();
        EXPECT_EQ(dir.Read("p.oz"), before);
    }
    Reference<Zove::Detail::LegacyMonolith, false> box = services.openMonolith(dir.Wide("p.oz").GetView(), false);
    ASSERT_TRUE(box->Status());
    EXPECT_EQ(box->GetNumPartition(), 1u);
    EXPECT_EQ(box->Search(L"[V]/p.oz"), 0);
    EXPECT_EQ(box->Search(L"other"), -1);
    EXPECT_EQ(box->GetPartitionID(5).GetSize(), 0u);
    EXPECT_EQ(box->OpenPartition(L"[V]/p.oz").remaining, data.size());
    // A plain file is no container: it stays as it is until a commit replaces it.
    dir.Write("plain.oz", "plain");
    EXPECT_TRUE(services.openMonolith(dir.Wide("plain.oz").GetView(), true)->Status());
    EXPECT_EQ(dir.Read("plain.oz"), "plain");
    EXPECT_FALSE(services.openMonolith(dir.Wide("plain.oz").GetView(), false)->Status());

    // The older registry is the maker library's.
    File::PropertySet set;
    const std::string registry = AppTest::MetaInfo({{Key("Name").value, "x"}});
    Data::Decoder decoder(reinterpret_cast<const u8*>(registry.data()), static_cast<u32>(registry.size()));
    services.importRegistry(set, decoder, true);
    EXPECT_FALSE(decoder.HasFailed());
}
