/*
 * Builds groups in a fresh rig, edits them through the OriscaX calls and checks what the component
 * then holds: labels, zone order, packed key ranges and serialised bytes. Copy and paste are
 * tested as a pair: a group is written to a byte vector, which is then pasted whole, shortened or
 * altered into another group. Comparing the bytes of a group before and after shows whether
 * anything in its copied state changed.
 */
#include "orisca/tests/support.h"

#include <gtest/gtest.h>

namespace OriscaTest
{
namespace
{
std::vector<u8> Blob(const Group& g)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    OriscaX::Copy(g, encoder);
    return std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// The decoder is given the vector's size as its limit, so a shortened vector stands for data that
// ends early.
bool PasteBytes(Group& g, const std::vector<u8>& bytes)
{
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    return OriscaX::Paste(g, decoder);
}

// Looks for a stored "Label" before asking GetLabel, so a group without one yields an empty string
// whatever GetLabel would return for it.
std::wstring StoredLabel(const Group& g)
{
    Strova::Object* found = nullptr;
    g.settings->GetSet().OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key("Label")), found);
    return found ? W(SamplerV3::GetLabel(g)) : L"";
}
} // namespace

TEST(OriscaGroupEdit, IncrementGroupLabel)
{
    struct Case
    {
        std::vector<const wchar_t*> groups;
        const wchar_t* label;
        const wchar_t* result;
    };
    // The highest number in use counts, not the one passed in: "Bass 7" beside "Bass 08" gives
    // "Bass 09". A label no group bears comes back unchanged, as "Pad" does beside "Lead".
    const Case cases[] = {{{L"Pad 01", L"Pad 02"}, L"Pad 01", L"Pad 03"},
                          {{L"Kick"}, L"Kick", L"Kick 01"},
                          {{L"Kick 9"}, L"Kick 9", L"Kick 10"},
                          {{L"Bass 7", L"Bass 08"}, L"Bass 7", L"Bass 09"},
                          {{L"Lead"}, L"Pad", L"Pad"},
                          {{L" Hat 3 "}, L" Hat 3 ", L"Hat 3 04"}};
    for (const Case& c : cases)
    {
        Rig rig;
        for (const wchar_t* label : c.groups)
            rig.NewGroup(label);
        EXPECT_EQ(W(OriscaX::IncrementGroupLabel(rig.Component(), T(c.label))), c.result) << c.label;
    }
}

TEST(OriscaGroupEdit, DuplicateNumbersTheLabelsItMakes)
{
    Rig rig;
    Group& snare = rig.NewGroup(L"Snare");
    rig.NewZone(snare, 38, 1);
    Group& first = OriscaX::Duplicate(snare);
    // Copied from "Snare" again, yet numbered 02, because the first copy already holds 01.
    Group& second = OriscaX::Duplicate(snare);
    EXPECT_EQ(W(SamplerV3::GetLabel(first)), L"Snare 01");
    EXPECT_EQ(W(SamplerV3::GetLabel(second)), L"Snare 02");
    EXPECT_EQ(first.zones.GetCount(), 1u);
    EXPECT_EQ(OriscaX::GetKeyVelRange(*first.zones.GetFirst()), OriscaX::GetKeyVelRange(*snare.zones.GetFirst()));
    EXPECT_EQ(rig.Component().groups.GetLast(), &second);
    Group& plain = rig.NewGroup();
    Group& copy = OriscaX::Duplicate(plain);
    EXPECT_EQ(StoredLabel(copy), L"") << "a group without a label of its own gives a copy without one";
    EXPECT_EQ(OriscaX::Detail::GetGroupByLabel(rig.Component(), T(L"Snare 02")), &second);
    // "Snare 0" is the start of both copies' labels, so this fails if the lookup accepts a prefix.
    EXPECT_EQ(OriscaX::Detail::GetGroupByLabel(rig.Component(), T(L"Snare 0")), nullptr);
}

TEST(OriscaGroupEdit, CopyAndPasteRoundTrip)
{
    Rig rig;
    Group& source = rig.NewGroup(L"Bells");
    for (int k : {40, 50, 60})
    {
        Zone& z = OriscaX::AddZone(source, rig.FileSample(k == 50 ? L"b.wav" : L"a.wav"));
        // Root, lowest key and number of keys: for k = 40 the root is 41 and the keys are 40 to
        // 43. The root differs from the lowest key so that a mix-up of the two would show.
        OriscaX::SetKeyRange(z, k + 1, k, 4);
    }
    ASSERT_FALSE(source.zones.GetFirst()->sample->missing);
    OriscaX::SetUnison(source, 3);
    OriscaX::SetVoiceGroups(source, 2, 1);
    Zove::SetReal(*source.parameters, 2, 0.4f);
    const std::vector<u8> blob = Blob(source);

    Group& target = rig.NewGroup(L"Other");
    // With five zones already here, a count of three after the paste shows that the old zones are
    // replaced, not added to.
    for (int k = 0; k < 5; ++k)
        rig.NewZone(target, k, 1);
    ASSERT_TRUE(PasteBytes(target, blob));
    EXPECT_EQ(target.zones.GetCount(), 3u);
    EXPECT_EQ(W(SamplerV3::GetLabel(target)), L"Bells");
    EXPECT_EQ(OriscaX::GetUnison(target), 3u);
    // The first value sits in the low 16 bits and the second above them: 2 and 1 pack to 0x10002.
    EXPECT_EQ(OriscaX::GetVoiceGroups(target), 2u | 1u << 16);
    EXPECT_FLOAT_EQ(target.GetMainPage().values[2].AsFloat(), 0.4f);
    const Zone* z = target.zones.GetFirst();
    for (int k : {40, 50, 60})
    {
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(OriscaX::GetRootKey(*z), u32(k + 1));
        // The low byte is the first key and the next byte the number of keys, so 40 with 4 keys
        // gives 0x0428. The mask drops the velocity half.
        EXPECT_EQ(OriscaX::GetKeyVelRange(*z) & 0xFFFF, u32(k) | 4u << 8);
        z = z->GetNext();
    }
    EXPECT_EQ(Blob(target), blob) << "copy, paste, copy gives the same bytes";
}

