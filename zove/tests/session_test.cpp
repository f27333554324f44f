/*
 * Checks how a device's state is stored as a session blob and restored, for the current version 2
 * and for versions 1 and 0. A blob holds a header, the path in 16-bit units, the monolith flag,
 * the edit count, the device chunk and last the metadata. Stored.Store and Stored.Restore wrap the
 * two session functions, and most tests restore into a second device of the same patch. The last
 * tests cover undo and the edit count when a state arrives by paste or inside an open step.
 */
#include "module_support.h"
#include "zove/session.h"

#include <gtest/gtest.h>

using namespace ZoveTest;
using Strova::u8;

namespace
{
// The members initialize in the order declared: the device comes from the patch and the value from
// the device, so they must not be reordered.
struct Stored
{
    Patch patch;
    Device& device = patch.AddDevice();
    Value& value = device.Add("v");

    Strova::Array<u8> Store(const std::wstring& path, bool monolith, Strova::u32 edits)
    {
        Strova::Array<u8> blob;
        Strova::Data::Encoder encoder(blob);
        Zove::Detail::StoreSession(device, device.GetMetaData(),
                                   Strova::ArrayViewOfType<const wchar_t>(path.data(), static_cast<Strova::u32>(path.size())),
                                   monolith, edits, encoder);
        return blob;
    }
    // The path goes in as well as out: the caller's text is passed to RestoreSession and read back
    // whatever the result, so a test can see that a failed restore left it alone. lastError is
    // overwritten on each call.
    bool Restore(Device& into, const std::vector<u8>& blob, std::wstring& path, bool& monolith, Strova::u32& edits)
    {
        Strova::Data::Decoder decoder(blob.data(), static_cast<Strova::u32>(blob.size()));
        Strova::Array<wchar_t> text(Strova::ArrayViewOfType<const wchar_t>(path.data(), static_cast<Strova::u32>(path.size())));
        Strova::Array<wchar_t> error;
        const bool ok = Zove::Detail::RestoreSession(*patch.files, into, decoder, text, monolith, edits,
                                                     into.GetMetaData(), error);
        path.assign(text.GetData(), text.GetSize());
        lastError.assign(error.GetData(), error.GetSize());
        return ok;
    }
    std::wstring lastError;
};

std::vector<u8> Bytes(const Strova::Array<u8>& array) { return std::vector<u8>(array.begin(), array.end()); }
} // namespace

TEST(Session, TheBytesAreTheHeaderPathFlagCountAndBody)
{
    Stored stored;
    stored.value.value = 0x0A0B0C0D;
    // U+1F3B5 splits into D83C and DFB5, stored low byte first as 3C D8 B5 DF. With the "a" before
    // it, the path count is 3.
    const std::vector<u8> blob = Bytes(stored.Store(L"a\U0001F3B5", true, 5));
    Strova::Array<u8> metadata;
    Strova::Data::Encoder encoder(metadata);
    stored.device.GetMetaData().Encode(encoder);
    // The character above U+FFFF goes out as a surrogate pair: three units.
    std::vector<u8> expected{2, 0, 1, 1, 3, 0, 'a', 0, 0x3C, 0xD8, 0xB5, 0xDF, 1, 5, 0, 0, 0,
                             10, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0x0D, 0x0C, 0x0B, 0x0A};
    // The metadata closes the blob with no size in front of it, in the same form its own Encode
    // writes.
    expected.insert(expected.end(), metadata.begin(), metadata.end());
    EXPECT_EQ(blob, expected);
    // An empty path is just a zero count: bytes 4 and 5 are 0, and byte 6 is already the monolith
    // flag.
    const std::vector<u8> empty = Bytes(stored.Store(L"", false, 0));
    EXPECT_EQ(empty[4], 0);
    EXPECT_EQ(empty[5], 0);
    EXPECT_EQ(empty[6], 0);
}

TEST(Session, ABlobRestoresEverythingItCarries)
{
    Stored stored;
    stored.value.value = 31;
    const std::vector<u8> blob = Bytes(stored.Store(L"dir/file.dev", true, 12));
    Device& copy = stored.patch.AddDevice();
    // The device chunk carries sizes, versions and values but no component names, so the copy
    // needs the same component in place before the restore.
    Value& value = copy.Add("v");
    std::wstring path;
    bool monolith = false;
    Strova::u32 edits = 0;
    ASSERT_TRUE(stored.Restore(copy, blob, path, monolith, edits));
    EXPECT_EQ(value.value, 31u);
    EXPECT_TRUE(value.lastSession);
    EXPECT_EQ(path, L"dir/file.dev");
    EXPECT_TRUE(monolith);
    EXPECT_EQ(edits, 12u);
}

TEST(Session, APathBeyondTheBasicPlaneComesBackWhole)
{
    // Stored as a surrogate pair; read back unit by unit it would name no file on disk.
    Stored stored;
    // Mixes a character that needs two units with one that needs a single unit, so the text must
    // match beyond the pair itself.
    const std::wstring name = L"Songs/a\U0001F3B5b \u00E9.tsprj";
    const std::vector<u8> blob = Bytes(stored.Store(name, true, 3));
    Device& copy = stored.patch.AddDevice();
    copy.Add("v");
    std::wstring path;
    bool monolith = false;
    Strova::u32 edits = 0;
    ASSERT_TRUE(stored.Restore(copy, blob, path, monolith, edits));
    EXPECT_EQ(path, name);
}

