/*
 * Builds a session holding one initialised database. The constructor sets the support paths, then
 * makes the session, the namespace, the database and last the schema, and this order matters
 * because each step builds on those before it.
 */
#pragma once
#include "nimbrel/cloud.h"
#include "nimbrel/session.h"
#include "strova/core/convert.h"
#include "strova/file/xml.h"
#include "strova/system/files/system_info.h"
#include "testing/fuzz_set_up.h"

#include <cstdlib>
#include <string>

// The record service without the maker library: its folders in a temporary folder of the run,
// the namespace "cloud", and one cloud database of a small schema.
struct FuzzSession
{
    static constexpr const char* kSchema = R"(<Properties write="0" prefetch="preview"/>
<Structure>
  <CString id="Name" flags="default;folder"/>
  <Enum id="Kind"><Tag id="A"/><Tag id="B"/></Enum>
  <Tags id="Tags"/>
  <UInt32 id="Size"/>
</Structure>)";

    // The text has to end in a zero, since its length is counted from the characters.
    explicit FuzzSession(const char* schemaText = kSchema)
    {
        const std::string& base = Testing::ScratchFolder("nimbrel-fuzz");
        Strova::Array<wchar_t> wide = Strova::ToWString(Strova::ArrayViewOfType<const char>(base.data(), base.size()));
        // Set before the session is acquired, so that it finds its folders in the scratch folder.
        Strova::System::Detail::SetPath(Strova::System::kPathUserSupport, wide.GetView());
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, wide.GetView());
        session = Nimbrel::Session::Aquire();
        Nimbrel::Cloud::RegisterNamespace(*session, "cloud");
        database = session->Retrieve(Strova::Key("cloud"), Strova::Key(7u));
        Strova::Data::Dynamic schema;
        Strova::File::kXML->OnUnpack(Strova::ArrayViewOfType<const Strova::u8>(
                                         reinterpret_cast<const Strova::u8*>(schemaText),
                                         std::char_traits<char>::length(schemaText)),
                                     schema, Strova::File::ErrorHandler());
        database->Initalise(schema, 1);
    }

    // The cast holds because the constructor retrieves the database from the cloud namespace.
    Nimbrel::Cloud::Database& Cloud() const { return static_cast<Nimbrel::Cloud::Database&>(*database); }

    Strova::Reference<Nimbrel::Session> session;
    Strova::Reference<Nimbrel::Database> database;
};
