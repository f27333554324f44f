#pragma once

namespace DSP
{
// One frame of two channels.
template <class T> struct Stereo
{
    T left{};
    T right{};
};
} // namespace DSP
