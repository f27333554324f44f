#pragma once
// The schema editor: a window of its own over a copy of a browser's database schema, in the
// development environment's property tree, with "Import", "Export" and "Apply". Main thread.
#include "nimbrel/views/database_view_impl.h"
#include "strova/glx/menu.h"
#include "strova/ide/property_editor.h"

namespace Nimbrel
{
class SchemaEditor final : public Strova::RAZ::Object
{
public:
    explicit SchemaEditor(DatabaseViewImpl& browser);
    ~SchemaEditor() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // Replaces the copy by the file's schema; a file that does not read or parse keeps the
    // copy and says so in the window. True when the copy was replaced.
    bool Import(const Array<wchar_t>& path);
    // Writes the copy as XML; a file not written is said in the window. True when written.
    bool Export(const Array<wchar_t>& path);
    // Gives the copy to the database (for an administrator) and closes; a copy without any
    // element is refused and the window stays.
    void Apply();
    // Closes the editor's window: the browser lets go of it.
    void Close();
    const Array<wchar_t>& GetMessage() const;
    // Shows a refusal's line under the bar.
    void Say(const Array<wchar_t>& text);

    DatabaseViewImpl& m_browser;
    Data::Dynamic m_schema;
    Strova::RAZ::Object m_bar;
    Strova::RAZ::Button m_import;
    Strova::RAZ::Button m_export;
    Strova::RAZ::Button m_apply;
    Strova::RAZ::Object m_message;
    Reference<Strova::IDE::Detail::PropertyEditor> m_tree;
};
} // namespace Nimbrel
