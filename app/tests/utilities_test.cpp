/*
 * Checks the feature switches stored in the library's settings, the messages sent to running
 * instances, and the labels given to a module's parameter sets. Features are read from the setting
 * into a cache, so a changed setting shows only after the cache is dropped. Messages wait in the
 * queue of each instance's network and are taken out one at a time, with empty text meaning that
 * none is left. The tests create an instance through the fixture before they touch settings or
 * queues.
 */
#include "app/utilities.h"

#include "app_support.h"
#include "engine/global_notification.h"
#include "platform/panels/panels.h"
#include "quib/settings.h"
#include "strova/system/files/dialogs.h"
#include "strova/vm/string.h"
#include "zove/module.h"
#include "zove/network.h"
#include "zove/param.h"

#include <gtest/gtest.h>

using namespace AppTest;

namespace
{
using ProductUtilities = Fixture;

// A bare module that starts without parameter sets, so the sets found on it later are exactly
// those a test has added.
class Probe final : public Zove::Module
{
public:
    explicit Probe(Zove::Core::Network& network) : Zove::Module(network, Strova::Key("Probe")) {}
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
};

// Writes the setting as a four-byte count and then five bytes for each entry, a key of four and a
// flag of one; three entries make 4 + 15 = 19 bytes. The cache is left alone, so a caller that
// needs the new values at once must drop it.
void StoreFeatures(std::initializer_list<std::pair<u32, u8>> entries)
{
    std::string bytes;
    // Puts the low byte first whatever the machine's own order: 0x1234 becomes 34 12 00 00.
    auto put = [&](u32 v) { bytes += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    put(static_cast<u32>(entries.size()));
    for (auto [key, flag] : entries)
    {
        put(key);
        bytes += char(flag);
    }
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Strova::Key(Tessaline::kFeaturesKey),
                               Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(bytes.data()),
                                                                 static_cast<u32>(bytes.size())));
}
} // namespace

TEST_F(ProductUtilities, FeaturesAreReadOnceFromTheSetting)
{
    Create(AddHost());
    // Nothing is stored yet, so this lookup finds no entries to cache.
    EXPECT_FALSE(Tessaline::CheckFeature(Strova::Key("Beta")));
    // An empty cache reads the setting again; flag 0 and absence both read as off.
    StoreFeatures({{Strova::Key("Zeta").value, 1}, {Strova::Key("Beta").value, 3}, {Strova::Key("Off").value, 0}});
    // The flag stored for "Beta" is 3: any value other than zero turns a feature on, not just 1.
    EXPECT_TRUE(Tessaline::CheckFeature(Strova::Key("Beta")));
    EXPECT_TRUE(Tessaline::CheckFeature(Strova::Key("Zeta")));
    EXPECT_FALSE(Tessaline::CheckFeature(Strova::Key("Off")));
    EXPECT_FALSE(Tessaline::CheckFeature(Strova::Key("Absent")));
    const auto& entries = Tessaline::GetFeatures().entries;
    // The entry with flag 0 is kept in the cache too; it is the lookup that reads it as off.
    ASSERT_EQ(entries.size(), 3u);
    // The entries come out in ascending order of key, whatever order they were stored in.
    EXPECT_TRUE(entries[0].first < entries[1].first && entries[1].first < entries[2].first);

    // Not seen until the cache is dropped.
    StoreFeatures({{Strova::Key("Zeta").value, 0}});
    // The setting now says 0, but the answer still comes from the cached 1.
    EXPECT_TRUE(Tessaline::CheckFeature(Strova::Key("Zeta")));
    Tessaline::DropFeatures();
    EXPECT_FALSE(Tessaline::CheckFeature(Strova::Key("Zeta")));

    // A count past the bytes reads the entries that are there.
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Strova::Key(Tessaline::kFeaturesKey),
                               Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("\xff\xff\xff\xff\x01\0\0\0\x01"), 9));
    Tessaline::DropFeatures();
    // The nine bytes hold a count of 0xFFFFFFFF, the key 1 and the flag 1. The one complete entry
    // is used, and the missing rest is not an error.
    EXPECT_TRUE(Tessaline::CheckFeature(Strova::Key(1u)));
}

