#pragma once
// The repository view's parts, for its file and its tests.
#include "nimbrel/views/database_view_impl.h"
#include "nimbrel/session.h"
#include "nimbrel/views/view.h"

namespace Nimbrel
{
class ViewImpl final : public View
{
public:
    static const ObjectClass kObjectType;
    using States = Sequence<u64, Array<u8>>;
    static constexpr WView kPercent{L"%"};
    static constexpr CView kNoRepository{"No Repository"};
    // Where the repository open when the last view went is kept: 8 bytes, domain then class.
    static constexpr Key kDefaultKey{"Nimbrel/View/Default"};

    ViewImpl(Key client, Key domain, Key classKey, const Strova::RAZ::Style& style);
    ~ViewImpl() override;

    void SetClientID(Key client) override;
    void EnableBigView(bool enable) override;
    bool BigViewEnabled() const override;
    Strova::RAZ::Object& GetClientArea(ClientArea area) override;
    void Open(Key domain, Key classKey) override;
    Strova::RAZ::Object& GetDatabaseView() override;
    void Decode(Data::Decoder& decoder) override;
    void Encode(Data::Encoder& encoder) const override;

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    static Database& Aquire(ViewImpl& view, Repository repository);
    static void ShowLoginDialog(ViewImpl& view, const Strova::RAZ::Style& style);
    static void PopulateRepositoriesCallback(ArrayViewOfType<const Session::Repository> list, ViewImpl& view,
                                             Key domain, const Strova::Detail::WeakReference<Strova::RAZ::Object>& menu);
    static void PopulateRepositoriesFail(ViewImpl& view, Key domain);
    // A browser state's key: class key in the high half, domain key in the low one.
    static u64 StateKey(Key domain, Key classKey) { return (u64(classKey.value) << 32) | domain.value; }
    // The browser of the open repository, or null.
    DatabaseViewImpl* Browser() const
    {
        return m_databaseView->Is<DatabaseViewImpl>() ? static_cast<DatabaseViewImpl*>(m_databaseView.Get()) : nullptr;
    }
    // Keeps the browser's state under its database's key.
    void SaveState() const;

    Reference<Session> m_session;
    Key m_clientID;
    Repository m_repository;
    Reference<Database> m_database;
    Database* m_acquired = nullptr;
    u8 m_flags = 0;
    const Strova::RAZ::Style* m_contentStyle;
    Reference<DatabaseViewImpl::Header> m_header;
    Reference<Strova::RAZ::Object> m_databaseView;
    Reference<Strova::RAZ::Object> m_statusItem;
    mutable States m_states;
};
} // namespace Nimbrel
