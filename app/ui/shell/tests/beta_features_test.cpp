// The beta-feature reply over crafted chunks: the stored names, the offered defaults, the new
// enabled set and the one restart of the editors that follows it.
#include "app/ui/shell/beta_features.h"

#include "app/utilities.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "strova/system/osx/audio_plugin_standalone.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace Strova;

// An editor client that counts its editor's closings.
class CountingClient : public System::Detail::PassiveClient
{
public:
    System::Window& OnOpenEditor() override
    {
        return *new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow();
    }
    void OnCloseEditor() override { ++closed; }
    int closed = 0;
};

std::string U32(u32 v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string U16(u16 v) { return std::string{char(v), char(v >> 8)}; }

struct Feature
{
    u32 key;
    std::optional<bool> offered; // in the offered chunk, with its flag
    bool listed;                 // in the zero-key chunk
};

class BetaReply : public QuibTest::LibraryFixture
{
protected:
    using Host = System::Common::Standalone<System::AudioPlugin>;
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
        host = new (*Strova::Detail::kStandardAllocator) Host(GetApp(), System::Instance::GetList());
        host->SetClient(&client);
        host->OpenEditor();
    }
    void TearDown() override
    {
        host->CloseEditor();
        host->SetClient(nullptr);
        System::Instance::GetList().Detach(*host);
        client.SetOnStack();
        library = Reference<Quib::Library>();
        LibraryFixture::TearDown();
    }
    static void Send(Key chunk, const std::string& bytes)
    {
        Data::Decoder in(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()));
        Tessaline::OnResponse(chunk, in);
    }
    // Offered chunk, then zero-key chunk, in the order the service sends them.
    static void Reply(const std::vector<Feature>& features)
    {
        std::string offered, listed;
        for (const Feature& f : features)
        {
            if (f.offered) offered += U32(f.key) + char(*f.offered ? 7 : 0);
            if (f.listed) listed += U32(f.key);
        }
        Send(Key(Tessaline::kOfferedFeaturesKey), offered);
        Send(kZeroKey, listed);
    }
    std::string Setting(u32 key) const
    {
        const auto bytes = Quib::Detail::GetSetting(library->GetSettings(), Key(key));
        return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
    }
    // The stored enabled set, decoded by hand.
    std::map<u32, bool> Stored() const
    {
        const std::string s = Setting(Tessaline::kFeaturesKey);
        std::map<u32, bool> out;
        if (s.size() < 4) return out;
        u32 n = 0;
        std::memcpy(&n, s.data(), 4);
        EXPECT_EQ(s.size(), 4 + 5 * std::size_t(n)) << "u32 count, then (key, u8) entries";
        for (u32 i = 0; i < n && 4 + 5 * (i + 1) <= s.size(); ++i)
        {
            u32 k = 0;
            std::memcpy(&k, s.data() + 4 + 5 * i, 4);
            out[k] = s[8 + 5 * i] != 0;
        }
        return out;
    }
    int Restarts()
    {
        const int before = client.closed;
        Tick();
        return client.closed - before;
    }

    Reference<Quib::Library> library;
    CountingClient client;
    Host* host = nullptr;
};

TEST_F(BetaReply, NamesAreStoredAsAKeyToTextTable)
{
    const u32 a = Key("Alpha").value, b = Key("Beta").value;
    // b, a with an empty text, then a partial entry (length 9, 3 bytes) that is not read.
    Send(Key("Info"), U32(b) + U16(4) + "Beta" + U32(a) + U16(0) + U32(7) + U16(9) + "abc");
    const std::string stored = Setting(Tessaline::kFeatureNamesKey);
    const std::string first = a < b ? U32(a) + U16(0) : U32(b) + U16(4) + "Beta";
    const std::string second = a < b ? U32(b) + U16(4) + "Beta" : U32(a) + U16(0);
    EXPECT_EQ(stored, U32(2) + first + second);
    // A later reply replaces the table; names alone restart nothing.
    Send(Key("Info"), U32(a) + U16(1) + "A");
    EXPECT_EQ(Setting(Tessaline::kFeatureNamesKey), U32(1) + U32(a) + U16(1) + "A");
    EXPECT_EQ(Restarts(), 0);
    EXPECT_TRUE(Setting(Tessaline::kFeaturesKey).empty());
}

