#pragma once
// The user's folders (support, desktop, documents, shared support) for a fuzz target's world:
// inside one scratch folder of the run, removed at exit with whatever the program wrote there.
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "testing/fuzz_set_up.h"

#include <string>
#include <utility>

namespace Testing
{
// The scratch folder, ending with "/"; the folders below it are made as the program needs them.
inline const std::string& FuzzHome(const std::string& prefix)
{
    const std::string& home = ScratchFolder(prefix);
    const std::pair<Strova::System::Path, const char*> folders[] = {{Strova::System::kPathUserSupport, "support/"},
                                                                    {Strova::System::kPathDesktop, "desktop/"},
                                                                    {Strova::System::kPathDocuments, "documents/"},
                                                                    {Strova::System::kPathSharedSupport, "shared/"}};
    for (const auto& [path, name] : folders)
        Strova::System::Detail::SetPath(path, Strova::ToWString(Strova::MakeView((home + name).c_str())).GetView());
    return home;
}
} // namespace Testing
