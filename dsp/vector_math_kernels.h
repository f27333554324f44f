// Packed sine, cosine, arctangent and refined reciprocal estimates written once over a vector
// type S (Cephes single-precision polynomials). Included inside a namespace per instruction
// set, like the transform kernels.

template <class S> struct VectorMath
{
    using V = typename S::V;
    using I = typename S::I;

    // Only the top bit of each lane is set: And with it picks out the sign, Xor flips it, and
    // AndNot, which inverts its first operand, clears it.
    [[gnu::always_inline]] static inline V SignMask()
    {
        return S::AsFloat(S::IntSet1(static_cast<int>(0x80000000u)));
    }
    [[gnu::always_inline]] static inline V Abs(V x) { return S::AndNot(SignMask(), x); }

    // One Newton-Raphson step on the hardware estimate: about 23 bits.
    [[gnu::always_inline]] static inline V Reciprocal(V a)
    {
        // The step squares the relative error: for a = 4 an estimate of 0.24 becomes 0.24 x (2 -
        // 0.96) = 0.2496. a must not be zero, since zero times an infinite estimate is NaN.
        V r = S::RcpEstimate(a);
        return S::Mul(r, S::Sub(S::Set1(2.0f), S::Mul(a, r)));
    }
    [[gnu::always_inline]] static inline V ReciprocalSqrt(V a)
    {
        // The same idea for 1 / sqrt(a): with a = 4, 0.49 becomes 0.245 x (3 - 0.9604), about
        // 0.4997.
        V r = S::RsqrtEstimate(a);
        return S::Mul(S::Mul(S::Set1(0.5f), r), S::Sub(S::Set1(3.0f), S::Mul(S::Mul(a, r), r)));
    }

    [[gnu::always_inline]] static inline void SinCos(V x, V& sine, V& cosine)
    {
        // Sine is odd, so the sign of x is put back at the end; cosine is even and needs none of
        // it.
        V sinSign = S::And(x, SignMask());
        x = Abs(x);
        V y = S::Mul(x, S::Set1(1.27323954473516f)); // 4 / pi
        I j = S::Truncate(y);
        // Rounds the octant up to an even number, which leaves a remainder within pi/4 either side
        // of zero. For x = 2, y is 2.546, j is 2 and the remainder is about 0.429.
        j = S::IntAnd(S::IntAdd(j, S::IntSet1(1)), S::IntSet1(~1));
        y = S::FromInt(j);
        // Octant bits: 4 flips the sine, 2 picks the polynomial; the cosine flips on (j - 2) & 4.
        V flipSin = S::AsFloat(S::template IntShiftLeft<29>(S::IntAnd(j, S::IntSet1(4))));
        V flipCos =
            S::AsFloat(S::template IntShiftLeft<29>(S::IntAnd(S::IntAdd(j, S::IntSet1(-2)), S::IntSet1(4))));
        // This inverts the choice, so the cosine is negated where (j - 2) & 4 is clear. With x =
        // 2, j - 2 is 0, and the cosine comes out as -sin(0.429), about -0.416.
        flipCos = S::Xor(flipCos, SignMask());
        V usePolySin = S::AsFloat(S::IntEqual(S::IntAnd(j, S::IntSet1(2)), S::IntSet1(0)));
        sinSign = S::Xor(sinSign, flipSin);

        // pi/4 is taken off in three parts, largest first. The leading parts have few significant
        // bits, so their products with a moderate y are exact and the cancellation loses little;
        // one rounded constant would cost accuracy as x grows.
        x = S::Sub(x, S::Mul(y, S::Set1(0.78515625f)));
        x = S::Sub(x, S::Mul(y, S::Set1(2.4187564849853515625e-4f)));
        x = S::Sub(x, S::Mul(y, S::Set1(3.77489497744594108e-8f)));
        V z = S::Mul(x, x);

        // Cosine as 1 - z/2 plus higher terms, with z the squared remainder.
        V c = S::MulAdd(S::Set1(2.443315711809948e-5f), z, S::Set1(-1.388731625493765e-3f));
        c = S::MulAdd(c, z, S::Set1(4.166664568298827e-2f));
        c = S::Mul(S::Mul(c, z), z);
        c = S::Sub(c, S::Mul(z, S::Set1(0.5f)));
        c = S::Add(c, S::Set1(1.0f));

        // Sine as x plus x times z times a polynomial, so small inputs keep their precision.
        V s = S::MulAdd(S::Set1(-1.9515295891e-4f), z, S::Set1(8.3321608736e-3f));
        s = S::MulAdd(s, z, S::Set1(-1.6666654611e-1f));
        s = S::MulAdd(S::Mul(s, z), x, x);

        sine = S::Xor(S::Select(usePolySin, s, c), sinSign);
        cosine = S::Xor(S::Select(usePolySin, c, s), flipCos);
    }
    [[gnu::always_inline]] static inline V Sin(V x)
    {
        V s, c;
        SinCos(x, s, c);
        return s;
    }
    [[gnu::always_inline]] static inline V Cos(V x)
    {
        V s, c;
        SinCos(x, s, c);
        return c;
    }

    // Reduces the argument at tan(3 pi/8) and tan(pi/8), then adds the matching base angle. For x
    // = 3 the base is pi/2 and the reduced value -1/3, giving 1.5708 - 0.3217 = 1.2490.
    [[gnu::always_inline]] static inline V Atan(V x)
    {
        V sign = S::And(x, SignMask());
        x = Abs(x);
        V big = S::Greater(x, S::Set1(2.414213562373095f));
        // Excluding big keeps the two masks disjoint, which lets Or merge the base angles.
        V mid = S::AndNot(big, S::Greater(x, S::Set1(0.4142135623730950f)));
        V base = S::Or(S::And(big, S::Set1(1.57079632679489661923f)),
                       S::And(mid, S::Set1(0.78539816339744830962f)));
        V reduced = S::Select(big, S::Div(S::Set1(-1.0f), x),
                              S::Select(mid, S::Div(S::Sub(x, S::Set1(1.0f)), S::Add(x, S::Set1(1.0f))), x));
        V z = S::Mul(reduced, reduced);
        V p = S::MulAdd(S::Set1(8.05374449538e-2f), z, S::Set1(-1.38776856032e-1f));
        p = S::MulAdd(p, z, S::Set1(1.99777106478e-1f));
        p = S::MulAdd(p, z, S::Set1(-3.33329491539e-1f));
        p = S::MulAdd(S::Mul(p, z), reduced, reduced);
        return S::Xor(S::Add(base, p), sign);
    }

    // In (-pi, pi]: a zero y of either sign counts as +0, so the negative axis gives pi.
    [[gnu::always_inline]] static inline V Atan2(V y, V x)
    {
        const V zero = S::Zero();
        V xZero = S::Equal(x, zero), yZero = S::Equal(y, zero);
        V xNeg = S::Less(x, zero), yNeg = S::Less(y, zero);
        // Lanes with x = 0 divide by 1 instead; their quotient is thrown away for axis in the
        // final select.
        V safeX = S::Select(xZero, S::Set1(1.0f), x);
        V a = Atan(S::AndNot(yZero, S::Div(y, safeX)));
        V pi = S::Set1(3.14159265358979323846f);
        // The arctangent covers only the right half plane, so a negative x shifts it by pi towards
        // the sign of y: y = 1, x = -1 gives -pi/4 + pi = 3 pi/4.
        V offset = S::And(xNeg, S::Select(yNeg, S::Sub(zero, pi), pi));
        V general = S::Add(a, offset);
        V halfPi = S::Set1(1.57079632679489661923f);
        // On the vertical axis the answer is plus or minus pi/2, and 0 when y is zero too.
        V axis = S::Select(yNeg, S::Sub(zero, halfPi), S::AndNot(yZero, halfPi));
        return S::Select(xZero, axis, general);
    }
};
