#pragma once
// The user's own folders in the record-database browser: the "local" namespace with the
// library's metadata callbacks, and the extension every local database makes, which narrows
// results to the file types the product opens (optionally to records lacking a field, or to
// duplicate names), invites a first folder and adds the browser's folder commands. Main thread.
#include "lirrow/views/view_manager.h"
#include "nimbrel/local.h"
#include "strova/core/tuple.h"

namespace Tessaline::Lirrow
{
// The file types the product opens, case-insensitive; every callback is empty.
using LocalFileTypes = Strova::ObjectOf<
    Strova::Sequence<Strova::Array<wchar_t>, Strova::FnOfType<void(Strova::Data::Dynamic&)>, Strova::CaseInsensitive>>;

// Stores the types in the maker library's object, registers the local namespace and the
// "local" extension, and writes the shipped schemas ("My Samples", "My Patches") where they are
// missing. Once per main view.
void RegisterLocal(const Strova::Array<Strova::Array<wchar_t>>& fileTypes);
// The registry RegisterLocal stored, or null.
const LocalFileTypes* FindLocalFileTypes();

// The shipped local databases: samples (metadata in side files) and patches.
inline constexpr Strova::Key kMySamples{Strova::u32(1)}, kMyPatches{Strova::u32(2)};
// The key of the beta feature that offers "Duplicates" and "Upload to...".
inline constexpr Strova::Key kDuplicatesFeature{Strova::u32(79528625u)};
inline constexpr Strova::Key kLocalOverlay{"LocalOverlay"};

class Local : public Nimbrel::Extension
{
public:
    static const Strova::ObjectClass kObjectType;
    class ViewManager;
    // The column whose empty records pass (the empty key: any), and whether only names found
    // twice pass.
    using Filter = Strova::Tuple<Strova::Key, Strova::u32>;

    explicit Local(Nimbrel::Database& database);

    void OnFilter(Quib::Database::Table::Results& results) override;
    void OnCreateView(Strova::Object& view, Strova::Key key) override;

    // Kept here and on the database (for the database's life), then the query runs again: the
    // database's refresh makes its extensions anew, from the filter it holds.
    void SetFilter(const Filter& filter);
    const Filter& GetFilter() const { return m_filter; }
    void AddFolder(Nimbrel::DatabaseView& view);
    void ManagePaths(Nimbrel::DatabaseView& view);
    void PopulateMenu(Nimbrel::DatabaseView& view, Strova::RAZ::Menu& menu);
    // Path + Name + "." + file type.
    Strova::Array<wchar_t> GetItemPath(const Nimbrel::ConstRecord& record) const;
    // Deletes the files; those that would not go are named in one message on the database.
    void DeleteFiles(const Strova::Array<Strova::Array<wchar_t>>& paths);
    Nimbrel::Database& GetDatabase() const { return *m_database; }

private:
    Nimbrel::Database* m_database;
    Filter m_filter;
};

class Local::ViewManager : public Lirrow::ViewManager
{
public:
    ViewManager(Local& extension, Nimbrel::DatabaseView& view);
    void OnAttachWindow() override;
    Strova::Array<wchar_t> GetItemPath(const Quib::Database::Table::ConstRecord& record, bool preview) override;

    Local& local;
};

// The database the main view's repository view shows in the window, or null.
Nimbrel::Database* GetCurrentDatabase(Strova::RAZ::Window& window);
} // namespace Tessaline::Lirrow