TEST_F(BetaReply, TheNewSetTakesThePreviousStateThenTheOfferedOneThenOn)
{
    const u32 kept = Key("KeptOff").value, fresh = Key("FreshOff").value, plain = Key("Plain").value;
    const u32 gone = Key("Gone").value, on = Key("OfferedOn").value;
    // The user's set before: kept off, gone on.
    Reply({{kept, std::nullopt, true}, {gone, std::nullopt, true}});
    ASSERT_EQ(Restarts(), 1);
    const std::string before = U32(2) + (kept < gone ? U32(kept) + char(0) + U32(gone) + char(1)
                                                     : U32(gone) + char(1) + U32(kept) + char(0));
    Quib::Detail::StoreSetting(library->GetSettings(), Key(Tessaline::kFeaturesKey),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(before.data()),
                                                         static_cast<u32>(before.size())));
    Tessaline::DropFeatures();
    ASSERT_FALSE(Tessaline::CheckFeature(Key(kept)));
    ASSERT_TRUE(Tessaline::CheckFeature(Key(gone)));

    Reply({{kept, true, true}, {fresh, false, true}, {plain, std::nullopt, true}, {on, true, true},
           {gone, true, false}, {Key("OnlyOffered").value, true, false}});
    EXPECT_EQ(Stored(), (std::map<u32, bool>{{kept, false}, {fresh, false}, {plain, true}, {on, true}}));
    EXPECT_FALSE(Tessaline::CheckFeature(Key(kept))) << "switched off by the user, offered on";
    EXPECT_FALSE(Tessaline::CheckFeature(Key(fresh)));
    EXPECT_TRUE(Tessaline::CheckFeature(Key(plain)));
    EXPECT_FALSE(Tessaline::CheckFeature(Key(gone))) << "not listed: dropped";
    EXPECT_EQ(Restarts(), 1);
    EXPECT_EQ(Restarts(), 0) << "once";
}

TEST_F(BetaReply, EmptyAndPartialChunks)
{
    Reply({{Key("X").value, std::nullopt, true}});
    Tick();
    ASSERT_TRUE(Tessaline::CheckFeature(Key("X")));
    // An empty zero-key chunk stores an empty set and still restarts.
    Send(kZeroKey, "");
    EXPECT_EQ(Setting(Tessaline::kFeaturesKey), U32(0));
    EXPECT_FALSE(Tessaline::CheckFeature(Key("X")));
    EXPECT_EQ(Restarts(), 1);

    // Partial trailing entries are ignored in both chunks.
    const u32 y = Key("Y").value;
    Send(Key(Tessaline::kOfferedFeaturesKey), U32(y) + char(0) + U32(Key("Z").value));
    Send(kZeroKey, U32(y) + "ab");
    EXPECT_EQ(Stored(), (std::map<u32, bool>{{y, false}}));
    // An offered chunk empties the table before it fills it.
    Send(Key(Tessaline::kOfferedFeaturesKey), U32(Key("W").value) + char(1));
    Send(kZeroKey, U32(Key("W").value) + U32(Key("V").value));
    EXPECT_EQ(Stored(), (std::map<u32, bool>{{Key("W").value, true}, {Key("V").value, true}}));

    // Other chunk keys change nothing.
    const std::string now = Setting(Tessaline::kFeaturesKey);
    Send(Key("Other"), U32(1) + U32(2));
    EXPECT_EQ(Setting(Tessaline::kFeaturesKey), now);
    Tick(2);
}
} // namespace
