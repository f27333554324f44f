#pragma once

// Walks a buffer of MPEG-1 Layer III audio frame by frame, skipping ID3v2 tags.
namespace OpenMP3
{
// Bit rates in bits per second by bit-rate index; index 0 is free format.
extern const unsigned int kBitRates[15];
extern const unsigned int kSampleRates[3];
// Tag words of the information frame that encoders put first.
extern const unsigned char kInfo[4];
extern const unsigned char kXing[4];

// Why GetNext found no frame.
enum IteratorError : unsigned char
{
    kErrorNone = 0,
    kErrorNotEnoughData = 1,
    kErrorNotMPEG1 = 2,
    kErrorNotLayerIII = 3,
    kErrorBitRate = 4,
    kErrorSampleRate = 5,
};

// Handle of the shared tables; holds no state.
class Library
{
public:
    Library();
};

struct Frame
{
    Frame();

    unsigned int GetBitRate() const;
    unsigned int GetSampleRate() const;
    unsigned char GetMode() const { return mode; }

    unsigned char bitrate_index;
    unsigned char samplerate_index;
    unsigned char mode; // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    unsigned char mode_extension;
    // Start of the side information, past the header and the CRC when there is one.
    const unsigned char* data;
    // Bytes from data to the end of the frame.
    unsigned int size;
    // Samples per channel the frame yields: 1152, or 0 for the information frame.
    unsigned int samples;
};

// Iterates over a caller's buffer, which must outlive it. A false GetNext leaves the cursor where
// the call started, so that GetRemainder counts an incomplete frame at the end too.
class Iterator
{
public:
    Iterator(Library const& library, unsigned char const* data, unsigned int size);

    void Reset();
    unsigned int GetRemainder() const;
    bool GetNext(Frame& frame);
    IteratorError GetLastError() const { return static_cast<IteratorError>(m_error); }

private:
    const unsigned char* m_start;
    const unsigned char* m_cursor;
    const unsigned char* m_end;
    unsigned char m_first;
    unsigned char m_error;
};
} // namespace OpenMP3
