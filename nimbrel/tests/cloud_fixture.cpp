#include "nimbrel/tests/cloud_fixture.h"

#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/scrambler.h"
#include "strova/system/files/system_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace NimbrelTest
{
void CloudFixture::SetUp()
{
    WebFixture::SetUp();
    auto wide = [this](const std::string& path)
    {
        const std::string native = home.Native(path);
        return ToWString(ArrayViewOfType<const char>(native.data(), u32(native.size())));
    };
    System::Detail::SetPath(System::kPathSharedSupport, wide("shared/").GetView());
    System::Detail::SetPath(System::kPathDocuments, wide("documents/").GetView());
}

void CloudFixture::TearDown()
{
    session = Reference<Nimbrel::Session>();
    EXPECT_FALSE(Nimbrel::Session::IsAwake()) << "a test kept the session";
    velmo::Detail::SetExchangeLimitForTesting(0);
    WebFixture::TearDown();
}

void CloudFixture::LogIn(u32 user)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(user);
    encoder.Append("secret", 6);
    Data::EncryptDecrypt64(System::GetSystemID(), bytes.GetRegion());
    Quib::Detail::StoreSetting(library->GetSettings(), velmo::Detail::kLogin, bytes.GetView());
}

Nimbrel::Session& CloudFixture::Open()
{
    session = Nimbrel::Session::Aquire();
    Nimbrel::Cloud::RegisterNamespace(*session, kCloud);
    return *session;
}

Reference<Nimbrel::Cloud::Database> CloudFixture::Retrieve(u32 classKey)
{
    Reference<Nimbrel::Database> database = session->Retrieve(kCloudDomain, Key(classKey));
    EXPECT_TRUE(database->Is<Nimbrel::Cloud::Database>());
    return Reference<Nimbrel::Cloud::Database>(static_cast<Nimbrel::Cloud::Database*>(database.Get()));
}

std::vector<Piece> CloudFixture::Chunks(unsigned n) const
{
    const std::string body = RequestBody(n);
    std::vector<Piece> chunks;
    Data::Decoder decoder(reinterpret_cast<const u8*>(body.data()), u32(body.size()));
    decoder.Skip(16);
    decoder.Skip(decoder.Read<u16>());
    const u32 count = decoder.Read<u32>();
    for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
    {
        const u32 key = decoder.Read<u32>();
        const u32 size = decoder.Read<u32>();
        const u8* bytes = decoder.Take(size);
        if (bytes) chunks.emplace_back(key, std::string(reinterpret_cast<const char*>(bytes), size));
    }
    EXPECT_FALSE(decoder.HasFailed()) << "request " << n << " is not a web-API request";
    return chunks;
}

std::vector<Piece> CloudFixture::Requests(unsigned n) const
{
    std::vector<Piece> requests;
    for (const Piece& chunk : Chunks(n))
        if (chunk.first != Nimbrel::Cloud::kBatchHeader.value && chunk.first != Nimbrel::Cloud::kRequestNumber.value)
            requests.push_back(chunk);
    return requests;
}

std::string ReplyOf(const std::vector<Piece>& chunks)
{
    std::string bytes = U32s({velmo::Detail::kWebApi.value, 0, u32(chunks.size())});
    for (const Piece& chunk : chunks)
        bytes += U32s({chunk.first, u32(chunk.second.size())}) + chunk.second;
    return bytes;
}

std::string Number(unsigned i) { return "#N" + std::to_string(i) + "#"; }

std::string U32s(std::initializer_list<u32> values)
{
    std::string out;
    for (u32 value : values)
        out.append(reinterpret_cast<const char*>(&value), 4);
    return out;
}

std::string Text16(const std::string& text)
{
    const u16 size = static_cast<u16>(text.size());
    return std::string(reinterpret_cast<const char*>(&size), 2) + text;
}

std::string AsString(ArrayViewOfType<const u8> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}
} // namespace NimbrelTest

namespace NimbrelTest
{
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace NimbrelTest
