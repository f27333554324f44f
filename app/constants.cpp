#include "app/constants.h"

#include "app/dispatcher.h"
#include "engine/callback.h"
#include "strova/core/library.h"
#include "strova/core/reference.h"

namespace Tessaline
{
bool kIsTessaline = false;

namespace
{
// The application unit's start: the product's dispatcher, then the answers read from it, and
// the framework library held until the process exits.
struct Startup
{
    Startup() : library(Strova::AquireLibrary())
    {
        InstallDispatcher(&ProductCallback);
        const Strova::Array<Strova::u8> answer = Callback(Strova::Key(12u), Strova::ArrayViewOfType<const Strova::u8>());
        if (!answer.Empty()) kIsTessaline = answer[0] != 0;
    }
    Strova::Reference<Strova::Object> library;
};
const Startup g_startup;
} // namespace
} // namespace Tessaline
