// The hosts' check of an event player on their clock (the a4 state's pattern of a note each
// half beat): each half beat the host's beat passed sounds once, each as late after it as the
// first, and never two notes at once.
#pragma once

#include "wrappers/au/tests/host/a4_sound.h"

#include <gtest/gtest.h>

inline void ExpectEachHalfBeatOnce(const std::vector<float>& played, const std::vector<double>& due, unsigned block)
{
    // The fixture's half beats stand apart, so that each onset shows on its own.
    std::vector<double> sorted = due;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GT(sorted[i] - sorted[i - 1], 6000.0) << i;
    // A note's tail stays over -40 dB longer at a slower tempo: -26 dB tells them apart.
    const A4Sound::Pairing pairs = A4Sound::Pair(A4Sound::Onsets(played, 0.05f), sorted);
    for (const std::string& fault : pairs.faults)
        ADD_FAILURE() << fault;
    ASSERT_FALSE(pairs.late.empty());
    for (std::size_t i = 1; i < pairs.late.size(); ++i)
        EXPECT_NEAR(pairs.late[i], pairs.late[0], 2.0) << "the note at frame " << pairs.at[i];
    EXPECT_GE(pairs.late[0], -1.0);
    EXPECT_LT(pairs.late[0], 64.0);
    // One note peaks near 0.57: two struck together would near twice that.
    for (std::size_t f = 0; f < played.size(); f += block)
        EXPECT_LT(A4Sound::Loudest(played, f, f + block), 0.8f) << "two notes at once, in the block from frame " << f;
}
