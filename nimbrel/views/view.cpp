// The repository view's interface.
#include "nimbrel/views/view.h"

namespace Nimbrel
{
const ObjectClass View::kObjectType(&Strova::RAZ::Object::kObjectType, &RunTimeTypeIndex<View>::value, "Nimbrel::View",
                                    Key("Nimbrel::View"));

View::View() { m_class = &kObjectType; }
} // namespace Nimbrel
