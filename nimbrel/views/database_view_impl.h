#pragma once
// The browser's parts, for the browser's own files and its tests.
#include "nimbrel/views/database_view.h"
#include "strova/core/signal.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/vector.h"

#include <unordered_set>
#include <vector>

namespace Nimbrel
{
class DatabaseViewImpl final : public DatabaseView
{
public:
    static const ObjectClass kObjectType;
    class Header;
    class QueryArea;
    class Chain;
    class ResultsPane;
    class AbstractFilter;
    class TagCloud;
    class Enum;
    class IntFilter;
    class DateFilter;
    using Style = Strova::RAZ::Style;
    using Visualisers = Sequence<Key, TagVisualiser>;
    using Row = Strova::RAZ::Vector::CreateFunction;
    // A caller's row factory, stored on the browser under its type and the empty key.
    using RowFactory = ObjectOf<Row>;
    using Filters = Sequence<Key, Strova::RAZ::Object*>;

    // The sorted tag list of a filter: label bytes (signed, a prefix first), tag key, count.
    struct TagEntry
    {
        CView label;
        Key tag;
        u32 count;
    };
    using TagList = std::vector<TagEntry>;

    explicit DatabaseViewImpl(Database& database);
    ~DatabaseViewImpl() override;

    void RegisterTagVisualiser(Key column, const TagVisualiser& visualiser) override;
    void Refresh() override;
    void AddPanel(const Array<wchar_t>& title, Strova::RAZ::Object& panel) override;
    void RemovePanel(Key key) override;
    Strova::RAZ::Object& GetClientArea(u32 area) override;
    void EnableFilter(Key column, bool enable) override;
    void StartQuickSearch() override;
    const Selection& GetSelection() const override;
    void ShowAddRecordForm(const Data::Dynamic& defaults) override;
    void Encode(Data::Encoder& encoder) const override;
    void Decode(Data::Decoder& decoder) override;

    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Style& style) override;

    static void OnNotification(DatabaseViewImpl& view, WView text);
    // The class key of the repository view, which takes the notifications of the browsers below it.
    static constexpr Key kRepositoryViewClass{"Nimbrel::View"};
    static RAZ::Object* FindRepositoryView(RAZ::Object& view);
    static void SelectTab(DatabaseViewImpl& view, Strova::RAZ::Object& tab);
    // Indexed by big (bit 0), edit (bit 1) and rebuild (bit 2).
    static void BuildLayout(DatabaseViewImpl& view, u8 variant);
    static void ReselectTab(DatabaseViewImpl& view);
    // The mode key of the view flags: "Compact", "Browse" or "Edit".
    static Key ModeKey(u8 flags);

    // The query menu and the results menu, by where the click was.
    void FillContextMenu(Strova::RAZ::Menu& menu, Strova::RAZ::Object& source);
    // After a filter changed the query.
    void ResetResults();
    // Deselects, or empties the list when the count changed; back to the top.
    void RefreshResults();
    void SendItemEvent(ItemEventType type, u32 index, Strova::RAZ::Object& item);
    void RebuildRows();
    // The unique ids of the selected rows while the results are those the user sees.
    void RememberSelection();
    // One row selected or deselected, as the list tells it: a select-all tells every row.
    void RememberSelected(u32 position, bool selected);
    // Selects the remembered records again wherever the results now hold them.
    void RestoreSelection();
    bool IsBig() const { return (*m_viewFlags & 3) == 1; }

    static void SetTag(DatabaseViewImpl& view, Key column, Key tag, bool add);
    static Array<Array<Key>> GetTagChain(ArrayViewOfType<const Query::Filter> stage);
    static void ClearTags(DatabaseViewImpl& view, Key column);
    static TagList SortTags(const DatabaseViewImpl& view, const Query::Filter& filter);
    static bool ProcessKey(DatabaseViewImpl& view, Strova::RAZ::Msg& message, const Query::Filter& filter);
    static void ToggleFilter(DatabaseViewImpl& view, Key column);
    static void ResetFilters(DatabaseViewImpl& view);
    // The first filter of the column over the stages; its stage and place through the outputs.
    static const Query::Filter* FindFilter(const Query& query, Key column, u32* stage = nullptr,
                                           u32* position = nullptr);

    static inline u8 st_viewflags = 0;
    static inline u8 st_reordering = 0;
    static constexpr WView kItems{L" items"};

