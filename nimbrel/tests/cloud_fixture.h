#pragma once
#include "nimbrel/cloud.h"
#include "nimbrel/metadata.h"
#include "quib/tests/web_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace NimbrelTest
{
using namespace Strova;
using Piece = std::pair<u32, std::string>;

inline constexpr char kCloud[] = "cloud";
inline constexpr Key kCloudDomain("cloud");

// The record service's stand-in: the web fixture's server answering "[nimbrel]/api.php" with
// what each test scripts, the session with the namespace "cloud", and the user 5 logged in.
class CloudFixture : public QuibTest::WebFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    Nimbrel::Session& Open();
    Reference<Nimbrel::Cloud::Database> Retrieve(u32 classKey);
    void LogIn(u32 user);

    // The chunks of request n, after the web-API header and the token.
    std::vector<Piece> Chunks(unsigned n) const;
    // The request chunks of a batch without its header and number chunks.
    std::vector<Piece> Requests(unsigned n) const;
    // Ticks until the server has seen request n.
    bool AwaitRequest(unsigned n) { return Await([&] { return RequestCount() >= n; }); }

    Reference<Nimbrel::Session> session;
};

std::string U32s(std::initializer_list<u32> values);
std::string Text16(const std::string& text);
std::string AsString(ArrayViewOfType<const u8> bytes);
std::string ReadAll(const std::string& path);
// A web-API reply (result 0) of these chunks.
std::string ReplyOf(const std::vector<Piece>& chunks);
// In a reply, the server's stand-in for the batch's i-th request number (1 to 9).
std::string Number(unsigned i);
} // namespace NimbrelTest
