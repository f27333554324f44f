#pragma once
#include "nimbrel/local.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "quib/tests/library_fixture.h"

#include <map>
#include <string>
#include <vector>

namespace NimbrelTest
{
using namespace Strova;

// A schema document from its XML text.
Reference<Data::Dynamic> ParseSchema(const std::string& xml);
std::string Narrow(ArrayViewOfType<const wchar_t> text);
std::string Hex(ArrayViewOfType<const u8> bytes);
Array<u8> Bytes(const std::string& text);
ArrayViewOfType<const char> View(const std::string& text);

// A back end of the namespace "test" whose schema (by class key) the test sets, whose items
// live only in its table, and which records what is asked of it.
class TestDB final : public Nimbrel::Database
{
public:
    TestDB(Nimbrel::Session& session, Key domain, Key classKey);

    bool CheckAccess(Nimbrel::AccessLevel level) const override { return static_cast<u32>(level) <= access; }
    bool IsItemOwner(u32 id) const override { return id == owned; }
    void RegisterClient() override {}
    void UnregisterClient() override {}
    // A back end that cannot keep a schema says so on its messages.
    void OnSetSchema(const Data::Dynamic&) override
    {
        if (!schemaRefusal.empty()) messages.Notify(ArrayViewOfType<const wchar_t>(schemaRefusal.data(), u32(schemaRefusal.size())));
    }
    void OnClear() override {}
    void OnAddItem(const Chunks& chunks) override;
    void OnUpdateItem(u32 id, const Chunks&) override { updated.push_back(id); }
    void OnRemoveItem(u32) override {}
    void OnSynchronise(u32 schemaHash, u32 syncRevision) override;
    void OnClearCache() override {}
    // Answered at once, or with `deferChunks` by AnswerChunks, which (as the cloud API does)
    // calls only requests that somebody besides this list still holds.
    Reference<Nimbrel::Request> OnGetChunks(ArrayViewOfType<const u32>, ArrayViewOfType<const Key>,
                                            const Callback& done, const Callback& fail) const override
    {
        if (!deferChunks)
        {
            done();
            return Reference<Nimbrel::Request>();
        }
        Reference<Nimbrel::Request> request(new (*Strova::Detail::kStandardAllocator) Nimbrel::Request());
        waitingChunks.push_back({request, done, fail});
        return request;
    }
    void AnswerChunks(bool ok)
    {
        const std::vector<WaitingChunks> waiting = std::move(waitingChunks);
        waitingChunks.clear();
        for (const WaitingChunks& entry : waiting)
            if (entry.request->GetRetainCount() >= 2) (ok ? entry.done : entry.fail)();
    }

    static inline std::map<u32, std::string> schemas;
    // Every database's synchronisations, by class key.
    static inline std::map<u32, int> synchronised;

    struct WaitingChunks
    {
        Reference<Nimbrel::Request> request;
        Callback done, fail;
    };
    bool deferChunks = false;
    mutable std::vector<WaitingChunks> waitingChunks;

    u32 access = Nimbrel::kAdmin;
    u32 owned = 0;
    std::vector<u32> updated;
    u32 added = 0;
    std::wstring schemaRefusal;
};

inline constexpr char kTestDomainName[] = "test";
inline constexpr Key kTestDomain("test");

// The library on a temporary home, its folders and the UI clock on the fake loop.
class NimbrelFixture : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The session with the namespace "test".
    Nimbrel::Session& Open();
    Reference<TestDB> RetrieveTest(u32 classKey);
    std::string Home(const std::string& path) const { return home.Native(path); }

    Reference<Quib::Library> library;
    Reference<Nimbrel::Session> session;
    std::vector<std::wstring> messages;
};

// Collects a database's messages.
struct Messages
{
    explicit Messages(Nimbrel::Database& database);
    std::vector<std::wstring> texts;
    SignalListener<ArrayViewOfType<const wchar_t>> listener;
};
} // namespace NimbrelTest
