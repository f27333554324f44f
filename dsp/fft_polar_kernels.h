// Magnitude and phase of every bin, in place, written once over a vector type S; included
// after vector_math_kernels.h inside a namespace per instruction set.

template <class S> struct PolarKernels
{
    using V = typename S::V;
    using Math = VectorMath<S>;

    // (re, im) becomes (2 |z|, atan2(im, re) / 2 pi + 0.5) for n values, n a multiple of the lanes.
    static void ToPolar(float* data, Strova::u32 n, V twoPi)
    {
        const V rcpTwoPi = Math::Reciprocal(twoPi);
        const V smallest = S::Set1(1.17549435e-38f), two = S::Set1(2.0f), half = S::Set1(0.5f);
        for (Strova::u32 i = 0; i < n; i += S::kLanes, data += 2 * S::kLanes)
        {
            V re, im;
            S::LoadInterleaved(data, re, im);
            V power = S::MulAdd(re, re, S::Mul(im, im));
            V magnitude = S::Mul(two, S::Mul(power, Math::ReciprocalSqrt(power)));
            magnitude = S::AndNot(S::Less(power, smallest), magnitude);
            V phase = S::MulAdd(Math::Atan2(im, re), rcpTwoPi, half);
            S::StoreInterleaved(data, magnitude, phase);
        }
    }
};
