#pragma once
// The browser of one record database: a query area with a row of filters per query stage, the
// results of the query in a virtual list with a quick search, panel tabs, and four client
// areas that the database's extensions and the callers fill. Main thread only.
#include "nimbrel/query.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/split.h"

namespace Nimbrel
{
// The contexts of the menus the browser builds: its options button's ("Main") and the end of
// its results context menu ("Results").
inline constexpr Key kMainMenu{"Main"}, kResultsMenu{"Results"};

// Sent up from the browser while a menu is built, so that its owners add their entries.
using PopulateMenu = Strova::RAZ::MsgType<Key("PopulateMenu").value, Strova::RAZ::Menu&, Key("menu").value, Key,
                                          Key("context").value>;

class DatabaseView : public Strova::RAZ::Split
{
public:
    static const ObjectClass kObjectType;
    // A tag chip drawn by its owner (an icon for a product): a new object for the caller.
    using TagVisualiser = FnOfType<Strova::RAZ::Object&(const Quib::Database::Column& column, Key tag)>;
    using Selection = Strova::RAZ::AbstractList::Selection;

    enum ClientArea : u32
    {
        kHeaderArea = 0,
        kFooterArea = 1,
        kFooterEndArea = 2,
        kBottomArea = 3,
    };
    enum ItemEventType : u32
    {
        kSelected = 0,
        kSelectedMore = 1,
        kDeselected = 2,
        kActivated = 3,
        kDragged = 4,
    };

    static Reference<DatabaseView> Create(Database& database);

    Database& GetDatabase() const { return *m_database; }
    Query& GetQuery() const { return *m_query; }

    virtual void RegisterTagVisualiser(Key column, const TagVisualiser& visualiser) = 0;
    // Builds the result rows again.
    virtual void Refresh() = 0;
    // A tab for the panel, selected; the tab added last comes first.
    virtual void AddPanel(const Array<wchar_t>& title, Strova::RAZ::Object& panel) = 0;
    // Takes away the tabs of the panels with the key; the panels stay where they are.
    virtual void RemovePanel(Key key) = 0;
    // The shared null object for a value above 3.
    virtual Strova::RAZ::Object& GetClientArea(u32 area) = 0;
    // Allows or suppresses the filter widget of a column; either call ends the per-column
    // filter toggles of the query menu.
    virtual void EnableFilter(Key column, bool enable) = 0;
    virtual void StartQuickSearch() = 0;
    // Positions in the query's results, ascending.
    virtual const Selection& GetSelection() const = 0;
    // The add form for an administrator, filled with the defaults.
    virtual void ShowAddRecordForm(const Data::Dynamic& defaults) = 0;
    // The view's state: the query, the selected positions, the list's scroll offset.
    virtual void Encode(Data::Encoder& encoder) const = 0;
    virtual void Decode(Data::Decoder& decoder) = 0;

protected:
    explicit DatabaseView(Database& database);
    ~DatabaseView() override;

    // Released after the query, which reads the database while it goes.
    Reference<Database> m_database;
    Reference<Query> m_query;
};

// Sent up from the browser when a result row is selected, deselected, activated or dragged:
// its kind, the row's record and, for a drag, the list's row object (the null object else).
using ItemEvent = Strova::RAZ::MsgType<Key("ItemEvent").value, DatabaseView::ItemEventType, Key("type").value,
                                       Quib::Database::Table::ConstRecord, Key("record").value, Strova::RAZ::Object&,
                                       Key("item").value>;

// The unique id of each selected item, in selection order; an index past the results is
// skipped.
Array<u32> GetSelectedItems(const DatabaseView& view);
} // namespace Nimbrel
