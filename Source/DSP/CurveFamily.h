#pragma once

#include <algorithm>
#include <cmath>

// The saturation curve family and the one-pole coefficient shared by every smoother of the
// engine. All functions are pure: no state, no allocation, no input checks (NaN passes through).

/** The four transfer curves in morph order (0 %, 33.333 %, 66.667 %, 100 %). */
enum class CharacterCurve : int
{
    Clean = 0,
    Warm = 1,
    Analog = 2,
    Fold = 3
};

/** Coefficient c of a one-pole smoother y <- y + (x - y) * c for a corner frequency in Hz.
    The frequency is capped at max(0.49 * sampleRate, 2) and raised to at least 1 Hz;
    c = 1 - exp(-2 pi f / sampleRate), computed in double and clamped to 0..1.
    The sample rate must be positive. */
inline float onePoleCoefficient (float frequency, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    const double upper = std::max (0.49 * sampleRate, 2.0);
    const double f = (double) frequency > upper ? upper : std::max ((double) frequency, 1.0);
    const double c = 1.0 - std::exp (-(f * twoPi) / sampleRate);
    return (float) std::clamp (c, 0.0, 1.0);
}

/** One of the four curves at sample x with softness k (0..1). Any type other than Clean, Warm
    and Analog evaluates as Fold. */
inline float saturationCurve (float x, float softness, CharacterCurve type) noexcept
{
    constexpr float halfPi = 1.5707964f;
    const float k = softness;

    switch (type)
    {
        case CharacterCurve::Clean:
        {
            // Soft knee at a = 1 - 0.85 k; above it a tanh shoulder that approaches +-1.
            // At k = 0 the shoulder is multiplied by 0: an exact hard clip at +-1.
            const float a = 1.0f - 0.85f * k;
            const float ax = std::abs (x);

            if (ax <= a)
                return x;

            const float y = a + (1.0f - a) * std::tanh ((ax - a) / std::max (1.0f - a, 1e-6f));
            return x < 0.0f ? -y : y;
        }

        case CharacterCurve::Warm:
        {
            // Normalised tanh: tanh(d x) / tanh(d), d = 1.2 k + 1.3.
            const float d = 1.2f * k + 1.3f;
            return std::clamp (std::tanh (d * x) / std::tanh (d), -1.0f, 1.0f);
        }

        case CharacterCurve::Analog:
        {
            // Asymmetric tanh: the positive half-wave is driven by 1.15, the negative by 0.85.
            const float d = 1.4f * k + 1.6f;
            const float s = x >= 0.0f ? 1.15f : 0.85f;
            return std::clamp (std::tanh (s * d * x) / std::tanh (d), -1.0f, 1.0f);
        }

        case CharacterCurve::Fold:
        default:
            // Sine fold, unclamped: sin(((1 - k) 1.6 + 1) x pi/2).
            return std::sin (((1.0f - k) * 1.6f + 1.0f) * x * halfPi);
    }
}

/** Blends the two neighbouring curves at morph position 0..1 (clamped): m = 3 morph,
    i = trunc(m) capped at 2, result = curve_i + (curve_{i+1} - curve_i) (m - i).
    Exactly two curves are evaluated, also at the curve points. */
inline float morphSaturate (float x, float morph, float softness) noexcept
{
    const float m = std::clamp (morph, 0.0f, 1.0f) * 3.0f;

    // Truncation capped at 2 (m is in 0..3 here); the comparisons keep a NaN morph defined.
    const int i = m >= 2.0f ? 2 : (m >= 1.0f ? 1 : 0);

    const float a = saturationCurve (x, softness, static_cast<CharacterCurve> (i));
    const float b = saturationCurve (x, softness, static_cast<CharacterCurve> (i + 1));
    return a + (b - a) * (m - (float) i);
}

/** Harmonics polynomial: x + (0.45 x^3 + 0.55 sgn(x) x^2 - x) * amount / 2.
    Keeps 0 and +-1 fixed; amount <= 0 returns x unchanged. */
inline float harmonicsShaper (float x, float amount) noexcept
{
    if (amount <= 0.0f)
        return x;

    const float s = x >= 0.0f ? 1.0f : -1.0f;
    return ((0.45f * x * x * x + 0.55f * s * x * x) - x) * amount * 0.5f + x;
}

/** The terms of the four curves that depend on the softness alone. The audio path makes them once
    per block; saturationCurve (x, terms, type) then gives bit for bit what
    saturationCurve (x, softness, type) gives, without a tanh of the drive per call. */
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

/** saturationCurve with the softness terms made beforehand; the same operations in the same order. */
inline float saturationCurve (float x, const CurveTerms& c, CharacterCurve type) noexcept
{
    constexpr float halfPi = 1.5707964f;

    switch (type)
    {
        case CharacterCurve::Clean:
        {
            const float ax = std::abs (x);

            if (ax <= c.cleanKnee)
                return x;

            const float y = c.cleanKnee + c.cleanSpan * std::tanh ((ax - c.cleanKnee) / c.cleanDivisor);
            return x < 0.0f ? -y : y;
        }

        case CharacterCurve::Warm:
            return std::clamp (std::tanh (c.warmDrive * x) / c.warmNorm, -1.0f, 1.0f);

        case CharacterCurve::Analog:
            return std::clamp (std::tanh ((x >= 0.0f ? c.analogPositive : c.analogNegative) * x) / c.analogNorm, -1.0f,
                               1.0f);

        case CharacterCurve::Fold:
        default:
            return std::sin (c.foldFactor * x * halfPi);
    }
}

/** A morph position split into the lower curve's index (0..2) and the weight of the upper one. */
struct MorphPoint
{
    int index = 0;
    float weight = 0.0f;
};

inline MorphPoint makeMorphPoint (float morph) noexcept
{
    const float m = std::clamp (morph, 0.0f, 1.0f) * 3.0f;
    const int i = m >= 2.0f ? 2 : (m >= 1.0f ? 1 : 0);
    return { i, m - (float) i };
}

/** morphSaturate with the terms and the morph point made beforehand. */
inline float morphSaturate (float x, MorphPoint point, const CurveTerms& terms) noexcept
{
    const float a = saturationCurve (x, terms, static_cast<CharacterCurve> (point.index));
    const float b = saturationCurve (x, terms, static_cast<CharacterCurve> (point.index + 1));
    return a + (b - a) * point.weight;
}
