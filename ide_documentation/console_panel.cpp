// The console's "Documentation" panel: a browser of the documentation database.
#include "nimbrel/views/database_view.h"
#include "strova/data/dynamic.h"
#include "strova/glx/desktop.h"
#include "strova/glx/style_sheet.h"
#include "strova/ide/console.h"
#include "ide_documentation/documentation.h"
#include "ide_documentation/info_panel.h"
#include "strova/vm/compiler/ide_client.h"

namespace Creator
{
using namespace Strova;
using IDE::Detail::StoreTabStyle;

// Builds the panel from the inside out: session, database, view, then style. The view keeps
// references to the session and the style sheet, because the local ones end with this function.
Reference<RAZ::Object> CreateConsole(Data::Dynamic&, const RAZ::StyleSheet& environment)
{
    // These are the namespaces the browser lists. They count only on the call that first registers
    // the documentation domain in the session.
    const Key keys[5] = {Key("Core"), Key("System"), Key("File"), Key("Data"), Key("RAZ")};
    Reference<Nimbrel::Session> session = StartDocumentationServer(ArrayViewOfType<const Key>(keys, 5));
    Reference<Nimbrel::Database> database = GetDocumentationDatabase(*session);
    Reference<Nimbrel::DatabaseView> view = Nimbrel::DatabaseView::Create(*database);
    view->OnStoreObject(Address(Data::Detail::TypeIndexOf<Nimbrel::Session>(), Key()), Reference<Object>(session.Get()));
    // The 24 is the length of the file name and has to change with it.
    Reference<RAZ::StyleSheet> sheet(&RAZ::Detail::RetrieveStyleSheet(
        RAZ::Core::desktop->pool, ArrayViewOfType<const wchar_t>(L"documentation-styles.txt", 24), 1.0f,
        IDE::Client::GetNull()));
    view->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::StyleSheet>(), Key()), Reference<Object>(sheet.Get()));
    // Without a "Panel" entry in the sheet the null style is used, so the dereference has an
    // object either way.
    view->SetStyle(*sheet->QueryChildByID(Key("Panel"), Strova::Detail::NullInstance<RAZ::Style>::instance));
    // The info panel was made with the view, before it had this style.
    for (RAZ::Core::Object* c = view->GetClientArea(3).GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->Is<Documentation::InfoPanel>()) static_cast<Documentation::InfoPanel*>(c)->Restyle();
    StoreTabStyle(*view, environment, Key("Documentation"));
    return Reference<RAZ::Object>(view.Get());
}

// Constructing this object at static initialisation hands the console the panel's name and its
// create function.
const IDE::Detail::ConsolePanelCtr kDocumentationPanelCtr(ArrayViewOfType<const wchar_t>(L"Documentation", 13),
                                                          IDE::Detail::ConsolePanelCtr::CreateFunction(&CreateConsole), 0);
} // namespace Creator
