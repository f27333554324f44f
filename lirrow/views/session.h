#pragma once
// The library's session start and the entry points the rest of the product calls: the sound
// pack's volume and the record editor on a file's metadata. Main thread.
#include "nimbrel/session.h"
#include "nimbrel/views/selection.h"
#include "strova/glx/window.h"

namespace Tessaline
{
class SoundPackFile;
}

namespace Tessaline::Lirrow
{
// Starts the record-database session through the documentation server (which registers the
// "documentation" namespace for the script namespaces) and registers the cloud namespace
// "Lirrow"; a session already awake is returned as it is.
Strova::Reference<Nimbrel::Session> StartLirrow();

// The documentation library's session start (its namespace keys in order); while none is
// installed, the session starts plain.
using StartDocumentationServerFunction = Strova::Reference<Nimbrel::Session> (*)(Strova::ArrayViewOfType<const Strova::Key> keys);
StartDocumentationServerFunction InstallDocumentationServer(StartDocumentationServerFunction start);
// Core, System, File, Data, RAZ, Zove, Tessaline.
Strova::ArrayViewOfType<const Strova::Key> GetDocumentationNamespaces();

// The pack's volume name without its terminating character.
Strova::Array<char> GetVolume(const SoundPackFile& pack);

// The record editor over the window's foreground, in the product's metadata editor style.
Strova::RAZ::Zone* ShowMetaDataEditor(Strova::RAZ::Window& window, const Nimbrel::Database& database,
                                      Strova::ArrayViewOfType<const Strova::Key> keys, const Strova::Data::Dynamic& metadata,
                                      const Nimbrel::MetaDataCallback& callback);
} // namespace Tessaline::Lirrow
