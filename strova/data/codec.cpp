#include "strova/data/codec.h"

namespace Strova::Data
{
const u8 kBool_2_Char[2] = {0, 1};
namespace Detail
{
const bool kChar_2_Bool[2] = {false, true};
} // namespace Detail
} // namespace Strova::Data
