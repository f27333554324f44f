/*
 * Starts the online library's session and hooks it into the application. A static object enters
 * StartLirrow in the service table and RegisterLocal in the shell's hook during static
 * initialisation. StartLirrow then makes the session when first asked, through the documentation
 * server where there is one.
 */
#include "lirrow/views/session.h"

#include "app/services.h"
#include "app/sound_packs.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "lirrow/library.h"
#include "lirrow/locator.h"
#include "lirrow/views/local.h"
#include "nimbrel/cloud_api.h"
#include "ide_documentation/documentation.h"
#include "strova/core/convert.h"

namespace Tessaline::Lirrow
{
using namespace Strova;
namespace RAZ = Strova::RAZ;

namespace
{
// The script documentation's server starts the session; a test may put another in its place.
StartDocumentationServerFunction g_documentation = &Creator::StartDocumentationServer;

constexpr Key kDocumented[7] = {Key("Core"), Key("System"), Key("File"), Key("Data"),
                                Key("RAZ"),  Key("Zove"),   Key("Tessaline")};

// The library's entries in the application's table, over whatever else it holds.
struct Install
{
    Install()
    {
        Services services = GetServices();
        services.startLirrow = [] { return Reference<Strova::Object>(StartLirrow().Get()); };
        InstallServices(services);
        g_registerlocal = &RegisterLocal;
    }
} g_install;
} // namespace

// Hands back the previous function, so a test can restore it afterwards. It takes effect only if
// set before the session starts.
StartDocumentationServerFunction InstallDocumentationServer(StartDocumentationServerFunction start)
{
    return std::exchange(g_documentation, start);
}

ArrayViewOfType<const Key> GetDocumentationNamespaces() { return ArrayViewOfType<const Key>(kDocumented, 7); }

Reference<Nimbrel::Session> StartLirrow()
{
    // A running session is returned as it is, so the server is not started nor the namespace
    // registered a second time.
    if (Nimbrel::Session::IsAwake()) return Nimbrel::Session::Aquire();
    Reference<Nimbrel::Session> session;
    if (g_documentation) session = g_documentation(GetDocumentationNamespaces());
    // Covers both no server function and one that returned no session.
    if (session.IsNull()) session = Nimbrel::Session::Aquire();
    Nimbrel::Cloud::RegisterNamespace(*session, kNamespace);
    return session;
}

Array<char> GetVolume(const SoundPackFile& pack)
{
    ArrayViewOfType<const wchar_t> name = pack.GetVolumeName().GetView();
    // Drops one terminating zero from the view, so that it does not end up in the converted text;
    // an empty name is left alone.
    if (name.size && name.data[name.size - 1] == 0) --name.size;
    return ToCString(name);
}

RAZ::Zone* ShowMetaDataEditor(RAZ::Window& window, const Nimbrel::Database& database, ArrayViewOfType<const Key> keys,
                              const Data::Dynamic& metadata, const Nimbrel::MetaDataCallback& callback)
{
    const RAZ::Style* style = styles ? styles->lirrow : nullptr;
    const RAZ::Style* none = Strova::Detail::NullInstance<RAZ::Style>::instance;
    // Descends from the library's style to "Content" and then "Editor"; a missing step falls back
    // to the null style.
    for (const char* name : {"Content", "Editor"})
        style = style ? style->QueryChildByID(Key(name), none) : none;
    return Nimbrel::ShowMetaDataEditor(window.GetForeground(), style ? *style : *none, database, keys, metadata, callback);
}
} // namespace Tessaline::Lirrow
