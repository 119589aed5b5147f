// The two helpers every vector pass uses: std::clamp's comparisons in vector form, and the loop
// over whole vectors with a zero-padded rest.

#include <cstring>

// Per-target code (Highway's pattern): included by the instruction-set loop of ClipperKernels.cpp,
// once for each target; the guard below lets each pass through once per target.
#if defined(MERAXTOR_VECTOR_LOOP_INL_H_) == defined(HWY_TARGET_TOGGLE) // NOLINT
#ifdef MERAXTOR_VECTOR_LOOP_INL_H_
#undef MERAXTOR_VECTOR_LOOP_INL_H_
#else
#define MERAXTOR_VECTOR_LOOP_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace VectorForms
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;
    using D = hn::ScalableTag<float>;
    using V = hn::Vec<D>;

    // std::clamp (v, lo, hi) is v < lo ? lo : (hi < v ? hi : v); written with the same comparisons
    // so that a NaN passes as it does there (vector min/max would replace it).
    HWY_INLINE V clampLike (V v, V lo, V hi)
    {
        return hn::IfThenElse (hn::Lt (v, lo), lo, hn::IfThenElse (hn::Lt (hi, v), hi, v));
    }

    // The loops run over whole vectors; a shorter rest goes through zero-padded copies.
    template <int numIn, int numOut, typename Body>
    HWY_INLINE void forEachVector (const float* const (&in)[numIn], float* const (&out)[numOut], int n, Body&& body)
    {
        const D d;
        const int lanes = (int) hn::Lanes (d);
        int j = 0;

        for (; j + lanes <= n; j += lanes)
        {
            V vin[numIn];
            for (int k = 0; k < numIn; ++k)
                vin[k] = hn::LoadU (d, in[k] + j);

            V vout[numOut];
            body (d, vin, vout);

            for (int k = 0; k < numOut; ++k)
                hn::StoreU (vout[k], d, out[k] + j);
        }

        if (j < n)
        {
            const int rest = n - j;
            HWY_ALIGN float pad[numIn > numOut ? numIn : numOut][HWY_LANES (float)] = {};
            V vin[numIn];

            for (int k = 0; k < numIn; ++k)
            {
                std::memcpy (pad[k], in[k] + j, sizeof (float) * (size_t) rest);
                vin[k] = hn::Load (d, pad[k]);
            }

            V vout[numOut];
            body (d, vin, vout);

            for (int k = 0; k < numOut; ++k)
            {
                hn::Store (vout[k], d, pad[k]);
                std::memcpy (out[k] + j, pad[k], sizeof (float) * (size_t) rest);
            }
        }
    }
} // namespace HWY_NAMESPACE
} // namespace VectorForms
HWY_AFTER_NAMESPACE();

#endif
