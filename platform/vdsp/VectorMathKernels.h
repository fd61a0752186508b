// The arctangent and reciprocal square root of the vector library, written once over a lane type and
// compiled for SSE2 (VectorMathSse2.cpp) and for AVX2 with FMA (VectorMathAvx2.cpp). The including file
// defines the lane type and its operations (Splat<V>, LoadU<V>, StoreU, Add, Sub, Mul, Div, MulAdd, Min,
// Max, And, Or, AndNot, CmpGt, CmpLt, CmpEq, CmpUnord, Select, SignMask, RsqrtEstimate) inside an anonymous
// namespace first, so every instantiation has internal linkage and the builds for different CPUs never
// meet at link time.
#pragma once

namespace {

// atan on [-tan(pi/8), tan(pi/8)] after the reduction below: the minimax odd polynomial of single-precision
// math libraries, relative error about 2^-24 there.
template <class V>
inline V AtanKernel(V t)
{
    const V z = Mul(t, t);
    V p = Splat<V>(8.05374449538e-2f);
    p = MulAdd(p, z, Splat<V>(-1.38776856032e-1f));
    p = MulAdd(p, z, Splat<V>(1.99777106478e-1f));
    p = MulAdd(p, z, Splat<V>(-3.33329491539e-1f));
    return MulAdd(Mul(p, z), t, t);
}

template <class V>
inline V Atan2Lanes(V y, V x)
{
    const V signBit = Splat<V>(-0.0f);
    const V ax = AndNot(signBit, x), ay = AndNot(signBit, y);
    const V mx = Max(ax, ay), mn = Min(ax, ay);
    // Above tan(pi/8) the ratio is folded to (r - 1) / (r + 1) around pi/4, formed from the magnitudes.
    const V big = CmpGt(mn, Mul(Splat<V>(0.41421356237f), mx));
    const V bothInf = CmpEq(mn, Splat<V>(__builtin_inff()));
    const V degenerate = Or(bothInf, CmpEq(mx, Splat<V>(0.0f)));
    const V num = Select(degenerate, Splat<V>(0.0f), Select(big, Sub(mn, mx), mn));
    const V den = Select(degenerate, Splat<V>(1.0f), Select(big, Add(mn, mx), mx));
    const V t = Div(num, den);
    V r = Add(Select(Or(big, bothInf), Splat<V>(0.785398163397f), Splat<V>(0.0f)), AtanKernel(t));
    // pi/2 - r and pi - r with the constants split in two parts, so that they add no rounding of their own.
    const V swap = CmpGt(ay, ax);
    r = Select(swap, Add(Sub(Splat<V>(1.57079637f), r), Splat<V>(-4.37113883e-8f)), r);
    r = Select(SignMask(x), Add(Sub(Splat<V>(3.14159274f), r), Splat<V>(-8.74227766e-8f)), r);
    r = Or(r, And(signBit, y));
    return Or(r, CmpUnord(x, y));
}

template <class V>
inline V RsqrtLanes(V x)
{
    // The estimate reads subnormal inputs as zero: those lanes are scaled by 2^24 first and by 2^12 after.
    const V zero = CmpEq(x, Splat<V>(0.0f));
    const V subnormal = AndNot(zero, CmpLt(AndNot(Splat<V>(-0.0f), x), Splat<V>(1.17549435e-38f)));
    const V xs = Select(subnormal, Mul(x, Splat<V>(16777216.0f)), x);
    const V y0 = RsqrtEstimate(xs);
    const V h = Mul(Splat<V>(0.5f), xs);
    V y1 = Mul(y0, Sub(Splat<V>(1.5f), Mul(Mul(h, y0), y0)));
    y1 = Select(subnormal, Mul(y1, Splat<V>(4096.0f)), y1);
    // 0 and infinity are exact in the estimate and would turn into NaN in the Newton step.
    return Select(Or(zero, CmpEq(x, Splat<V>(__builtin_inff()))), y0, y1);
}

// The array forms: whole vectors, then the tail through a padded copy (padding 1, a harmless input).
template <class V>
void Atan2Over(float* z, const float* y, const float* x, int n)
{
    constexpr int w = int(sizeof(V) / sizeof(float));
    int i = 0;
    for (; i + w <= n; i += w) StoreU(z + i, Atan2Lanes(LoadU<V>(y + i), LoadU<V>(x + i)));
    if (i < n) {
        float ty[w], tx[w], tz[w];
        for (int j = 0; j < w; ++j) ty[j] = i + j < n ? y[i + j] : 1.0f, tx[j] = i + j < n ? x[i + j] : 1.0f;
        StoreU(tz, Atan2Lanes(LoadU<V>(ty), LoadU<V>(tx)));
        for (int j = 0; i + j < n; ++j) z[i + j] = tz[j];
    }
}

template <class V>
void RsqrtOver(float* z, const float* x, int n)
{
    constexpr int w = int(sizeof(V) / sizeof(float));
    int i = 0;
    for (; i + w <= n; i += w) StoreU(z + i, RsqrtLanes(LoadU<V>(x + i)));
    if (i < n) {
        float tx[w], tz[w];
        for (int j = 0; j < w; ++j) tx[j] = i + j < n ? x[i + j] : 1.0f;
        StoreU(tz, RsqrtLanes(LoadU<V>(tx)));
        for (int j = 0; i + j < n; ++j) z[i + j] = tz[j];
    }
}

}  // namespace