TEST(OriscaGroupEdit, PasteReadsClipboardBytesWithinTheirEnd)
{
    Rig rig;
    Group& source = rig.NewGroup(L"Keys");
    rig.NewZone(source, 10, 2);
    rig.NewZone(source, 20, 2);
    const std::vector<u8> blob = Blob(source);
    Group& target = rig.NewGroup(L"Kept");
    rig.NewZone(target, 90, 1);
    const std::vector<u8> before = Blob(target);

    // Cut inside the component chunks: nothing changes.
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(40), blob.size() / 3})
    {
        EXPECT_FALSE(PasteBytes(target, std::vector<u8>(blob.begin(), blob.begin() + std::ptrdiff_t(cut)))) << cut;
        EXPECT_EQ(Blob(target), before) << cut;
    }
    // A zone count beyond the bytes makes only the zones that are there.
    std::vector<u8> inflated = blob;
    std::size_t countAt = 0;
    {
        Strova::Data::Decoder d(blob.data(), u32(blob.size()));
        for (int i = 0; i < 4; ++i)
        {
            const u32 size = d.Read<u32>();
            // Each chunk is a four-byte size, two more bytes and then the payload, so a size of 10
            // moves the cursor 16 bytes in all. After four chunks it stands at the zone count.
            d.Skip(2 + size);
        }
        countAt = std::size_t(d.GetCursor() - blob.data());
    }
    // In little-endian order these four bytes make 0x7FFFFFFF, the largest positive signed 32-bit
    // count.
    inflated[countAt] = 0xFF;
    inflated[countAt + 1] = 0xFF;
    inflated[countAt + 2] = 0xFF;
    inflated[countAt + 3] = 0x7F;
    PasteBytes(target, inflated);
    EXPECT_EQ(target.zones.GetCount(), 2u);
    // A zone record cut short stops there.
    PasteBytes(target, std::vector<u8>(blob.begin(), blob.end() - 3));
    EXPECT_LE(target.zones.GetCount(), 2u);
    // The first zone's record is still whole and must arrive; whether the shortened second one is
    // kept is left open.
    EXPECT_GE(target.zones.GetCount(), 1u);
}

TEST(OriscaGroupEdit, AddZoneAndTheFourValueKeyRange)
{
    Rig rig;
    Group& g = rig.NewGroup();
    rig.samples.emplace_back(new (Heap()) DSP::Sample(T(L"a.wav"), 44100.0f, 1, 10));
    Zove::Transaction transaction(*rig.engine, Strova::MakeView(L"Add"));
    Zone& z = OriscaX::AddZone(transaction, g, *rig.samples.back());
    // Each half holds a start of 0 and a count of 128 (0x80), so a new zone covers all keys and
    // all velocities.
    EXPECT_EQ(OriscaX::GetKeyVelRange(z), 0x80008000u);
    EXPECT_EQ(OriscaX::GetKeyVelFade(z), 0u);
    // Each value lies outside its range and is clamped: root 200 to 127, lowest key -5 to 0, count
    // 300 to 128.
    OriscaX::SetKeyRange(z, 200, -5, 300);
    EXPECT_EQ(OriscaX::GetRootKey(z), 127u);
    EXPECT_EQ(OriscaX::GetKeyVelRange(z) & 0xFFFF, 0u | 128u << 8);
}

TEST(OriscaGroupEdit, ClearEmptiesGroupsAndEngines)
{
    Rig rig;
    Group& a = rig.NewGroup(L"A");
    for (int k = 0; k < 3; ++k)
        rig.NewZone(a, k, 1);
    rig.NewGroup(L"B");
    OriscaX::Clear(a);
    EXPECT_EQ(a.zones.GetCount(), 0u);
    EXPECT_EQ(W(SamplerV3::GetLabel(a)), L"A");
    Zove::Transaction transaction(*rig.engine, Strova::MakeView(L"Clear"));
    OriscaX::Clear(transaction, *rig.engine);
    EXPECT_TRUE(rig.Component().groups.Empty());
    // Clearing an engine that is already empty must work too, and the label lookup below then runs
    // on a component without groups.
    OriscaX::Clear(transaction, *rig.engine);
    EXPECT_EQ(OriscaX::Detail::GetGroupByLabel(rig.Component(), T(L"A")), nullptr);
}
} // namespace OriscaTest
