#pragma once
// The web service's stand-in (the maker library's TLS test server) for the library views'
// tests: the HTTP backend trusting the run's authority, the library's server setting on it,
// the content server's files and switches, and the request lines it saw.
#include "lirrow/views/tests/test_view.h"
#include "platform/http/http.h"
#include "quib/tests/web_fixture.h"
#include "testing/patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace LirrowViewsTest
{
// The server's switches and what it saw, for a fixture of another base.
struct StandIn : QuibTest::WebFixture
{
    void TestBody() override {}
    using WebFixture::Answer;
    using WebFixture::AnswerRequest;
    using WebFixture::CaFile;
    using WebFixture::Host;
    using WebFixture::Reply;
    using WebFixture::RequestBody;
    using WebFixture::RequestCount;
    using WebFixture::ServerFolder;
    using WebFixture::SetUpTestSuite;
    using WebFixture::Stall;
    using WebFixture::TearDownTestSuite;
    using WebFixture::UseServer;
};

class StandInFixture : public ToolkitFixture
{
protected:
    // Made once, before the first fixture: a fixture of its own would select the fakes again
    // under the test's.
    static void SetUpTestSuite()
    {
        s_server = new StandIn();
        StandIn::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        StandIn::TearDownTestSuite();
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ToolkitFixture::SetUp();
        Platform::Http::Settings settings;
        settings.extraCaFile = server.CaFile();
        Platform::Http::SetSettings(settings);
        Platform::Http::SetBackend(&Platform::Http::GetCurlBackend());
        server.Answer(200, StandIn::Reply(0));
        server.Stall(false);
        for (const char* name : {"lines.txt", "busiest.txt", "norange", "slow", "cut"})
            std::filesystem::remove(server.ServerFolder() + "/" + name);
        std::filesystem::remove_all(server.ServerFolder() + "/files");
        server.UseServer(library->GetSettings());
    }
    void TearDown() override
    {
        ToolkitFixture::TearDown();
        Platform::Http::SetBackend(nullptr);
        Platform::Http::SetSettings(Platform::Http::Settings());
        server.Stall(false);
    }

    // A file the content server serves, of bytes that differ along it.
    std::string Serve(const std::string& path, Strova::u32 size) const
    {
        std::string bytes(size, '\0');
        for (Strova::u32 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7919u) >> 3);
        const std::string file = server.ServerFolder() + "/files/" + path;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return bytes;
    }
    std::string Url(const std::string& path) const { return server.Host() + "/" + path; }
    void Switch(const char* name, const std::string& value) const
    {
        std::ofstream(server.ServerFolder() + "/" + name) << value;
    }
    void Unswitch(const char* name) const { std::filesystem::remove(server.ServerFolder() + "/" + name); }
    std::vector<std::string> Lines() const
    {
        std::ifstream in(server.ServerFolder() + "/lines.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Ticks (the workers report on the main thread) until the predicate holds.
    template <class P> bool Await(P predicate)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
        while (!predicate())
        {
            if (std::chrono::steady_clock::now() > end) return false;
            Tick();
            WaitBriefly();
        }
        return true;
    }

    static inline StandIn* s_server = nullptr;
    StandIn& server = *s_server;
};
} // namespace LirrowViewsTest
