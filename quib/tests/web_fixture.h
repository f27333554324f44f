#pragma once
#include "quib/tests/library_fixture.h"
#include "platform/http/http.h"
#include "testing/patience.h"

#include <chrono>
#include <memory>
#include <string>

namespace QuibTest
{
// The web service's stand-in: helpers/web_api_server.py over TLS with a certificate from a
// CA made for the run, and the library's server setting pointing at it. The server saves
// each request and answers what the test put in its folder.
class WebFixture : public LibraryFixture
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The next replies: HTTP status and body; a stalled server reads and never answers.
    void Answer(unsigned status, const std::string& body);
    // The reply to request n alone (numbered as RequestBody counts).
    void AnswerRequest(unsigned n, unsigned status, const std::string& body);
    void Stall(bool on);
    unsigned RequestCount() const;
    // The body of request n (1 for the first of the run).
    std::string RequestBody(unsigned n) const;
    std::string LastBody() const { return RequestBody(RequestCount()); }
    // Points the settings at the server (and the account path at "api").
    void UseServer(Strova::Data::Dynamic& settings) const;
    std::string Host() const;
    // The server's folder: its switches, files/ (what HEAD and GET serve) and lines.txt.
    std::string ServerFolder() const;
    // The authority the server's certificate comes from.
    std::string CaFile() const;
    // Ticks (giving the worker time) until the predicate holds; false once the patience is spent.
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

    Strova::Reference<Quib::Library> library;

    static std::string Reply(Strova::u32 result, const std::string& chunks = "", Strova::u32 count = 0);
    static std::string Chunk(Strova::u32 key, const std::string& bytes);
    static std::string U32(Strova::u32 value);

private:
    struct Shared;
    static Shared* s_shared;
};

// The stand-in's switches alone, for fixtures that cannot run the web fixture's own set-up
// (the toolkit's test world keeps an application object of its own).
struct WebServer : WebFixture
{
    void TestBody() override {}
    using WebFixture::Answer;
    using WebFixture::CaFile;
    using WebFixture::Chunk;
    using WebFixture::LastBody;
    using WebFixture::Reply;
    using WebFixture::RequestCount;
    using WebFixture::SetUpTestSuite;
    using WebFixture::Stall;
    using WebFixture::TearDownTestSuite;
    using WebFixture::U32;
    using WebFixture::UseServer;
};
} // namespace QuibTest
