/*
 * Builds script errors and throws them by value; the two-argument FAIL supplies the "Bind" stage
 * and hands on to the other, which holds the only throw.
 */
#include "strova/vm/error.h"

#include <utility>

namespace Strova::VM
{
const ObjectClass Error::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Error>::value, "VM::Error",
                                     Key("VM::Error"));

Error::Error(Source where, Array<char>&& stageText, Array<char>&& messageText)
    : source(where), stage(std::move(stageText)), message(std::move(messageText))
{
    m_class = &kObjectType;
}

// The Object base starts afresh instead of being copied, so only the position and the two texts
// carry over.
Error::Error(const Error& other) : Object(), source(other.source), stage(other.stage), message(other.message)
{
    m_class = &kObjectType;
}

Error::Error(Error&& other) noexcept
    : Object(), source(other.source), stage(std::move(other.stage)), message(std::move(other.message))
{
    m_class = &kObjectType;
}

void FAIL(Source source, Array<char>&& stage, Array<char>&& message)
{
    throw Error(source, std::move(stage), std::move(message));
}

void FAIL(Source source, Array<char>&& message) { FAIL(source, Array<char>(kErrorStageBind), std::move(message)); }
} // namespace Strova::VM
