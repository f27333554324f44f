#pragma once
// The preview streamer's loopback server (helpers/chunk_server.py) and the MP3 chunk it serves.
#include "testing/loopback_server.h"
#include "testing/patience.h"
#include "testing/source_dir.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ShellTest
{
// The chunk server of helpers/chunk_server.py over one file.
class ChunkServer : public Testing::LoopbackServer
{
public:
    explicit ChunkServer(const std::string& file)
        : LoopbackServer({Testing::kPython,
                          std::string(Testing::SourceDir()) + "/app/ui/shell/tests/helpers/chunk_server.py",
                          file})
    {
        if (Port() <= 0)
            ADD_FAILURE() << "the chunk server did not start: /usr/bin/python3 is needed (scripts/setup)";
    }
};

// Calls tick until done holds, for as long as the patience lasts on the real clock: a
// streamer's task reads from the server and decodes on a thread of its own, at a pace that
// no count of ticks bounds on a loaded machine.
template <class Tick, class Done> bool TickUntilStreamed(Tick tick, Done done)
{
    return Testing::StepUntil(tick, done);
}

struct Chunk
{
    std::string mp3;
    std::vector<unsigned char> bytes;
};

// 5 s of a 440 Hz tone at 44.1 kHz, encoded at 128 kbit/s; mono with lame's "-m m".
inline Chunk MakeChunk(const Testing::TempFolder& dir, bool mono)
{
    const std::string sox = Testing::ToolPath("sox", "sox"), lame = Testing::ToolPath("lame", "lame");
    const std::string wav = dir / "t.wav", mp3 = dir / (mono ? "m.mp3" : "t.mp3");
    EXPECT_EQ(Testing::RunTool(sox + " -n -r 44100 -c 2 " + wav + " synth 5 sine 440 gain -3"), 0);
    EXPECT_EQ(Testing::RunTool(lame + " --quiet -b 128" + (mono ? " -m m " : " ") + wav + " " + mp3), 0);
    return {mp3, Testing::ReadWholeFile(mp3)};
}
} // namespace ShellTest
