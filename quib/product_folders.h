#pragma once
#include "quib/product.h"
#include "strova/system/files/system_info.h"

namespace velmo::Detail
{
// The system folder of that kind, then the maker's folder (left out when the maker is
// empty) and the product's folder, each ending in "/".
Array<wchar_t> GetPath(System::Path kind, ArrayViewOfType<const wchar_t> maker, ArrayViewOfType<const wchar_t> product);
Array<wchar_t> GetPath(System::Path kind, const Product& product);
// The same, with every missing folder made.
Array<wchar_t> InitalisePath(System::Path kind, const Product& product);
} // namespace velmo::Detail