TEST(Session, UnknownVersionsAndShortBlobsFail)
{
    Stored stored;
    std::vector<u8> blob = Bytes(stored.Store(L"p", false, 1));
    Device& copy = stored.patch.AddDevice();
    copy.Add("v");
    std::wstring path = L"untouched";
    bool monolith = true;
    Strova::u32 edits = 77;
    std::vector<u8> newer = blob;
    // Byte 0 is the low byte of the version. Store writes 2, so 3 stands for a later format.
    newer[0] = 3;
    EXPECT_FALSE(stored.Restore(copy, newer, path, monolith, edits));
    EXPECT_EQ(path, L"untouched");
    EXPECT_EQ(edits, 77u);
    EXPECT_EQ(stored.lastError, L"Unknown fileformat");
    // Every cut through the header, the path, the counts or the chunk fails inside the blob,
    // and says why: the module's report would otherwise read "Could not restore state []".
    const size_t chunkEnd = 4 + 2 + 2 + 1 + 4 + 8 + 10;
    // The path "p" takes one unit, so the chunk ends at byte 31 and the cuts run from 0 to 30
    // bytes. The last 10 of those 31 are the value's own size, version and four data bytes. Cuts
    // inside the metadata are not tried.
    for (size_t n = 0; n < chunkEnd; ++n)
    {
        std::vector<u8> cut(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(stored.Restore(copy, cut, path, monolith, edits)) << n;
        EXPECT_EQ(stored.lastError, L"Damaged or incomplete state") << n;
    }
}

TEST(Session, OlderBlobsAreRead)
{
    Stored stored;
    Device& copy = stored.patch.AddDevice();
    Value& value = copy.Add("v");
    const std::vector<u8> registry{1, 0, 0x63, 0, 0, 0, 9, 9, 9, 9, 1, 0, 0, 0, 'x'};
    // Version 1 has the same layout as version 2 up to the end of the chunk: path "q", flag 0,
    // edit count 3 and value 9. The metadata differs and comes as a registry list, here with one
    // entry.
    std::vector<u8> v1{1, 0, 1, 1, 1, 0, 'q', 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 3, 0, 9, 0, 0, 0};
    v1.insert(v1.end(), registry.begin(), registry.end());
    std::wstring path;
    bool monolith = true;
    Strova::u32 edits = 0;
    ASSERT_TRUE(stored.Restore(copy, v1, path, monolith, edits));
    EXPECT_EQ(value.value, 9u);
    EXPECT_EQ(path, L"q");
    EXPECT_FALSE(monolith);
    EXPECT_EQ(edits, 3u);
    EXPECT_EQ(copy.GetMetaData().GetSize(), 1u);

    // Version 0: a 32-bit path count and the legacy chunk (version, count, sub-chunks).
    std::vector<u8> v0{0, 0, 0, 0, 1, 0, 0, 0, 'z', 0, 1, 4, 0, 0, 0, 7, 0, 0, 0, 1, 0, 4, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0};
    v0.insert(v0.end(), registry.begin(), registry.end());
    // Restores into the same device and variables as before, so "z" and the true flag show that
    // the earlier results were replaced.
    ASSERT_TRUE(stored.Restore(copy, v0, path, monolith, edits));
    EXPECT_EQ(path, L"z");
    EXPECT_TRUE(monolith);
    EXPECT_EQ(copy.chunkVersion, 7u);
}

TEST(Session, PasteIsOneUndoableReset)
{
    Stored stored;
    stored.value.value = 40;
    const Strova::Array<u8> blob = stored.Store(L"", false, 0);
    // Set records an edit, while the plain assignment above does not. Taking the item count after
    // it leaves the paste as the only step measured.
    stored.value.Set(41);
    const int before = stored.patch.network->GetNumItem();
    stored.device.Paste(blob.GetView());
    EXPECT_EQ(stored.value.value, 40u);
    EXPECT_EQ(stored.patch.network->GetNumItem(), before + 1);
    // The description of the latest step is found on the entry before the newest one.
    EXPECT_EQ(stored.patch.network->GetHistoryDescription(*stored.patch.network->GetNewest()->GetPrev()),
              Strova::Array<wchar_t>(L"Reset"));
    stored.patch.network->Undo();
    EXPECT_EQ(stored.value.value, 41u);
}

namespace
{
// A component that sets its decoded value as an edit, as some engines' components do.
class SetOnDecode : public Value
{
public:
    using Value::Value;
    // Calling Set here records an edit in the middle of decoding, which is the case the next test
    // needs.
    void OnDecode(Strova::u16, Strova::Data::Decoder& body, bool) override { Set(body.Read<Strova::u32>()); }
};
} // namespace

// Inside an open step (a paste), what the components record while a state comes in counts
// nowhere: the module has the stored count, as a copy of its source.
TEST(Session, ADecodeInsideAStepKeepsTheStoredEditCount)
{
    Patch patch;
    Device& source = patch.AddDevice();
    source.Add("v").value = 9;
    source.EditCount() = 3;
    Strova::Array<u8> blob;
    Strova::Data::Encoder encoder(blob);
    source.Encode(encoder);

    Device& copy = patch.AddDevice();
    // Built directly because the device's Add makes a plain Value. It uses the same key as the
    // source's component.
    auto& value = *new (*Strova::Detail::kStandardAllocator) SetOnDecode(copy.GetOwnAccess(), Strova::Key("v"));
    {
        // The step closes at the end of this block, so the checks below see the count after the
        // edits made while decoding have been committed.
        Zove::Transaction step(*patch.network, Strova::ArrayViewOfType<const wchar_t>(L"Paste"));
        Strova::Data::Decoder decoder(blob.GetView());
        ASSERT_TRUE(copy.Decode(decoder));
    }
    EXPECT_EQ(value.value, 9u);
    // The stored 3 stands, with nothing added for the Set made during decoding.
    EXPECT_EQ(copy.GetEditCount(), 3u);
}
