// The codec's forms of app's own stored types: a view's state chunk and the file browser's
// directory state, as the stored sessions hold them.
#include "app/file_browser.h"
#include "app/streamable.h"
#include "strova/data/arguments.h"
#include "strova/data/codec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Strova;
using Bytes = std::vector<u8>;
using DirState = Tessaline::BrowserDirState;

namespace
{
Bytes Of(const Array<u8>& array) { return Bytes(array.begin(), array.end()); }

class Panel : public Tessaline::Streamable
{
public:
    bool OnDecode(u16 version, Data::Decoder& decoder) override
    {
        seen = version;
        Data::Decode(decoder, state);
        return !decoder.HasFailed();
    }
    u16 OnEncode(Data::Encoder& encoder) const override
    {
        if (fail) throw std::runtime_error("panel");
        encoder.Append(state.GetData(), state.GetSize()); // the body alone, no count
        return 2;
    }
    Array<u8> state{7, 8, 9};
    u16 seen = 0;
    bool fail = false;
};

Array<u8> EncodedStates(const Array<DirState>& states)
{
    Array<u8> out;
    Data::Encoder encoder(out);
    Data::Encode(encoder, states);
    return out;
}
} // namespace

TEST(StoredForms, StateChunkOfAView)
{
    Panel panel;
    EXPECT_EQ(Of(Data::EncodeArguments(panel)), (Bytes{3, 0, 0, 0, 2, 0, 7, 8, 9}));
    panel.fail = true;
    EXPECT_THROW(Data::EncodeArguments(panel), std::runtime_error);
}

// The name as counted wide text, then the scroll as a float; every proper prefix of a stored
// list fails the read instead of reading past it.
TEST(StoredForms, DirectoryStatesAreNameThenScrollAndReadBackWhole)
{
    EXPECT_EQ(Of(EncodedStates({DirState{Array<wchar_t>(L"d"), 0.5f}})), (Bytes{1, 0, 0, 0, 1, 0, 'd', 0, 0, 0, 0, 0x3F}));
    const Array<DirState> states{DirState{Array<wchar_t>(L"Volumes"), 12.5f}, DirState{}};
    const Array<u8> bytes = EncodedStates(states);
    Array<DirState> back;
    Data::Decoder decoder(bytes);
    Data::Decode(decoder, back);
    EXPECT_FALSE(decoder.HasFailed());
    EXPECT_TRUE(decoder.IsAtEnd());
    ASSERT_EQ(back.GetSize(), 2u);
    EXPECT_EQ(back[0].name, MakeView(L"Volumes"));
    EXPECT_EQ(back[0].scroll, 12.5f);
    EXPECT_TRUE(back[1].name.Empty());
    EXPECT_EQ(back[1].scroll, 0.0f);
    for (u32 n = 0; n < bytes.GetSize(); ++n)
    {
        Array<DirState> partial;
        Data::Decoder shorter(bytes.GetData(), n);
        Data::Decode(shorter, partial);
        EXPECT_TRUE(shorter.HasFailed()) << n << " of " << bytes.GetSize() << " bytes";
    }
}
