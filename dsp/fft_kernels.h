// The transform written once over a vector type S. Each instruction set includes this inside
// a namespace of its own, so no inline code is shared between the builds; the includer brings
// dsp/fft_core.h, <cstddef> and <utility> first.

template <class S> struct FftKernels
{
    using V = typename S::V;
    using u32 = Strova::u32;
    using Layout = DSP::Detail::ComplexFFT::Layout;
    using Stage = DSP::Detail::ComplexFFT::Stage;
    static constexpr int W = S::kLanes;
    static constexpr std::size_t B = 2 * W; // floats per vector of complex values

    struct CV
    {
        V re, im;
    };

    // Lane i of vector v is element W * v + S::kPairOrder[i] of one of W interleaved sub-sequences;
    // block format keeps each vector's real parts, then its imaginary parts.
    template <bool kInterleaved, bool kSwap> [[gnu::always_inline]] static inline CV Load(const float* p)
    {
        CV c;
        if constexpr (kInterleaved)
            S::LoadPairs(p, c.re, c.im);
        else
        {
            c.re = S::Load(p);
            c.im = S::Load(p + W);
        }
        if constexpr (kSwap) std::swap(c.re, c.im);
        return c;
    }
    [[gnu::always_inline]] static inline void Store(float* p, CV c)
    {
        S::Store(p, c.re);
        S::Store(p + W, c.im);
    }
    [[gnu::always_inline]] static inline CV Add(CV a, CV b)
    {
        return {S::Add(a.re, b.re), S::Add(a.im, b.im)};
    }
    [[gnu::always_inline]] static inline CV Sub(CV a, CV b)
    {
        return {S::Sub(a.re, b.re), S::Sub(a.im, b.im)};
    }
    [[gnu::always_inline]] static inline CV Mul(CV a, V wr, V wi)
    {
        return {S::MulSub(a.re, wr, S::Mul(a.im, wi)), S::MulAdd(a.re, wi, S::Mul(a.im, wr))};
    }

    [[gnu::always_inline]] static inline void Butterfly2(CV* a)
    {
        CV t = a[1];
        a[1] = Sub(a[0], t);
        a[0] = Add(a[0], t);
    }
    [[gnu::always_inline]] static inline void Butterfly4(CV& a0, CV& a1, CV& a2, CV& a3)
    {
        CV t0 = Add(a0, a2), t1 = Sub(a0, a2), t2 = Add(a1, a3), t3 = Sub(a1, a3);
        a0 = Add(t0, t2);
        a2 = Sub(t0, t2);
        a1 = {S::Add(t1.re, t3.im), S::Sub(t1.im, t3.re)};
        a3 = {S::Sub(t1.re, t3.im), S::Add(t1.im, t3.re)};
    }
    [[gnu::always_inline]] static inline void Butterfly8(CV* a)
    {
        const V h = S::Set1(0.70710678118654752f);
        Butterfly4(a[0], a[2], a[4], a[6]);
        Butterfly4(a[1], a[3], a[5], a[7]);
        // Even outputs sit in a[0], a[2], a[4], a[6] as E0..E3, odd ones likewise as O0..O3.
        CV e[4] = {a[0], a[2], a[4], a[6]};
        CV o[4] = {a[1], a[3], a[5], a[7]};
        o[1] = {S::Mul(S::Add(o[1].re, o[1].im), h), S::Mul(S::Sub(o[1].im, o[1].re), h)};
        o[2] = {o[2].im, S::Sub(S::Zero(), o[2].re)};
        o[3] = {S::Mul(S::Sub(o[3].im, o[3].re), h), S::Mul(S::Add(o[3].re, o[3].im), S::Sub(S::Zero(), h))};
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k)
        {
            a[k] = Add(e[k], o[k]);
            a[k + 4] = Sub(e[k], o[k]);
        }
    }
    // Two 8-point transforms of the even and odd inputs, joined by the twiddles of 16 points.
    [[gnu::always_inline]] static inline void Butterfly16(CV* a)
    {
        static constexpr float kCos[8] = {1.0f,         0.92387953251f,  0.70710678119f,  0.38268343236f,
                                          0.0f,         -0.38268343236f, -0.70710678119f, -0.92387953251f};
        static constexpr float kSin[8] = {0.0f,           0.38268343236f, 0.70710678119f, 0.92387953251f,
                                          1.0f,           0.92387953251f, 0.70710678119f, 0.38268343236f};
        CV e[8], o[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
        {
            e[k] = a[2 * k];
            o[k] = a[2 * k + 1];
        }
        Butterfly8(e);
        Butterfly8(o);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
        {
            CV t = k ? Mul(o[k], S::Set1(kCos[k]), S::Set1(-kSin[k])) : o[0];
            a[k] = Add(e[k], t);
            a[k + 8] = Sub(e[k], t);
        }
    }
    template <int R> [[gnu::always_inline]] static inline void Butterfly(CV* a)
    {
        if constexpr (R == 2)
            Butterfly2(a);
        else if constexpr (R == 4)
            Butterfly4(a[0], a[1], a[2], a[3]);
        else if constexpr (R == 8)
            Butterfly8(a);
        else
            Butterfly16(a);
    }

    // The s butterflies of one p; p = 0 has only unit twiddles, which are skipped (the whole of
    // the last pass, where m = 1). With one butterfly (the first pass, s = 1) each twiddle is
    // broadcast where it is used rather than held across a loop of one, which spills.
    template <int R, bool kInterleaved, bool kSwap, bool kTwiddle, bool kSingle>
    [[gnu::always_inline]] static inline void Butterflies(const float* xp, float* yp, std::size_t in,
                                                          std::size_t out, u32 s, const float* tw)
    {
        V wr[R], wi[R];
        if constexpr (kTwiddle && !kSingle)
        {
#pragma GCC unroll 16
            for (int j = 1; j < R; ++j)
            {
                wr[j] = S::Set1(tw[2 * (j - 1)]);
                wi[j] = S::Set1(tw[2 * (j - 1) + 1]);
            }
        }
        for (u32 q = 0; q < (kSingle ? 1 : s); ++q, xp += B, yp += B)
        {
            CV a[R];
#pragma GCC unroll 16
            for (int k = 0; k < R; ++k)
                a[k] = Load<kInterleaved, kSwap>(xp + k * in);
            Butterfly<R>(a);
            Store(yp, a[0]);
#pragma GCC unroll 16
            for (int j = 1; j < R; ++j)
            {
                if constexpr (!kTwiddle)
                    Store(yp + j * out, a[j]);
                else if constexpr (kSingle)
                    Store(yp + j * out, Mul(a[j], S::Set1(tw[2 * (j - 1)]), S::Set1(tw[2 * (j - 1) + 1])));
                else
                    Store(yp + j * out, Mul(a[j], wr[j], wi[j]));
            }
        }
    }

    // One Stockham pass: inputs q + s (p + k m), outputs q + s (R p + j) times W_n^(p j).
    template <int R, bool kInterleaved, bool kSwap, bool kSingle>
    static void StagePow2(const float* x, float* y, u32 m, u32 s, const float* tw)
    {
        const std::size_t in = std::size_t(m) * s * B, out = std::size_t(s) * B;
        Butterflies<R, kInterleaved, kSwap, false, kSingle>(x, y, in, out, s, tw);
        tw += 2 * (R - 1);
        for (u32 p = 1; p < m; ++p, tw += 2 * (R - 1))
            Butterflies<R, kInterleaved, kSwap, true, kSingle>(x + p * out, y + p * R * out, in, out, s, tw);
    }
    template <int R, bool kInterleaved, bool kSwap>
    static void StagePow2(const float* x, float* y, u32 m, u32 s, const float* tw)
    {
        if (s == 1)
            StagePow2<R, kInterleaved, kSwap, true>(x, y, m, s, tw);
        else
            StagePow2<R, kInterleaved, kSwap, false>(x, y, m, s, tw);
    }

    // Any radix, by the definition; only for factors no caller of the system uses.
    template <bool kInterleaved, bool kSwap>
    static void StageGeneric(const float* x, float* y, const Stage& st)
    {
        const u32 r = st.radix, m = st.m, s = st.s;
        const std::size_t in = std::size_t(m) * s * B, out = std::size_t(s) * B;
        for (u32 p = 0; p < m; ++p)
        {
            const float* tw = st.twiddles + std::size_t(2) * (r - 1) * p;
            for (u32 q = 0; q < s; ++q)
            {
                const float* xp = x + p * out + q * B;
                float* yp = y + p * r * out + q * B;
                for (u32 j = 0; j < r; ++j)
                {
                    CV acc = {S::Zero(), S::Zero()};
                    u32 t = 0;
                    for (u32 k = 0; k < r; ++k)
                    {
                        CV a = Load<kInterleaved, kSwap>(xp + k * in);
                        CV z = Mul(a, S::Set1(st.roots[2 * t]), S::Set1(st.roots[2 * t + 1]));
                        acc = Add(acc, z);
                        t += j;
                        if (t >= r) t -= r;
                    }
                    if (j > 0) acc = Mul(acc, S::Set1(tw[2 * (j - 1)]), S::Set1(tw[2 * (j - 1) + 1]));
                    Store(yp + j * out, acc);
                }
            }
        }
    }

    template <bool kInterleaved, bool kSwap> static void RunStage(const Stage& st, const float* x, float* y)
    {
        switch (st.radix)
        {
        case 2:
            StagePow2<2, kInterleaved, kSwap>(x, y, st.m, st.s, st.twiddles);
            break;
        case 4:
            StagePow2<4, kInterleaved, kSwap>(x, y, st.m, st.s, st.twiddles);
            break;
        case 8:
            StagePow2<8, kInterleaved, kSwap>(x, y, st.m, st.s, st.twiddles);
            break;
        default:
            StageGeneric<kInterleaved, kSwap>(x, y, st);
            break;
        }
    }

    // Lanes hold the W sub-transforms; a transpose puts them side by side for the last
    // radix-W step, which also writes the natural order. Loading the vectors in the lanes' pair
    // order leaves each result in that order too, ready for the pair store.
    template <bool kSwap> static void Finalize(const float* x, float* out, u32 l, const float* tw)
    {
        for (u32 g = 0; g < l / W; ++g)
        {
            V re[W], im[W];
            const float* xp = x + std::size_t(g) * W * B;
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
            {
                re[j] = S::Load(xp + S::kPairOrder[j] * B);
                im[j] = S::Load(xp + S::kPairOrder[j] * B + W);
            }
            S::Transpose(re);
            S::Transpose(im);
            CV d[W];
            // After the transpose, vector i holds sub-transform S::kPairOrder[i].
            static_assert(S::kPairOrder[0] == 0 && [] {
                for (int i = 0; i < W; ++i)
                    if (S::kPairOrder[S::kPairOrder[i]] != i) return false;
                return true;
            }(), "the order must be its own inverse");
            d[0] = {re[0], im[0]};
#pragma GCC unroll 16
            for (int k = 1; k < W; ++k)
            {
                const float* t = tw + std::size_t(k - 1) * B;
                const int i = S::kPairOrder[k];
                d[k] = Mul(CV{re[i], im[i]}, S::Load(t), S::Load(t + W));
            }
            tw += std::size_t(W - 1) * B;
            if constexpr (W == 4)
                Butterfly4(d[0], d[1], d[2], d[3]);
            else if constexpr (W == 8)
                Butterfly8(d);
            else
                Butterfly16(d);
#pragma GCC unroll 16
            for (int k = 0; k < W; ++k)
            {
                float* o = out + 2 * (std::size_t(l) * k + std::size_t(g) * W);
                if constexpr (kSwap)
                    S::StorePairs(o, d[k].im, d[k].re);
                else
                    S::StorePairs(o, d[k].re, d[k].im);
            }
        }
    }

    // The backward transform is the forward one with real and imaginary parts exchanged on
    // the way in and out.
    template <bool kSwap> static void RunDirection(const Layout& layout, float* data, float* scratch)
    {
        const float* src = data;
        float* dst = scratch;
        for (u32 i = 0; i < layout.stageCount; ++i)
        {
            const Stage& st = layout.stages[i];
            // The last pass (m = 1) reads and writes the same slots, so it can stay in the
            // scratch and leave the final step free to write the caller's buffer.
            if (i + 1 == layout.stageCount && dst == data) dst = scratch;
            if (i == 0)
                RunStage<true, kSwap>(st, src, dst);
            else
                RunStage<false, false>(st, src, dst);
            src = dst;
            dst = dst == scratch ? data : scratch;
        }
        Finalize<kSwap>(scratch, data, layout.size / W, layout.finalTwiddles);
    }

    static void Run(const Layout& layout, float* data, float* scratch, bool backward)
    {
        if (backward)
            RunDirection<true>(layout, data, scratch);
        else
            RunDirection<false>(layout, data, scratch);
    }
};
