// The optional-feature request of the "Info" page against the web service's stand-in (a
// Python server on 127.0.0.1 that saves each request and answers what the test put there):
// the chunks it carries, and the answer handed to the reply handler.
#include "app/ui/shell/beta_features.h"
#include "app/ui/shell/info_dialog.h"

#include "platform/http/http.h"
#include "platform/startup/startup.h"
#include "quib/kit/tests/instance_fixture.h"
#include "quib/settings.h"
#include "quib/tests/web_fixture.h"
#include "quib/web_client.h"
#include "strova/glx/object.h"
#include "strova/system/osx/osx_app.h"
#include "testing/patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Strova;

// One feature request goes through the curl backend to a local server, and the test checks both
// directions of the exchange. ReadChunks takes the saved request body apart, and the reply is
// followed until its names appear in the library's settings. The HTTP settings and backend are
// process-wide, so the fixture sets them before the request and puts them back afterwards. Nothing
// arrives by itself: each wait has to step the application's clock through Await.
struct SentChunk
{
    u32 key;
    std::string bytes;
};

// The request body: four header words, the token (u16 length), the chunk count, the chunks.
bool ReadChunks(const std::string& body, std::vector<SentChunk>& out)
{
    // Skips the four header words of 4 bytes each.
    std::size_t at = 16;
    // Reads little-endian from the highest byte down. The cast to unsigned char stops bytes from
    // 0x80 up being sign-extended. It checks no bounds, so each caller tests the size first.
    auto u32At = [&](std::size_t p) {
        u32 v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(body[p + i]);
        return v;
    };
    if (body.size() < at + 2) return false;
    const std::size_t token = static_cast<unsigned char>(body[at]) | static_cast<unsigned char>(body[at + 1]) << 8;
    at += 2 + token;
    // Also catches a token length that runs past the body, as the position has already moved over
    // the token.
    if (body.size() < at + 4) return false;
    const u32 count = u32At(at);
    at += 4;
    for (u32 i = 0; i < count; ++i)
    {
        if (body.size() < at + 8) return false;
        const u32 key = u32At(at), size = u32At(at + 4);
        at += 8;
        if (body.size() < at + size) return false;
        out.push_back({key, body.substr(at, size)});
        at += size;
    }
    // Bytes left over are an error too. With an empty token and three 4-byte chunks the body must
    // be exactly 16 + 2 + 4 + 3 * 12 = 58 bytes.
    return at == body.size();
}

using Server = QuibTest::WebServer;

class InfoRequest : public KitTest::InstanceTest
{
protected:
    InfoRequest() : InstanceTest("shellrequest") {}
    // The server is a member and not a base class, so gtest would not run its suite-wide set-up
    // and tear-down without these two.
    static void SetUpTestSuite() { Server::SetUpTestSuite(); }
    static void TearDownTestSuite() { Server::TearDownTestSuite(); }
    void SetUp() override
    {
        InstanceTest::SetUp();
        Platform::Http::Settings settings;
        settings.extraCaFile = server.CaFile();
        settings.lowSpeedSeconds = 3;
        Platform::Http::SetSettings(settings);
        Platform::Http::SetBackend(&Platform::Http::GetCurlBackend());
        server.Stall(false);
        // Needs the instance made by the base set-up, since the server's address goes into that
        // instance's library settings.
        server.UseServer(instance->GetLibrary().GetSettings());
        if (!System::OSX::App::Acquire().IsClockRunning()) System::OSX::App::SetRefreshRate(25);
    }
    void TearDown() override
    {
        Platform::Http::SetBackend(nullptr);
        Platform::Http::SetSettings(Platform::Http::Settings());
        InstanceTest::TearDown();
    }
    // The web client answers on the application's clock.
    template <class P> bool Await(P predicate)
    {
        return Testing::StepUntil(
            []
            {
                Platform::Startup::GetFakes()->loop.Advance(25.0);
                RAZ::Core::desktop->clockSignal.Notify(0.0f);
                // Real time has to pass as well, because the server is a separate process and the
                // stepped clocks do not move it.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            predicate);
    }
    Server server;
};

TEST_F(InfoRequest, CarriesTheProductIdThriceAndHandsTheAnswerToTheReplyHandler)
{
    // The answer: one display name.
    const std::string name = Server::U32(0xABCDu) + std::string("\x04\0Beta", 6);
    server.Answer(200, Server::Reply(0, Server::Chunk(Key("Info").value, name), 1));

    Reference<RAZ::Object, false> button(KitTest::Make<RAZ::Object>().Get());
    Tessaline::Detail::CheckForBetaFeatures(*button);
    ASSERT_TRUE(Await([&] { return server.RequestCount() >= 1; }));

    std::vector<SentChunk> chunks;
    ASSERT_TRUE(ReadChunks(server.LastBody(), chunks));
    const std::string id = Server::U32(instance->GetLibrary().GetProductID());
    ASSERT_EQ(chunks.size(), 3u);
    // The keys are literal numbers, so the check pins the bytes sent and does not depend on what
    // Key computes.
    EXPECT_EQ(chunks[0].key, 0x7C86F8B1u) << "Info";
    EXPECT_EQ(chunks[1].key, 0x90F54A1Du);
    EXPECT_EQ(chunks[2].key, 0u);
    for (const SentChunk& c : chunks) EXPECT_EQ(c.bytes, id) << "the product id, little-endian";

    // The request's arrival says nothing about the reply, so this second wait lasts until the
    // reply handler has stored the names.
    ASSERT_TRUE(Await([&] { return !Quib::Detail::GetSetting(instance->GetLibrary().GetSettings(), Key(Tessaline::kFeatureNamesKey)).Empty(); }));
    const auto names = Tessaline::Detail::ReadFeatureNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, 0xABCDu);
    EXPECT_EQ(std::wstring(names[0].second.GetData(), names[0].second.GetSize()), L"Beta");
    button = nullptr;
}
} // namespace