TEST_F(ProductUtilities, NotificationsReachEveryInstance)
{
    // No instance: nothing happens.
    Tessaline::PostGlobalNotification(L"nobody");
    Tessaline::Instance& first = Create(AddHost());
    Tessaline::Instance& second = Create(AddHost());
    Tessaline::PostGlobalNotification(L"Installed Pack");
    // A single post must leave a message of its own in each queue: taking it from the first
    // instance does not use up the second one's.
    for (Tessaline::Instance* instance : {&first, &second})
    {
        const WText text = instance->GetNetwork().GetNextMessage();
        EXPECT_EQ(Narrow(text), "Installed Pack");
    }
}

// A file dialog that never came up (no zenity) tells every instance why nothing happened.
TEST_F(ProductUtilities, AFileDialogThatCannotComeUpIsANotice)
{
    Tessaline::Instance& instance = Create(AddHost());
    Platform::Panels::Fake panels;
    Platform::Panels::Answer missing;
    missing.unavailable = "zenity was not found on the PATH";
    // The answers are used up in order, one for each dialog: the first reports that no dialog
    // could appear, and the second, left at its defaults, stands for a user who cancels.
    panels.answers = {missing, {}};
    Platform::Panels::SetBackend(&panels);
    // Both calls return empty text, so the result alone cannot tell a failure from a cancel; only
    // the message can. Despite its name, `shown` is true when no path came back.
    const bool shown = Strova::System::GetOpenPath(L"Select SoundPack", {}, L"/", L"").Empty();
    // A plain cancel says nothing.
    const bool cancelled = Strova::System::GetFolder(L"Add VST Folder", L"/", false).Empty();
    // The backend is a pointer to a local object, so it has to be reset before that object goes
    // out of scope.
    Platform::Panels::SetBackend(nullptr);
    EXPECT_TRUE(shown && cancelled);
    EXPECT_EQ(Narrow(instance.GetNetwork().GetNextMessage()),
              "No file dialog could be shown: zenity was not found on the PATH");
    // An empty queue after the one notice shows that the cancelled dialog added none.
    EXPECT_TRUE(instance.GetNetwork().GetNextMessage().Empty());
}

TEST_F(ProductUtilities, ParameterSetsAreNamedOrNumbered)
{
    Tessaline::Instance& instance = Create(AddHost());
    Strova::Reference<Zove::Module> module(new (Heap()) Probe(instance.GetNetwork()));
    EXPECT_TRUE(Tessaline::GetParameterSets(*module).empty());
    std::vector<Zove::Param::Component*> sets;
    // Constructing a set with the module's access is enough to attach it, and no further call adds
    // it. The pointers are kept only to recognise the sets in the listing.
    for (const char* key : {"A", "B", "C", "D"})
        sets.push_back(new (Heap()) Zove::Param::Component(module->GetOwnAccess(), Strova::Key(std::string_view(key))));
    // Maps a set's key to its name. Only "B" gets an entry, so the other three have to fall back
    // to numbers.
    Strova::Reference<Strova::Data::Dynamic> names(new (Heap()) Strova::Data::Dynamic());
    names->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::VM::String>(), Strova::Key("B")),
                         Strova::Reference<Strova::Object>(new (Heap()) Strova::VM::String(L"Name")));
    module->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(),
                                          Strova::Key("ParameterSetNames")),
                          Strova::Reference<Strova::Object>(names.Get()));
    const auto listed = Tessaline::GetParameterSets(*module);
    ASSERT_EQ(listed.size(), 4u);
    std::vector<std::string> shown;
    // Numbers count the unnamed sets only, so a named one leaves no gap: A, B, C, D give 01, Name,
    // 02, 03. In reverse order D and C take 01 and 02, and A takes 03 after the name.
    for (const auto& entry : listed) shown.push_back(Narrow(entry.second));
    // In the module's component order, whichever way round it keeps them.
    if (listed[0].first == sets[0])
        EXPECT_EQ(shown, (std::vector<std::string>{"01", "Name", "02", "03"}));
    else
        EXPECT_EQ(shown, (std::vector<std::string>{"01", "02", "Name", "03"}));
}
