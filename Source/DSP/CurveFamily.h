#pragma once

#include <algorithm>
#include <cmath>

// The saturation curve family: the four curves, the morph between them and the harmonics
// shaper, each also with its softness terms made once per block. All functions are pure: no
// state, no allocation, no input checks (NaN passes through). The vector forms of the same
// formulas are in CurveFamily-inl.h.

/** The four transfer curves in morph order (0 %, 33.333 %, 66.667 %, 100 %). */
enum class CharacterCurve : int
{
    Clean = 0,
    Warm = 1,
    Analog = 2,
    Fold = 3
};

/** Harmonics polynomial: x + (0.45 x^3 + 0.55 sgn(x) x^2 - x) * amount / 2.
    Keeps 0 and +-1 fixed; amount <= 0 returns x unchanged. */
inline float harmonicsShaper (float x, float amount) noexcept
{
    if (amount <= 0.0f)
        return x;

    const float s = x >= 0.0f ? 1.0f : -1.0f;
    return ((0.45f * x * x * x + 0.55f * s * x * x) - x) * amount * 0.5f + x;
}

/** The terms of the four curves that depend on the softness alone, made once per block, so that
    saturationCurve (x, terms, type) needs no tanh of the curve's drive per call. */
struct CurveTerms
{
    float cleanKnee = 1.0f;       // a = 1 - 0.85 k
    float cleanSpan = 0.0f;       // 1 - a
    float cleanDivisor = 1e-6f;   // max(1 - a, 1e-6)
    float warmDrive = 1.3f;       // 1.2 k + 1.3
    float warmNorm = 1.0f;        // tanh(warmDrive)
    float analogPositive = 1.84f; // 1.15 (1.4 k + 1.6)
    float analogNegative = 1.36f; // 0.85 (1.4 k + 1.6)
    float analogNorm = 1.0f;      // tanh(1.4 k + 1.6)
    float foldFactor = 2.6f;      // (1 - k) 1.6 + 1
};

inline CurveTerms makeCurveTerms (float softness) noexcept
{
    const float k = softness;
    CurveTerms c;
    c.cleanKnee = 1.0f - 0.85f * k;
    c.cleanSpan = 1.0f - c.cleanKnee;
    c.cleanDivisor = std::max (1.0f - c.cleanKnee, 1e-6f);
    c.warmDrive = 1.2f * k + 1.3f;
    c.warmNorm = std::tanh (c.warmDrive);
    const float analogDrive = 1.4f * k + 1.6f;
    c.analogPositive = 1.15f * analogDrive;
    c.analogNegative = 0.85f * analogDrive;
    c.analogNorm = std::tanh (analogDrive);
    c.foldFactor = (1.0f - k) * 1.6f + 1.0f;
    return c;
}

/** One of the four curves at sample x with the softness terms made beforehand (the formulas are
    listed at saturationCurve (x, softness, type)). Any type other than Clean, Warm and Analog
    evaluates as Fold. */
inline float saturationCurve (float x, const CurveTerms& terms, CharacterCurve type) noexcept
{
    constexpr float halfPi = 1.5707964f;

    switch (type)
    {
        case CharacterCurve::Clean:
        {
            const float ax = std::abs (x);

            if (ax <= terms.cleanKnee)
                return x;

            const float y = terms.cleanKnee + terms.cleanSpan * std::tanh ((ax - terms.cleanKnee) / terms.cleanDivisor);
            return x < 0.0f ? -y : y;
        }

        case CharacterCurve::Warm:
            return std::clamp (std::tanh (terms.warmDrive * x) / terms.warmNorm, -1.0f, 1.0f);

        case CharacterCurve::Analog:
            return std::clamp (std::tanh ((x >= 0.0f ? terms.analogPositive : terms.analogNegative) * x) /
                                   terms.analogNorm,
                               -1.0f, 1.0f);

        case CharacterCurve::Fold:
        default:
            return std::sin (terms.foldFactor * x * halfPi);
    }
}

/** A morph position split into the lower curve's index (0..2) and the weight of the upper one. */
struct MorphPoint
{
    int index = 0;
    float weight = 0.0f;
};

/** m = 3 clamp (morph, 0, 1); the index is trunc (m) capped at 2 (the comparisons keep a NaN
    morph defined), the weight m - index. */
inline MorphPoint makeMorphPoint (float morph) noexcept
{
    const float m = std::clamp (morph, 0.0f, 1.0f) * 3.0f;
    const int i = m >= 2.0f ? 2 : (m >= 1.0f ? 1 : 0);
    return { i, m - (float) i };
}

/** morphSaturate with the terms and the morph point made beforehand: curve_i + (curve_{i+1} -
    curve_i) w. */
inline float morphSaturate (float x, MorphPoint point, const CurveTerms& terms) noexcept
{
    const float a = saturationCurve (x, terms, static_cast<CharacterCurve> (point.index));
    const float b = saturationCurve (x, terms, static_cast<CharacterCurve> (point.index + 1));
    return a + (b - a) * point.weight;
}

/** One of the four curves at sample x with softness k (0..1). Any type other than Clean, Warm
    and Analog evaluates as Fold. The formulas are those of makeCurveTerms and
    saturationCurve (x, terms, type):
    - Clean: x where |x| <= a = 1 - 0.85 k, above it a + (1 - a) tanh ((|x| - a) / max (1 - a, 1e-6))
      with x's sign (at k = 0 the shoulder is multiplied by 0: an exact hard clip at +-1);
    - Warm: tanh (d x) / tanh (d), d = 1.2 k + 1.3, clamped to -1..1;
    - Analog: tanh (s d x) / tanh (d), d = 1.4 k + 1.6, s = 1.15 for x >= 0 and 0.85 below, clamped;
    - Fold: sin (((1 - k) 1.6 + 1) x pi/2), unclamped. */
inline float saturationCurve (float x, float softness, CharacterCurve type) noexcept
{
    return saturationCurve (x, makeCurveTerms (softness), type);
}

/** Blends the two neighbouring curves at morph position 0..1 (clamped): m = 3 morph,
    i = trunc(m) capped at 2, result = curve_i + (curve_{i+1} - curve_i) (m - i).
    Exactly two curves are evaluated, also at the curve points. */
inline float morphSaturate (float x, float morph, float softness) noexcept
{
    return morphSaturate (x, makeMorphPoint (morph), makeCurveTerms (softness));
}
