#pragma once
#include "sampler/config.h"
#include "strova/core/object.h"

namespace Sampler
{
// A group of the instrument: the parameter pages of its voices, its output bus and sends.
// Least form so far: its id, which the component's counter hands out.
class Group : public Strova::Object
{
public:
    explicit Group(u16 groupId) : id(groupId) {}

    u16 id;
    u8 output = 0;
};

inline u16 GetGroupId(const Group& group) { return group.id; }
} // namespace Sampler
