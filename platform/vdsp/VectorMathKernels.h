// The arctangent, reciprocal square root and sine and cosine of the vector library, written once over a lane
// type and compiled for SSE2 (VectorMathSse2.cpp) and for AVX2 with FMA (VectorMathAvx2.cpp). The including
// file defines the lane type and its operations (Splat<V>, LoadU<V>, StoreU, Add, Sub, Mul, Div, MulAdd, Min,
// Max, And, Or, AndNot, Xor, CmpGt, CmpLt, CmpEq, CmpUnord, Select, SignMask, ShiftBitsLeft<bits>,
// RsqrtEstimate) inside an anonymous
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

// Sine and cosine at once: x less the nearest multiple q of pi/2 (pi/2 in three parts, the first two short
// enough that q times them is exact for |q| < 2^13), the two minimax polynomials of single-precision math
// libraries on [-pi/4, pi/4], and q's last two bits choosing which of them each result is and its sign.
// q's bits are read from the sum that rounds it, 1.5 x 2^23 + x 2/pi, whose last mantissa bits are q's.
template <class V>
inline void SinCosLanes(V x, V* sine, V* cosine)
{
    const V magic = Splat<V>(12582912.0f);
    const V sum = Add(Mul(x, Splat<V>(0.636619772368f)), magic);
    const V q = Sub(sum, magic);
    V r = MulAdd(q, Splat<V>(-1.5703125f), x);
    r = MulAdd(q, Splat<V>(-4.837512969970703125e-4f), r);
    r = MulAdd(q, Splat<V>(-7.549789954891882e-8f), r);
    const V z = Mul(r, r);
    V s = Splat<V>(-1.9515295891e-4f);
    s = MulAdd(s, z, Splat<V>(8.3321608736e-3f));
    s = MulAdd(s, z, Splat<V>(-1.6666654611e-1f));
    s = MulAdd(Mul(s, z), r, r);
    V c = Splat<V>(2.443315711809948e-5f);
    c = MulAdd(c, z, Splat<V>(-1.388731625493765e-3f));
    c = MulAdd(c, z, Splat<V>(4.166664568298827e-2f));
    c = MulAdd(Mul(c, z), z, MulAdd(Splat<V>(-0.5f), z, Splat<V>(1.0f)));
    // Odd q swaps the two; the sine is negative for q = 2, 3 and the cosine for q = 1, 2 (mod 4).
    const V signBit = Splat<V>(-0.0f);
    const V odd = SignMask(ShiftBitsLeft<31>(sum));
    const V second = ShiftBitsLeft<30>(sum);
    *sine = Xor(Select(odd, c, s), And(signBit, second));
    *cosine = Xor(Select(odd, s, c), And(signBit, Xor(second, ShiftBitsLeft<31>(sum))));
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
void SinCosOver(float* s, float* c, const float* x, int n)
{
    constexpr int w = int(sizeof(V) / sizeof(float));
    int i = 0;
    V vs, vc;
    for (; i + w <= n; i += w) {
        SinCosLanes(LoadU<V>(x + i), &vs, &vc);
        StoreU(s + i, vs);
        StoreU(c + i, vc);
    }
    if (i < n) {
        float tx[w], ts[w], tc[w];
        for (int j = 0; j < w; ++j) tx[j] = i + j < n ? x[i + j] : 1.0f;
        SinCosLanes(LoadU<V>(tx), &vs, &vc);
        StoreU(ts, vs);
        StoreU(tc, vc);
        for (int j = 0; i + j < n; ++j) s[i + j] = ts[j], c[i + j] = tc[j];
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
