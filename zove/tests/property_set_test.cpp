/*
 * Checks a property set attached to a device: its registration, its encoded form, the older bodies
 * it still reads, and its undo steps. Tests that need a set build a fresh Patch and attach one
 * through AddSet. DecodeBody puts the size and version in front of hand-written bytes, so old
 * layouts can be fed to Decode directly.
 */
#include "module_support.h"
#include "zove/property_set.h"

#include <gtest/gtest.h>

using namespace ZoveTest;

namespace
{
Zove::PropertySet& AddSet(Device& device)
{
    return *new (*Strova::Detail::kStandardAllocator) Zove::PropertySet(device.GetOwnAccess(), "PropertySet");
}

// The size field counts the body alone, not the version: a two-byte body becomes four size bytes,
// two version bytes and the body, eight in all.
void DecodeBody(Zove::PropertySet& set, Strova::u16 version, std::vector<Strova::u8> body)
{
    Strova::Array<Strova::u8> chunk;
    Strova::Data::Encoder encoder(chunk);
    encoder.Append(static_cast<Strova::u32>(body.size()));
    encoder.Append(version);
    encoder.Append(body.data(), static_cast<Strova::u32>(body.size()));
    Strova::Data::Decoder decoder(chunk.GetView());
    set.Decode(decoder, false);
}
} // namespace

TEST(PropertySet, IsRegisteredUnderItsOwnName)
{
    EXPECT_EQ(Zove::PropertySet::kObjectType.key, Strova::Key("PropertySet"));
    EXPECT_EQ(Zove::PropertySet::kObjectType.parent, &Zove::Component::kObjectType);
}

TEST(PropertySet, TheCurrentBodyRoundTrips)
{
    Patch patch;
    Device& device = patch.AddDevice();
    Zove::PropertySet& set = AddSet(device);
    set.SetIntegral(Strova::Key("gain"), 17u);
    set.SetIntegral(Strova::Key("mode"), -3);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    set.Encode(encoder);

    // The copy starts without these keys, so the values read below can only have come from the
    // bytes.
    Device& other = patch.AddDevice();
    Zove::PropertySet& copy = AddSet(other);
    Strova::Data::Decoder decoder(bytes.GetView());
    copy.Decode(decoder, false);
    EXPECT_FALSE(decoder.HasFailed());
    EXPECT_EQ(copy.GetIntegral(Strova::Key("gain"), 0), 17u);
    EXPECT_EQ(copy.GetIntegral(Strova::Key("mode"), 0), static_cast<Strova::u32>(-3));
}

TEST(PropertySet, OlderBodiesAreRead)
{
    Patch patch;
    Device& device = patch.AddDevice();
    Zove::PropertySet& set = AddSet(device);
    set.SetIntegral(Strova::Key("old"), 1u);
    // A body with a zero count still replaces the contents, so the entry set just above is gone.
    DecodeBody(set, 0, {0, 0});
    EXPECT_EQ(set.GetSet().GetSize(), 0u);
    // A u32 count of 1, then key 5 and value 7. The registry body below is also version 0, so only
    // the bytes themselves tell the two layouts apart.
    DecodeBody(set, 0, {0x01, 0, 0, 0, 0x05, 0, 0, 0, 0x07, 0, 0, 0});
    EXPECT_EQ(set.GetSet().GetSize(), 1u);
    EXPECT_EQ(set.GetIntegral(Strova::Key(5u), 0), 7u);
    // A registry entry: u16 count, then key, length and bytes.
    DecodeBody(set, 0, {0x01, 0, 0x09, 0, 0, 0, 4, 0, 0, 0, 0x2A, 0, 0, 0});
    EXPECT_EQ(set.GetIntegral(Strova::Key(9u), 0), 42u);
    // Counts reaching past the body read nothing beyond it.
    DecodeBody(set, 0, {0xFF, 0xFF, 0, 0, 1, 2, 3, 4});
    EXPECT_EQ(set.GetSet().GetSize(), 0u);
}

TEST(PropertySet, ChangesAreUndoneByTheWholeChunk)
{
    Patch patch;
    Device& device = patch.AddDevice();
    Zove::PropertySet& set = AddSet(device);
    set.SetIntegral(Strova::Key("gain"), 1u);
    set.SetIntegral(Strova::Key("gain"), 2u);
    EXPECT_EQ(patch.network->GetNumItem(), 2);
    // Storing the value already held must not add a history item.
    set.SetIntegral(Strova::Key("gain"), 2u);
    EXPECT_EQ(patch.network->GetNumItem(), 2);
    EXPECT_EQ(patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev()),
              Strova::Array<wchar_t>(L"Set Property"));
    patch.network->Undo();
    EXPECT_EQ(set.GetIntegral(Strova::Key("gain"), 0), 1u);
    // The step before the first edit has no "gain", so the getter gives back the 0 passed to it.
    patch.network->Undo();
    EXPECT_EQ(set.GetIntegral(Strova::Key("gain"), 0), 0u);
}
