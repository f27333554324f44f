#pragma once
// A record-service back end for fuzz rigs: its items live only in its table, nothing it is
// asked goes to a server (chunk requests fail at once), and it grants every access.
#include "nimbrel/database.h"
#include "nimbrel/session.h"

namespace NimbrelFuzz
{
class TableDB final : public Nimbrel::Database
{
public:
    using Key = Strova::Key;
    using u32 = Strova::u32;

    TableDB(Nimbrel::Session& session, Key domain, Key classKey) : Nimbrel::Database(session, domain, classKey, true) {}

    bool CheckAccess(Nimbrel::AccessLevel) const override { return true; }
    bool IsItemOwner(u32) const override { return true; }
    void RegisterClient() override {}
    void UnregisterClient() override {}
    void OnSetSchema(const Strova::Data::Dynamic&) override {}
    void OnClear() override {}
    void OnAddItem(const Chunks&) override {}
    void OnUpdateItem(u32, const Chunks&) override {}
    void OnRemoveItem(u32) override {}
    void OnSynchronise(u32, u32) override {}
    void OnClearCache() override {}
    Strova::Reference<Nimbrel::Request> OnGetChunks(Strova::ArrayViewOfType<const u32>, Strova::ArrayViewOfType<const Key>,
                                                    const Callback&, const Callback& fail) const override
    {
        fail();
        return Strova::Reference<Nimbrel::Request>();
    }
};
} // namespace NimbrelFuzz
