#pragma once
// "Edit VST Properties": the company, product name and category under which hosted plug-ins
// are listed, prefilled from the first of them and written into every one on OK or Return.
// A wizard page over the opener's window; it owns nothing of the database. Main thread.
#include "app/ui/modules/module_database.h"
#include "engine/plugins/registry.h"
#include "quib/kit/graphics.h"
#include "quib/kit/wizard.h"
#include "strova/core/weak_reference.h"

namespace Tessaline
{
class PluginPropertyEditor : public Strova::RAZ::Object
{
public:
    PluginPropertyEditor(Strova::RAZ::Object& opener, Quib::Wizard& wizard, ModuleDatabase& database,
                         const Strova::Array<PluginID>& ids);
    ~PluginPropertyEditor() override;

    void OnAttachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // Writes the three texts into every plug-in's properties, then closes.
    void Apply();
    void Close();

    Strova::Detail::WeakReference<Strova::RAZ::Object> opener;
    Quib::Wizard& wizard;
    Strova::Reference<ModuleDatabase> database;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Array<PluginID> ids;
    Strova::Reference<Quib::PropertyForm> productForm;
    Strova::Reference<Quib::TextEditRow> company, name;
    Strova::Reference<Quib::PropertyForm> categoryForm;
    Strova::Reference<Quib::TextEditRow> category;
    // The wizard's right button: enabled while company and name both hold text.
    Strova::RAZ::Button* ok = nullptr;
};

// Opens the editor over the opener's window for the plug-ins (at least one); the page it shows.
PluginPropertyEditor& ShowPluginPropertyEditor(Strova::RAZ::Object& opener, const Strova::Array<PluginID>& ids,
                                               ModuleDatabase& database);
// The same over the process's module database.
void ShowPluginPropertyEditor(Strova::RAZ::Object& opener, const Strova::Array<PluginID>& ids);
} // namespace Tessaline
