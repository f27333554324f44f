#include "lirrow/views/content_preparation.h"
#include "dsp/wav_writer.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/system/files/system_info.h"

namespace Tessaline::Lirrow::Preparation
{
using namespace Strova;

u32 PreviewFrames(u32 ticks, float beatsPerSecond)
{
    if (!(beatsPerSecond > 0.0f)) return 0;
    // 44,100 / 384 frames a tick at one beat a second.
    return u32(double(ticks) * 114.84375 / double(beatsPerSecond));
}

bool WritePreview(ArrayViewOfType<const wchar_t> path, u32 frames,
                  const FnOfType<void(float* left, float* right, u32 count)>& render)
{
    Reference<File::Detail::RIFF_Writer> writer = DSP::CreateWavWriter(Array<wchar_t>(path), 2, float(kPreviewRate), 32);
    if (writer.IsNull()) return false;
    Reference<File::Detail::RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
    const DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(32, true);
    if (data.IsNull() || !write) return false;
    float left[kBlockFrames], right[kBlockFrames], interleaved[2 * kBlockFrames];
    for (u32 done = 0; done < frames;)
    {
        const u32 count = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        for (u32 i = 0; i < kBlockFrames; ++i)
            left[i] = right[i] = 0.0f;
        render(left, right, count);
        for (u32 i = 0; i < count; ++i)
        {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        write(*data, 1.0f, ArrayViewOfType<float>(interleaved, 2 * count));
        done += count;
    }
    return true;
}

void SplitItemName(ArrayViewOfType<const wchar_t> path, Array<char>& name, Array<char>& type)
{
    const ArrayViewOfType<const wchar_t> file = Get<1>(File::SplitFilename(path));
    const auto parts = File::SplitExtension(file);
    name.Clear();
    type.Clear();
    EncodeUTF8(Get<0>(parts), name);
    EncodeUTF8(Get<1>(parts), type);
}

WorkFolder::WorkFolder() : m_path(File::CreateTempFolder(System::kPathCaches)) {}

WorkFolder::~WorkFolder()
{
    if (!m_path.Empty()) File::DeletePath(m_path.GetView());
}
} // namespace Tessaline::Lirrow::Preparation
