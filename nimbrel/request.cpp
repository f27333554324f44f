/*
 * Defines the type record of requests and a default answer handler that ignores the chunk.
 */
#include "nimbrel/request.h"

namespace Nimbrel
{
const ObjectClass Request::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Request>::value, "Nimbrel::Request",
                                       Key("Nimbrel::Request")};

void Request::OnResponse(Key, Data::Decoder&) {}
} // namespace Nimbrel
