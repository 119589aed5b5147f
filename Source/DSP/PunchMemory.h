#pragma once

#include <cmath>

/** Per-channel state of the punch stage. */
struct PunchChannelState
{
    float focusLowpass = 0.0f;   // one-pole low-pass of the detector input at the focus frequency
    float fastEnvelope = 0.0f;   // detector envelope: attack rate up, 30 Hz down
    float slowEnvelope = 0.0f;   // detector envelope at 12 Hz both ways
    float outputEnvelope = 0.0f; // clipped-output envelope: attack rate up, 30 Hz down
    float gain = 1.0f;           // punch gain on the clipped output
};

/** The block's punch settings: the amounts and the five one-pole rates, constant within a block. */
struct PunchSettings
{
    float amount = 0.0f;     // 0..1, 0 when the stage is off
    float threshold = 1.35f; // 1.6 - 0.5 sensitivity
    bool focusOn = false;    // focus above 21 Hz: the detector works on x minus its low-passed copy
    bool monitor = false;    // output only the added part (gain - 1)
    float focusRate = 0.0f;
    float attackRate = 0.0f;
    float releaseRate = 0.0f;
    float fallRate = 0.0f;
    float slowRate = 0.0f;
};

/** Transient restorer: compares the fast envelope of the signal that went into the clipper with
    the envelope of what came out, and raises the clipped signal's gain (1..4) while a transient
    stands above the detector's slow envelope. Runs at the base rate. */
struct PunchMemory
{
    PunchChannelState channels[2];
    double sampleRate = 44100.0;

    /** Both channels to {0, 0, 0, 0, 1}. */
    void reset() noexcept;

    /** Block settings from the plain parameter values (percent, ms, Hz) and the two switches. */
    PunchSettings makeSettings (bool punchOn,
                                float amountPercent,
                                float sensitivityPercent,
                                float attackMs,
                                float releaseMs,
                                float focusHz,
                                bool monitorOn) const noexcept;

    /** One block: detector[c] is the driven input, clipped[c] the clipper's output, changed in
        place; numChannels is 1 or 2. A non-finite sample is not taken into the envelopes. */
    void process (const float* const* detector,
                  float* const* clipped,
                  int numChannels,
                  int numSamples,
                  const PunchSettings& settings) noexcept;
};
