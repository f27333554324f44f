#pragma once
#include "strova/file/stream.h"

namespace OriscaX::Detail
{
// Puts the stream's file position and count back when a reader is done with it, so that the
// next reader finds the stream where it began.
class StreamRestore
{
public:
    explicit StreamRestore(Strova::File::InStream& stream)
        : m_stream(stream), m_position(stream.file->GetPosition()), m_remaining(stream.remaining)
    {
    }
    ~StreamRestore()
    {
        m_stream.file->SetPosition(m_position);
        m_stream.remaining = m_remaining;
    }
    StreamRestore(const StreamRestore&) = delete;
    StreamRestore& operator=(const StreamRestore&) = delete;

private:
    Strova::File::InStream& m_stream;
    Strova::u64 m_position;
    Strova::u64 m_remaining;
};
} // namespace OriscaX::Detail
