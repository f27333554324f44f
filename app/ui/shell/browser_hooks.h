#pragma once
// -- file browser --
// What the file browser reaches of the audition bar, built beside it: the bar's mode and its
// two ways of playing a file. Main thread only.
#include "app/folders.h"
#include "strova/core/reference.h"
#include "strova/glx/object.h"

namespace Tessaline
{
class Instance;

class iAuditionBar : public Strova::RAZ::Object
{
public:
    // 0 off, 1 audition a selected file, 2 and 3 open it (cycle).
    virtual Strova::u8 GetMode() const = 0;
    // Asks the main view to open the file.
    virtual bool Open(WView path) = 0;
    virtual bool StartAudition(WView path) = 0;
};

// Makes the footer's audition bar for the instance; while null the footer has none.
using CreateAuditionBarFunction = Strova::Reference<iAuditionBar> (*)(Instance& instance);
extern CreateAuditionBarFunction g_createauditionbar;
} // namespace Tessaline
// -- end --
