#pragma once
// The record-database view as the extensions of this library reach it: the browser of one
// database and one query, with client areas for their panels, a selection, tag icons and the
// menus it builds through "PopulateMenu". The views themselves live elsewhere; this is the
// part of them the extensions use. Main thread only.
#include "nimbrel/query.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"

namespace Nimbrel
{
// Sent by the view to itself when it fills its main menu ("Main") or its results context
// menu ("Results"), before it adds its own entries.
inline constexpr Key kMainMenu{"Main"}, kResultsMenu{"Results"};
using PopulateMenu = Strova::RAZ::MsgType<Key("PopulateMenu").value, Strova::RAZ::Menu&, Key("menu").value, Key,
                                          Key("context").value>;
// Emitted on item events of the results: a selection change, an activation.
using ItemEvent = Strova::RAZ::MsgType<Key("ItemEvent").value>;

class DatabaseView : public Strova::RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    using TagVisualiser = FnOfType<Reference<Strova::RAZ::Object>(const Quib::Database::Column& column, Key tag)>;

    DatabaseView() { m_class = &kObjectType; }

    virtual Database& GetDatabase() const = 0;
    virtual Query& GetQuery() const = 0;
    virtual void RegisterTagVisualiser(Key column, const TagVisualiser& visualiser) = 0;
    // Areas 0 to 3, where extensions place their panels.
    virtual Strova::RAZ::Object& GetClientArea(u32 index) = 0;
    // Indexes into the query's results.
    virtual ArrayViewOfType<const u32> GetSelection() const = 0;
};

// The unique id of each selected item, in selection order; an index past the results is
// skipped.
Array<u32> GetSelectedItems(const DatabaseView& view);
} // namespace Nimbrel