    SignalListener<WView> m_listener;
    const Quib::Database::Table* m_databaseTable;
    u32 m_databaseWatch;
    u32 m_queryWatch;
    s32 m_refreshStamp = -1;
    const Style* m_overlayStyle;
    const Style* m_queryStyle;
    const Style* m_chainStyle;
    const Style* m_itemStyle;
    const Style* m_progressStyle;
    Reference<Header> m_header;
    Key m_tabKeys[2];
    u8* m_viewFlags = &st_viewflags;
    u8 m_pending = 4;
    Visualisers m_visualisers;
    Visualisers m_otherVisualisers;
    TagVisualiser m_nullVisualiser;
    Reference<QueryArea> m_queryArea;
    Reference<Strova::RAZ::Object> m_content;
    Reference<Strova::RAZ::Object> m_footer;
    Reference<Strova::RAZ::Object> m_footerArea;
    Reference<Strova::RAZ::Object> m_footerEndArea;
    Reference<Strova::RAZ::Popup> m_options;
    Reference<Strova::RAZ::Object> m_bottomArea;
    Reference<ResultsPane> m_results;
    Reference<Strova::RAZ::Object> m_panel;
    // The Edit layout's pane, made once.
    Reference<Strova::RAZ::Object> m_editPane;
    Filters m_filters;
    // The unique ids of the selected records as the user saw them.
    std::unordered_set<u32> m_selectedIds;
};

class DatabaseViewImpl::Header final : public Strova::RAZ::Split
{
public:
    Header();
    void OnSetStyle(const Style& style) override;

    const Style* m_tabStyle;
    Strova::RAZ::Object m_left;
    Strova::RAZ::Object m_right;
    Strova::RAZ::Popup m_repository;
    Strova::RAZ::Button m_browse;
    Strova::RAZ::Button m_edit;
    Strova::RAZ::Object m_activity;
    Strova::RAZ::Object m_area0;
    Strova::RAZ::Object m_area1;
    Strova::RAZ::Object m_tabs;
    Strova::RAZ::Object m_area3;
};

class DatabaseViewImpl::QueryArea final : public Strova::RAZ::List
{
public:
    explicit QueryArea(DatabaseViewImpl& owner) : m_owner(&owner) {}
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    DatabaseViewImpl* m_owner;
};

class DatabaseViewImpl::Chain final : public Strova::RAZ::Object
{
public:
    void OnUpdate() override;
};

class DatabaseViewImpl::ResultsPane final : public Strova::RAZ::Object
{
public:
    explicit ResultsPane(DatabaseViewImpl& owner);
    ~ResultsPane() override;
    void Initalise(DatabaseViewImpl& view);
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    Strova::RAZ::Vector& GetVector() const { return static_cast<Strova::RAZ::Vector&>(m_list->GetContent()); }
    Strova::RAZ::Object& GetSearchText() const { return m_search->GetContent(); }

    DatabaseViewImpl* m_owner;
    Query* m_query;
    Reference<Strova::RAZ::Button> m_clear;
    Reference<Strova::RAZ::TextEdit> m_search;
    Reference<Strova::RAZ::Object> m_count;
    Reference<Strova::RAZ::Object> m_searchBar;
    Reference<Strova::RAZ::ViewPort> m_list;
    Selection* m_selection;
    Reference<Strova::RAZ::Button> m_prev;
    Reference<Strova::RAZ::Button> m_next;
};

class DatabaseViewImpl::AbstractFilter : public Strova::RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    AbstractFilter(DatabaseViewImpl& view, Key column);
    ~AbstractFilter() override;
    const Query::Filter* GetFilter() const { return FindFilter(m_view->GetQuery(), m_column); }

    // Weak: a filter kept by someone else may outlive its browser.
    Strova::Detail::WeakReference<Strova::RAZ::Object> m_owner;
    DatabaseViewImpl* m_view;
    Key m_column;
};

class DatabaseViewImpl::TagCloud final : public AbstractFilter
{
public:
    static const ObjectClass kObjectType;
    TagCloud(DatabaseViewImpl& view, Key column, const TagVisualiser& visualiser);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Style& style) override;

    const TagVisualiser* m_visualiser;
    const Style* m_tagStyle;
};

class DatabaseViewImpl::Enum final : public AbstractFilter
{
public:
    Enum(DatabaseViewImpl& view, Key column);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Style& style) override;
    // The menu of the choices: "None", then the values the input holds.
    void FillMenu(Strova::RAZ::Menu& menu);

    Strova::RAZ::Popup m_button;
    Strova::RAZ::Button m_remove;
};

class DatabaseViewImpl::IntFilter final : public AbstractFilter
{
public:
    IntFilter(DatabaseViewImpl& view, Key column);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Style& style) override;

    Strova::RAZ::TextEdit m_edit;
    Strova::RAZ::Button m_remove;
};

class DatabaseViewImpl::DateFilter final : public AbstractFilter
{
public:
    DateFilter(DatabaseViewImpl& view, Key column);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Style& style) override;

    Strova::RAZ::TextEdit m_from;
    Strova::RAZ::TextEdit m_to;
    Strova::RAZ::Button m_remove;
};

// The first selected value of a filter, or 0xFFFFFFFF.
inline u32 FirstValue(const Query::Filter& filter, u32 index = 0)
{
    if (filter.values.GetSize() < 4 * (index + 1)) return 0xFFFFFFFFu;
    u32 value;
    std::memcpy(&value, filter.values.GetData() + 4 * index, 4);
    return value;
}
} // namespace Nimbrel
