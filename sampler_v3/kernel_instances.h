#pragma once

// Explicit instances of a kernel family over its flag bits, so that a family's 2^N variants can
// be compiled in several files; the table (Strova::Detail::TBinder) needs only the declarations.
#define SAMPLERV3_FLAG(n, k) ((((n) >> (k)) & 1) != 0)
#define SAMPLERV3_INSTANCE4(B, n)                                                                                 \
    template struct B<SAMPLERV3_FLAG(n, 0), SAMPLERV3_FLAG(n, 1), SAMPLERV3_FLAG(n, 2), SAMPLERV3_FLAG(n, 3)>;
#define SAMPLERV3_INSTANCE7(B, n)                                                                                 \
    template struct B<SAMPLERV3_FLAG(n, 0), SAMPLERV3_FLAG(n, 1), SAMPLERV3_FLAG(n, 2), SAMPLERV3_FLAG(n, 3),         \
                      SAMPLERV3_FLAG(n, 4), SAMPLERV3_FLAG(n, 5), SAMPLERV3_FLAG(n, 6)>;
#define SAMPLERV3_INSTANCE8(B, n)                                                                                 \
    template struct B<SAMPLERV3_FLAG(n, 0), SAMPLERV3_FLAG(n, 1), SAMPLERV3_FLAG(n, 2), SAMPLERV3_FLAG(n, 3),         \
                      SAMPLERV3_FLAG(n, 4), SAMPLERV3_FLAG(n, 5), SAMPLERV3_FLAG(n, 6), SAMPLERV3_FLAG(n, 7)>;
// Sixteen consecutive instances from n (I is one of the macros above).
#define SAMPLERV3_INSTANCES16(I, B, n)                                                                            \
    I(B, (n) + 0) I(B, (n) + 1) I(B, (n) + 2) I(B, (n) + 3) I(B, (n) + 4) I(B, (n) + 5) I(B, (n) + 6) I(B, (n) + 7) \
    I(B, (n) + 8) I(B, (n) + 9) I(B, (n) + 10) I(B, (n) + 11) I(B, (n) + 12) I(B, (n) + 13) I(B, (n) + 14)         \
    I(B, (n) + 15)
#define SAMPLERV3_INSTANCES64(I, B, n)                                                                            \
    SAMPLERV3_INSTANCES16(I, B, n)                                                                                \
    SAMPLERV3_INSTANCES16(I, B, (n) + 16) SAMPLERV3_INSTANCES16(I, B, (n) + 32) SAMPLERV3_INSTANCES16(I, B, (n) + 48)
